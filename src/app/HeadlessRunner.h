// The headless run: frames of a fixed length on the runtime's virtual clock, script actions fed
// in before the frames they belong to, until the run's time is up or the game quits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace lk {
class Runtime;
}

namespace lk::app {

class ScriptPlayer;

struct HeadlessRunOptions {
  /// Length of the run on the run clock; none = until the game quits or a stop signal. [s]
  std::optional<double> seconds;
  /// Length of every frame; below kMinFrameTime the run does not start (a log line says so).
  /// [s] [Limit: >= kMinFrameTime]
  double frameTime = 0.02;
};

/// Code the run calls around every frame; either may be empty.
struct FrameHooks {
  /// Before the frame, after its script actions (the autopilot's controls).
  std::function<void()> before;
  /// After the frame (the ride monitor).
  std::function<void()> after;
};

struct HeadlessRunResult {
  enum class End { TimeUp, Quit, Signal };
  End end = End::TimeUp;
  std::uint64_t frames = 0;
};

/// Runs frames until the end; each frame first gets the script actions due by its clock time.
/// `script` may be null.
HeadlessRunResult RunHeadless(Runtime& rt, ScriptPlayer* script, const HeadlessRunOptions& options,
                              const FrameHooks& hooks = {});

/// Makes SIGINT and SIGTERM end a run after the current frame (so the report is still written).
void InstallStopSignals();

}  // namespace lk::app
