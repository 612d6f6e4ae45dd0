/*
 * Turns the player's settings into integers in the preference store and back. Load starts from the
 * constructor's defaults, overlays what the store holds and ends with Clamp, so its result is in
 * range; Save writes the values as they are. Bindings are stored as positions in the two bindable
 * lists, which ties saved data to the order of those lists. The action tables are indexed by
 * GameAction and must keep its order.
 */
#include "settings/GameSettings.h"

#include <algorithm>

#include "engine/services/PreferenceStore.h"

namespace lk {

namespace {

// Entry i belongs to the GameAction with value i. A list that is too short still compiles and
// leaves empty labels at its end.
constexpr std::string_view kActionLabels[kGameActionCount] = {
    "Accelerate", "Brake / reverse", "Steer left", "Steer right", "Nitro",       "Hand brake",
    "Siren and lights", "Change camera", "Reset bike", "Pause", "Tilt / keys mode"};
// Store names of the actions ("settings.key.siren").
constexpr std::string_view kActionIds[kGameActionCount] = {"accelerate", "brake", "steerleft", "steerright",
                                                           "nitro",      "handbrake", "siren", "camera",
                                                           "reset",      "pause",     "controlmode"};
// Each name must occur in BindableKeys and must not be reserved: Clamp falls back on these
// defaults without checking them again.
constexpr std::string_view kDefaultKeys[kGameActionCount] = {"Up", "Down", "Left", "Right", "LeftShift", "Space",
                                                             "L",  "C",    "R",    "P",     "T"};
// The driving axes stay on the stick and the triggers; "" = no button.
constexpr std::string_view kDefaultPad[kGameActionCount] = {"", "", "", "", "RightShoulder", "A",
                                                            "X", "Back", "LeftStick", "Start", "RightStick"};

// Position of the first exact match, or -1 when the name is not in the list.
int IndexOf(const std::vector<std::string_view>& list, std::string_view name) {
  const auto it = std::find(list.begin(), list.end(), name);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Puts the settings prefix in front, so "key.siren" becomes "settings.key.siren".
std::string StoreKey(std::string_view what) { return std::string(kSettingsPrefix) + std::string(what); }

}  // namespace

// The action must be a real one: Count would index past the end of the table.
std::string_view ActionLabel(GameAction a) { return kActionLabels[static_cast<int>(a)]; }

// Built once, on first use. The views point at string literals, so they stay valid for the whole
// run. The position of a name is what gets saved: letters take 0 to 25, digits 26 to 35, function
// keys 36 to 45, and "Up" is 46. Inserting or reordering names would change the meaning of saved
// bindings; appending at the end does not.
const std::vector<std::string_view>& BindableKeys() {
  static const std::vector<std::string_view> keys = [] {
    static const char* const letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                          "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static const char* const functions[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
    static const char* const others[] = {"Up",          "Down",         "Left",     "Right",     "Space",  "Tab",
                                         "LeftShift",   "RightShift",   "LeftControl", "RightControl", "LeftAlt",
                                         "RightAlt",    "Backspace",    "Insert",   "Delete",    "Home",   "End",
                                         "PageUp",      "PageDown",     "Minus",    "Equals",    "Comma",  "Period",
                                         "Slash",       "Semicolon",    "Quote",    "LeftBracket", "RightBracket",
                                         "Backslash",   "BackQuote",    "Keypad0",  "Keypad1",   "Keypad2", "Keypad3",
                                         "Keypad4",     "Keypad5",      "Keypad6",  "Keypad7",   "Keypad8", "Keypad9"};
    std::vector<std::string_view> out;
    for (const char* k : letters) out.emplace_back(k);
    for (const char* k : digits) out.emplace_back(k);
    for (const char* k : functions) out.emplace_back(k);
    for (const char* k : others) out.emplace_back(k);
    return out;
  }();
  return keys;
}

// Saved bindings are positions here too, so "X" is stored as 1 and the order must hold. The
// reserved buttons are left out of the list, which is why Clamp needs only a range check for the
// controller.
const std::vector<std::string_view>& BindablePadButtons() {
  static const std::vector<std::string_view> buttons = {"A",         "X",          "Back",
                                                        "Start",     "LeftShoulder", "RightShoulder", "LeftStick",
                                                        "RightStick"};
  return buttons;
}

// Matches the exact, case-sensitive name. Some reserved names, such as "W" and "F3", also occur in
// BindableKeys, so a valid index alone does not make a key free to bind.
bool IsReservedKey(std::string_view key) {
  // Back, menu press, the debug overlay, fullscreen, screenshot, the second set of driving keys,
  // keyboard tilt, the recovery kick and the Pause key (always a pause).
  for (std::string_view k : {"Escape", "Return", "KeypadEnter", "F3", "F11", "F12", "W", "A", "S", "D", "Q", "E", "G", "Pause"})
    if (k == key) return true;
  return false;
}

bool IsReservedPadButton(std::string_view button) { return button == "B" || button == "Y"; }

std::string PadKey(std::string_view button) { return "Pad" + std::string(button); }

// The defaults are given as names and looked up here. Siren gets key 11 ("L") and button 1 ("X");
// Accelerate has no button and gets -1.
GameSettings::GameSettings() {
  for (int i = 0; i < kGameActionCount; ++i) {
    keys[static_cast<std::size_t>(i)] = IndexOf(BindableKeys(), kDefaultKeys[i]);
    pad[static_cast<std::size_t>(i)] = kDefaultPad[i].empty() ? -1 : IndexOf(BindablePadButtons(), kDefaultPad[i]);
  }
}

// The arrays are public and may hold anything before Clamp runs, so a bad index gives an empty
// name instead of a read past the end.
std::string_view GameSettings::Key(GameAction a) const {
  const int i = keys[static_cast<std::size_t>(a)];
  return i >= 0 && i < static_cast<int>(BindableKeys().size()) ? BindableKeys()[static_cast<std::size_t>(i)] : "";
}

std::string_view GameSettings::Pad(GameAction a) const {
  const int i = pad[static_cast<std::size_t>(a)];
  return i >= 0 && i < static_cast<int>(BindablePadButtons().size()) ? BindablePadButtons()[static_cast<std::size_t>(i)]
                                                                      : "";
}

// Compares indices and skips the action itself. When two actions share a key, both report a
// conflict.
bool GameSettings::KeyConflict(GameAction a) const {
  for (int i = 0; i < kGameActionCount; ++i)
    if (i != static_cast<int>(a) && keys[static_cast<std::size_t>(i)] == keys[static_cast<std::size_t>(a)]) return true;
  return false;
}

bool GameSettings::PadConflict(GameAction a) const {
  // Several actions have no button by default; without this test they would all conflict with each
  // other over -1.
  if (pad[static_cast<std::size_t>(a)] < 0) return false;
  for (int i = 0; i < kGameActionCount; ++i)
    if (i != static_cast<int>(a) && pad[static_cast<std::size_t>(i)] == pad[static_cast<std::size_t>(a)]) return true;
  return false;
}

// Quantities move to the nearest limit, so a width of 100 becomes 640. Choices with no meaningful
// nearest value return to their default, so an msaa of 3 becomes 0. Shared bindings are left
// alone; KeyConflict and PadConflict report those.
void GameSettings::Clamp() {
  const GameSettings d;
  windowWidth = std::clamp(windowWidth, 640, 7680);
  windowHeight = std::clamp(windowHeight, 360, 4320);
  display = std::clamp(display, 0, 7);
  if (msaa != 0 && msaa != 1 && msaa != 2 && msaa != 4 && msaa != 8) msaa = d.msaa;
  if (quality < 0 || quality > 2) quality = d.quality;
  // Zero means no cap and has to bypass the clamp, which would turn it into 30.
  if (frameCap != 0) frameCap = std::clamp(frameCap, 30, 240);
  masterVolume = std::clamp(masterVolume, 0, 100);
  effectsVolume = std::clamp(effectsVolume, 0, 100);
  hudScale = std::clamp(hudScale, 75, 125);
  stickDeadZone = std::clamp(stickDeadZone, 0, 60);
  tiltSensitivity = std::clamp(tiltSensitivity, 50, 200);
  traffic = std::clamp(traffic, 0, 2);
  const int nKeys = static_cast<int>(BindableKeys().size());
  const int nPad = static_cast<int>(BindablePadButtons().size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The range tests come first because the reserved test uses the index to fetch the name.
    if (keys[i] < 0 || keys[i] >= nKeys || IsReservedKey(BindableKeys()[static_cast<std::size_t>(keys[i])])) keys[i] = d.keys[i];
    // Here -1 is a valid value, meaning no button, so the lower limit differs from that of the
    // keys.
    if (pad[i] < -1 || pad[i] >= nPad) pad[i] = d.pad[i];
  }
}

GameSettings GameSettings::Load(const PreferenceStore& store) {
  GameSettings s;
  // The current field value serves as the fallback, so a key absent from the store leaves the
  // default in place. Flags are read as integers, and any nonzero value counts as true.
  auto get = [&store](std::string_view name, int def) { return store.GetInt(StoreKey(name), def); };
  s.windowWidth = get("window.width", s.windowWidth);
  s.windowHeight = get("window.height", s.windowHeight);
  s.fullscreen = get("window.fullscreen", s.fullscreen) != 0;
  s.display = get("window.display", s.display);
  s.vsync = get("video.vsync", s.vsync) != 0;
  s.msaa = get("video.msaa", s.msaa);
  s.quality = get("video.quality", s.quality);
  s.frameCap = get("video.framecap", s.frameCap);
  s.masterVolume = get("sound.master", s.masterVolume);
  s.effectsVolume = get("sound.effects", s.effectsVolume);
  s.hudScale = get("hud.scale", s.hudScale);
  s.showFps = get("hud.fps", s.showFps) != 0;
  s.tiltControl = get("controls.tilt", s.tiltControl) != 0;
  s.stickDeadZone = get("controls.deadzone", s.stickDeadZone);
  s.tiltSensitivity = get("controls.tiltsensitivity", s.tiltSensitivity);
  s.traffic = get("traffic.density", s.traffic);
  s.pursuits = get("traffic.pursuits", s.pursuits) != 0;
  s.mapHeadingUp = get("hud.mapheadingup", s.mapHeadingUp) != 0;
  for (int i = 0; i < kGameActionCount; ++i) {
    const auto u = static_cast<std::size_t>(i);
    s.keys[u] = get("key." + std::string(kActionIds[i]), s.keys[u]);
    s.pad[u] = get("pad." + std::string(kActionIds[i]), s.pad[u]);
  }
  // Comes last because stored values are taken unchecked above, including binding indices that may
  // not fit the lists.
  s.Clamp();
  return s;
}

void GameSettings::Save(PreferenceStore& store) const {
  // Runs on every save, even one in which no value differs and nothing is written below.
  store.NoteChange();
  // Only changed values are written: each write is a committed transaction.
  auto put = [&store](std::string_view name, int value) {
    const std::string key = StoreKey(name);
    // The presence test makes sure an absent key is written even when the value equals what GetInt
    // returns for it.
    if (!store.HasKey(key) || store.GetInt(key) != value) store.SetInt(key, value);
  };
  put("window.width", windowWidth);
  put("window.height", windowHeight);
  put("window.fullscreen", fullscreen);
  put("window.display", display);
  put("video.vsync", vsync);
  put("video.msaa", msaa);
  put("video.quality", quality);
  put("video.framecap", frameCap);
  put("sound.master", masterVolume);
  put("sound.effects", effectsVolume);
  put("hud.scale", hudScale);
  put("hud.fps", showFps);
  put("controls.tilt", tiltControl);
  put("controls.deadzone", stickDeadZone);
  put("controls.tiltsensitivity", tiltSensitivity);
  put("traffic.density", traffic);
  put("traffic.pursuits", pursuits);
  put("hud.mapheadingup", mapHeadingUp);
  for (int i = 0; i < kGameActionCount; ++i) {
    const auto u = static_cast<std::size_t>(i);
    put("key." + std::string(kActionIds[i]), keys[u]);
    put("pad." + std::string(kActionIds[i]), pad[u]);
  }
}

// Out-of-range values take the nearest name: -1 gives "Light" and 9 gives "Busy". The order must
// match the counts in TrafficCars.
std::string_view TrafficLabel(int traffic) {
  static constexpr std::string_view kNames[] = {"Light", "Normal", "Busy"};
  return kNames[std::clamp(traffic, 0, 2)];
}

// Clamped in the same way as the label, so both functions agree on any input: 1 is "Normal" with
// 45 cars.
int TrafficCars(int traffic) {
  static constexpr int kCars[] = {30, 45, 60};
  return kCars[std::clamp(traffic, 0, 2)];
}

// Goes through Save, so a reset is announced like any other change and values already at their
// default are not rewritten.
void GameSettings::Reset(PreferenceStore& store) { GameSettings{}.Save(store); }

unsigned GameSettings::Revision(const PreferenceStore& store) { return store.Revision(); }

}  // namespace lk
