/*
 * Gathers input in two ways: key, pointer and focus events change the mapper's held keys as they
 * arrive, while sticks, buttons and sensors are polled once a frame. Both end in the mapper, which
 * Update runs last to write the frame's Input. Plug and unplug events maintain the list of open
 * controllers that Update walks, so a frame's events have to be handled before it. The key naming
 * and menu functions stand apart and keep no state here.
 */
#include "backends/input/SdlInputSource.h"

#ifdef __EMSCRIPTEN__
#include "backends/input/WebDeviceTilt.h"
#endif

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/core/Log.h"

namespace lk {

namespace {

// SDL's axes run from -32768 to 32767, so the far negative end divides to about -1.00003 and the
// clamp brings it to -1. Triggers run from 0 to 32767 and come out as 0 to 1.
float AxisValue(SDL_GameController* gc, SDL_GameControllerAxis axis) {
  return std::clamp(SDL_GameControllerGetAxis(gc, axis) / 32767.0f, -1.0f, 1.0f);
}

bool Button(SDL_GameController* gc, SDL_GameControllerButton b) { return SDL_GameControllerGetButton(gc, b) != 0; }

// SDL may return null for the name, and a std::string must not be built from null.
std::string ControllerName(SDL_GameController* gc) {
  const char* name = SDL_GameControllerName(gc);
  return name && *name ? name : "unnamed controller";
}

}  // namespace

// IsKeyName builds its list by calling this for each key code, so a name changed here also changes
// which names a script may use.
std::string KeyNameOf(std::int32_t k) {
  if (k >= SDLK_a && k <= SDLK_z) return std::string(1, static_cast<char>('A' + (k - SDLK_a)));
  if (k >= SDLK_0 && k <= SDLK_9) return std::string(1, static_cast<char>(k));
  if (k >= SDLK_F1 && k <= SDLK_F12) {
    // Appended: GCC 12 at -O3 takes "literal" + std::string&& for an overlapping copy (-Wrestrict).
    std::string name = "F";
    // SDLK_F1 to SDLK_F12 are consecutive: SDLK_F5 is 4 past the first and gives 1 + 4, "F5". F13
    // and up lie outside that run and take SDL's own name below.
    name += std::to_string(1 + (k - SDLK_F1));
    return name;
  }
  // SDL places keypad 0 after keypad 9, so it cannot join this range and has its own case in the
  // switch.
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return "Keypad" + std::to_string(1 + (k - SDLK_KP_1));
  switch (k) {
    case SDLK_UNKNOWN: return "";
    case SDLK_RETURN: return "Return";
    case SDLK_KP_ENTER: return "KeypadEnter";
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: return "Escape";
    case SDLK_SPACE: return "Space";
    case SDLK_TAB: return "Tab";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_DELETE: return "Delete";
    case SDLK_INSERT: return "Insert";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_PAGEUP: return "PageUp";
    case SDLK_PAGEDOWN: return "PageDown";
    case SDLK_UP: return "Up";
    case SDLK_DOWN: return "Down";
    case SDLK_LEFT: return "Left";
    case SDLK_RIGHT: return "Right";
    case SDLK_LSHIFT: return "LeftShift";
    case SDLK_RSHIFT: return "RightShift";
    case SDLK_LCTRL: return "LeftControl";
    case SDLK_RCTRL: return "RightControl";
    case SDLK_LALT: return "LeftAlt";
    case SDLK_RALT: return "RightAlt";
    case SDLK_CAPSLOCK: return "CapsLock";
    case SDLK_KP_0: return "Keypad0";
    case SDLK_MINUS: return "Minus";
    case SDLK_EQUALS: return "Equals";
    case SDLK_COMMA: return "Comma";
    case SDLK_PERIOD: return "Period";
    case SDLK_SLASH: return "Slash";
    case SDLK_BACKSLASH: return "Backslash";
    case SDLK_SEMICOLON: return "Semicolon";
    case SDLK_QUOTE: return "Quote";
    case SDLK_LEFTBRACKET: return "LeftBracket";
    case SDLK_RIGHTBRACKET: return "RightBracket";
    case SDLK_BACKQUOTE: return "BackQuote";
    default: break;
  }
  // Anything else under SDL's own name, without spaces ("Print Screen" -> "PrintScreen").
  std::string name = SDL_GetKeyName(k);
  // The lambda takes unsigned char because std::isspace is undefined for negative values, which
  // UTF-8 bytes in a plain char can be.
  name.erase(std::remove_if(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c); }), name.end());
  return name;
}

