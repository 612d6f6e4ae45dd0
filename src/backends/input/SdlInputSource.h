// The window loop's input back-end: SDL keyboard, window-focus and game-controller events in,
// lk::Input out (through InputMapper). Controllers come and go while the game runs; each one is
// read through SDL's controller mapping, and its accelerometer, where it has one, gives the tilt.
//
// Use, once per frame:  while (SDL_PollEvent(&e)) source.HandleEvent(e);
//                       source.Update(rt.GetInput(), unscaledDt);  rt.Frame(dt);
// Menus take their focus steps and presses from MenuCommandOf on the same events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backends/input/InputMapper.h"

union SDL_Event;

namespace lk {

class Log;

class SdlInputSource {
 public:
  /// Starts SDL's controller and sensor subsystems (a failure is logged; the keyboard still works).
  explicit SdlInputSource(Log& log, InputMapperSettings settings = {});
  ~SdlInputSource();
  SdlInputSource(const SdlInputSource&) = delete;
  SdlInputSource& operator=(const SdlInputSource&) = delete;

  /// Takes one SDL event; events that are not input are ignored.
  void HandleEvent(const SDL_Event& event);
  /// Reads the controllers and writes this frame's input state. [unscaledDt: s]
  void Update(Input& input, float unscaledDt);

  /// Controllers open now.
  int ControllerCount() const;
  const InputMapper& Mapper() const { return mapper_; }
  /// A key pressed or let go by someone other than the keyboard (a script), through the same
  /// mapping as the keyboard's.
  void SetKey(std::string_view name, bool held) { mapper_.SetKey(name, held); }
  /// New bindings, dead zone or tilt sensitivity from the settings.
  void SetSettings(const InputMapperSettings& settings) { mapper_.SetSettings(settings); }

 private:
  struct Pads;
  Log* log_;
  InputMapper mapper_;
  std::unique_ptr<Pads> pads_;
};

/// What an event means to menu focus: a step (dy > 0 is up) or a press of the focused button.
struct MenuCommand {
  int dx = 0, dy = 0;
  bool submit = false;
};

/// The menu command of an event: the arrow keys (key repeat included) and the d-pad step the
/// focus; Return, keypad Enter and the controller's A press. Nothing for any other event. The
/// back key is not a menu command: it reaches the game through lk::Input.
std::optional<MenuCommand> MenuCommandOf(const SDL_Event& event);

/// The game's name of an SDL key code ("A", "7", "F5", "Up", "LeftShift", "Return" ...); the
/// device back key counts as "Escape". Empty for a key without a name.
std::string KeyNameOf(std::int32_t sdlKeycode);

}  // namespace lk
