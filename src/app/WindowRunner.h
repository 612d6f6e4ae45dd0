// The windowed run: a desktop window with the renderer, the input devices, the UI and the audio
// device, frames of real length, until the window closes, the game quits or --seconds is up.
//
// One frame (the runtime's own order is in engine/scene/Runtime.h):
//   1. window events: F11 switches fullscreen, F12 asks for a screenshot, closing ends the run;
//      every event then goes to the input devices and the UI's pointer and focus handling
//   2. script actions due by the frame's clock time
//   3. device input written into lk::Input, the renderer sized to the window
//   4. rt.Frame(real frame time): the game, then the Render hooks draw 3D, sprites and the UI
//   5. an F12 screenshot is read from the finished picture, then the buffers are swapped; F3
//      (down in this frame) moves the debug overlay to its next layer (app/DebugLayers.h)
// At exit a --screenshot picture of the final state is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/DebugLayers.h"

namespace lk {
class Runtime;
class LocalAdNetwork;
}

namespace lk::app {

class ScriptPlayer;

/// Wall time a run waits for its `waitFor` widgets after its `seconds`. [s]
inline constexpr double kWaitLimit = 120.0;

struct WindowRunOptions {
  /// Length of the run in real time; none = until the window closes or the game quits. [s]
  std::optional<double> seconds;
  /// A fixed frame time: the game's clock (and `seconds`, and a script's times) then counts frames,
  /// not the wall clock, so a run reaches the same state whatever the machine's load. [s]
  std::optional<double> frameTime;
  /// Widgets the run waits for once `seconds` have passed: each shown, and a raw picture among
  /// them holding a picture rather than a one-colour blank. Gives up after kWaitLimit of wall time.
  std::vector<std::string> waitFor;
  /// PNG of the last frame, written at exit.
  std::optional<std::filesystem::path> screenshot;
  int width = 1280, height = 720;  ///< [px]
  bool fullscreen = false;
  bool vsync = true;
  int msaa = 4;
  /// The ad network, whose full-screen adverts take the keys while they are up; may be null.
  LocalAdNetwork* ads = nullptr;
  /// Runs before each frame, after its script actions and device input (the demo mode's pilot);
  /// may be empty.
  std::function<void()> beforeFrame;
  /// Runs after each frame (the ride monitor); may be empty.
  std::function<void()> afterFrame;
  /// Told of every press by the player (key, button, click, touch); true takes the press, so
  /// neither the game nor the menus see it (the press that ends a demo ride). May be empty.
  std::function<bool()> onPlayerPress;
  /// The debug overlay's layer at the start (none: off); F3 cycles the layers.
  std::optional<DebugLayer> debugLayer;
};

struct WindowRunResult {
  enum class End { TimeUp, Quit, Closed, NoWindow };
  End end = End::TimeUp;
  std::uint64_t frames = 0;
  /// Why the window did not open (End::NoWindow), or why the exit screenshot failed.
  std::string error;
};

/// Runs the game in a window; `script` may be null. Needs a display.
[[nodiscard]] WindowRunResult RunWindowed(Runtime& rt, ScriptPlayer* script, const WindowRunOptions& options);

/// A free name for an F12 screenshot in `folder`: "screenshot-<date>-<time>[-n].png".
std::filesystem::path ScreenshotPath(const std::filesystem::path& folder);

}  // namespace lk::app