std::optional<MenuCommand> MenuCommandOf(const SDL_Event& e) {
  if (e.type == SDL_KEYDOWN) {
    switch (e.key.keysym.sym) {
      case SDLK_UP: return MenuCommand{0, 1, false};
      case SDLK_DOWN: return MenuCommand{0, -1, false};
      case SDLK_LEFT: return MenuCommand{-1, 0, false};
      case SDLK_RIGHT: return MenuCommand{1, 0, false};
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
        // A held Return must not press the focused button again and again, so its repeats give
        // nothing; the arrows above let repeats through.
        if (!e.key.repeat) return MenuCommand{0, 0, true};
        return std::nullopt;
      default: return std::nullopt;
    }
  }
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    switch (e.cbutton.button) {
      case SDL_CONTROLLER_BUTTON_DPAD_UP: return MenuCommand{0, 1, false};
      case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return MenuCommand{0, -1, false};
      case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return MenuCommand{-1, 0, false};
      case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return MenuCommand{1, 0, false};
      case SDL_CONTROLLER_BUTTON_A: return MenuCommand{0, 0, true};
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// Defined here so that the header needs no SDL types. `open` and `states` share their indices; a
// web build may add one more state at the end.
struct SdlInputSource::Pads {
  struct Pad {
    SDL_GameController* gc;
    // The instance id, which stays with a device while it is connected.
    SDL_JoystickID id;
    bool accelerometer;
  };
  std::vector<Pad> open;
  std::vector<PadState> states;
  bool controllers = false;  // subsystem started
  bool sensors = false;
};

SdlInputSource::SdlInputSource(Log& log, InputMapperSettings settings)
    : log_(&log), mapper_(settings), pads_(std::make_unique<Pads>()) {
  // Each flag records a subsystem that really started, so the destructor quits just those. SDL
  // counts starts, and an unmatched quit would take one away from another user.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
    pads_->controllers = true;
  else
    log_->Warning(std::string("Game controllers unavailable (") + SDL_GetError() + "); keyboard only");
  // Without sensors controllers still drive; only their tilt is lost.
  if (pads_->controllers && SDL_InitSubSystem(SDL_INIT_SENSOR) == 0) pads_->sensors = true;
  // Controllers already plugged in arrive as SDL_CONTROLLERDEVICEADDED events.
}

SdlInputSource::~SdlInputSource() {
  // Controllers are closed while their subsystem still runs, since their handles do not outlive
  // it.
  for (const Pads::Pad& p : pads_->open) SDL_GameControllerClose(p.gc);
  if (pads_->sensors) SDL_QuitSubSystem(SDL_INIT_SENSOR);
  if (pads_->controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

int SdlInputSource::ControllerCount() const { return static_cast<int>(pads_->open.size()); }

void SdlInputSource::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (e.key.repeat) return;
      mapper_.SetKey(KeyNameOf(e.key.keysym.sym), e.type == SDL_KEYDOWN);
      return;
    case SDL_WINDOWEVENT:
      // A key let go while another window has the focus may send no key-up here and would stay
      // held.
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) mapper_.ReleaseKeys();
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Which mouse button it was does not matter, and touches use the same key name.
      mapper_.SetKey(keys::kPointer, e.type == SDL_MOUSEBUTTONDOWN);
      return;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
      mapper_.SetKey(keys::kPointer, e.type == SDL_FINGERDOWN);
      return;
    case SDL_CONTROLLERDEVICEADDED: {
      if (!pads_->controllers) return;
      // In this event `which` is a device index, which can shift as devices come and go, so the
      // duplicate test uses the instance id.
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(e.cdevice.which);
      for (const Pads::Pad& p : pads_->open)
        if (p.id == id) return;  // already open (start-up can report a device twice)
      SDL_GameController* gc = SDL_GameControllerOpen(e.cdevice.which);
      if (!gc) {
        log_->Warning(std::string("Game controller not opened: ") + SDL_GetError());
        return;
      }
      // The sensor is switched on only where the subsystem runs and the controller has one; SDL
      // gives no readings until it is enabled. A failure costs the tilt, not the controller.
      bool accel = pads_->sensors && SDL_GameControllerHasSensor(gc, SDL_SENSOR_ACCEL) &&
                   SDL_GameControllerSetSensorEnabled(gc, SDL_SENSOR_ACCEL, SDL_TRUE) == 0;
      pads_->open.push_back({gc, SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc)), accel});
      log_->Info("Game controller connected: " + ControllerName(gc) + (accel ? " (tilt from its accelerometer)" : ""));
      return;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      auto& open = pads_->open;
      // Here `which` is already an instance id. An id not in the list, such as that of a
      // controller that failed to open, is ignored.
      auto it = std::find_if(open.begin(), open.end(), [&](const Pads::Pad& p) { return p.id == e.cdevice.which; });
      if (it == open.end()) return;
      log_->Info("Game controller disconnected: " + ControllerName(it->gc));
      SDL_GameControllerClose(it->gc);
      open.erase(it);
      return;
    }
    default: return;
  }
}

void SdlInputSource::Update(Input& input, float unscaledDt) {
  auto& states = pads_->states;
  // The resize also drops the extra state a web build added last frame. Entries are reused, so a
  // field not written below would keep an old value, perhaps another controller's.
  states.resize(pads_->open.size());
  for (std::size_t i = 0; i < pads_->open.size(); ++i) {
    SDL_GameController* gc = pads_->open[i].gc;
    PadState& s = states[i];
    s.leftX = AxisValue(gc, SDL_CONTROLLER_AXIS_LEFTX);
    s.leftY = -AxisValue(gc, SDL_CONTROLLER_AXIS_LEFTY);  // SDL's y grows downward
    s.leftTrigger = AxisValue(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    s.rightTrigger = AxisValue(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    s.a = Button(gc, SDL_CONTROLLER_BUTTON_A);
    s.b = Button(gc, SDL_CONTROLLER_BUTTON_B);
    s.x = Button(gc, SDL_CONTROLLER_BUTTON_X);
    s.y = Button(gc, SDL_CONTROLLER_BUTTON_Y);
    s.start = Button(gc, SDL_CONTROLLER_BUTTON_START);
    s.back = Button(gc, SDL_CONTROLLER_BUTTON_BACK);
    s.leftStick = Button(gc, SDL_CONTROLLER_BUTTON_LEFTSTICK);
    s.rightStick = Button(gc, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    s.leftShoulder = Button(gc, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    s.rightShoulder = Button(gc, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    s.dpadUp = Button(gc, SDL_CONTROLLER_BUTTON_DPAD_UP);
    s.dpadDown = Button(gc, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    s.dpadLeft = Button(gc, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    s.dpadRight = Button(gc, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    s.hasAccelerometer = false;
    float data[3] = {0, 0, 0};
    if (pads_->open[i].accelerometer && SDL_GameControllerGetSensorData(gc, SDL_SENSOR_ACCEL, data, 3) == 0) {
      // SDL reports metres per second squared, so a controller at rest reads about 9.8, well above
      // the limit of 1.
      const Vector3 raw{data[0], data[1], data[2]};
      // A sensor that has not reported yet reads all zeros: no tilt rather than a wild one.
      if (raw.Magnitude() > 1.0f) {
        s.hasAccelerometer = true;
        s.acceleration = TiltFromControllerAccel(raw);
      }
    }
  }
#ifdef __EMSCRIPTEN__
  // In a page the device's own orientation sensor (a phone's) tilts like a controller's would.
  StartWebDeviceTilt();
  if (PadState device; WebDeviceTilt(device.acceleration)) {
    device.hasAccelerometer = true;
    states.push_back(device);
  }
#endif
  // The pads go in before the mapper runs, so this frame's readings reach this frame's Input.
  mapper_.SetPads(states);
  mapper_.Update(input, unscaledDt);
}

}  // namespace lk
