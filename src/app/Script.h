// Scripts of timed actions for headless runs, one action a line:
//
//   <seconds> <Operation> [arg]          an operation of the session controller (GameManager)
//   <seconds> <Class>.<Operation> [arg]  an operation of the first component of that class
//   <seconds> key NAME                   NAME goes down in that frame and up in the next
//   <seconds> hold NAME [value]          a float or bool operation of the session controller is
//                                        called with value (default 1 / true); any other NAME is
//                                        a key (a name the keyboard gives, e.g. Up, A,
//                                        LeftShift), pressed until released
//   <seconds> release NAME               the operation gets 0 / false; a key is let go
//
// Seconds count from the start of the run (the run clock). An action at time t runs just before
// the first frame whose end reaches t, so what it does shows in that frame: its HUD operations and
// keys act in that frame's fixed steps. '#' starts a comment; blank lines are
// skipped. Lines may come in any order: actions run in time order, equal times in line order.
// Session-controller lines are checked against its operation table at load time; lines naming
// another class can only be checked when they run, and a missing target is logged, not fatal.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Operations.h"
#include "engine/core/Time.h"

namespace lk {
class Runtime;
}

namespace lk::app {

struct ScriptAction {
  enum class Kind { Call, Key, Hold, Release };
  /// When it runs, from the start of the run. [s] [Limit: >= 0]
  double time = 0;
  /// Line number in the file (from 1).
  int line = 0;
  Kind kind = Kind::Call;
  /// Class of the component called; empty for the session controller.
  std::string target;
  /// Operation or key name.
  std::string name;
  /// The argument as written (qualified calls are parsed against the target's table when run).
  std::string argText;
  /// Argument already parsed at load time (session-controller calls, hold and release values).
  OpArg arg;
  /// Hold and release: drives an operation of the session controller instead of a key.
  bool viaOperation = false;
};

struct Script {
  /// The file name used in messages.
  std::string file;
  /// In time order (equal times in line order).
  std::vector<ScriptAction> actions;
};

struct ScriptLoad {
  Script script;
  /// One "script FILE:LINE: message" per bad line; empty when the script is good.
  std::vector<std::string> errors;
};

/// Parses script text; `file` names it in messages.
ScriptLoad ParseScript(std::string_view text, const std::string& file);
/// Reads and parses a script file; a file that cannot be read, is not a regular file or is larger
/// than kMaxScriptBytes (app/ScriptFile.h) gives one error.
ScriptLoad LoadScript(const std::filesystem::path& file);

/// Plays a script into a runtime, one batch of due actions before each frame.
class ScriptPlayer {
 public:
  /// Plays `script` from its first action.
  explicit ScriptPlayer(Script script) : script_(std::move(script)) {}
  /// Runs, in order, every action not run yet that is due by `until` (DueBy: an action runs
  /// before the first frame whose end on the run clock reaches its time). [ns]
  void RunDue(Runtime& rt, Ticks until);
  /// Seconds are not ticks: a run-clock time in seconds must go through SecondsToTicks.
  void RunDue(Runtime& rt, double until) = delete;
  /// Sends held and released keys to `route` instead of straight to the runtime's input (the
  /// headless run routes them through the keyboard mapping, so held arrows drive the axes).
  void SetKeyRoute(std::function<void(std::string_view key, bool held)> route) { keyRoute_ = std::move(route); }
  /// Also hands every scripted key press (`key NAME`, `hold NAME`) to `route`, which moves the
  /// menu focus the way the real keyboard's arrows and Enter do.
  void SetMenuRoute(std::function<void(std::string_view key)> route) { menuRoute_ = std::move(route); }
  /// Actions not run yet.
  std::size_t Remaining() const { return script_.actions.size() - next_; }
  /// Time of the next action to run (only when Remaining() > 0). [s]
  double NextTime() const { return script_.actions[next_].time; }

 private:
  void Run(Runtime& rt, const ScriptAction& a);
  std::string Where(const ScriptAction& a) const;
  Script script_;
  std::size_t next_ = 0;
  std::function<void(std::string_view, bool)> keyRoute_;
  std::function<void(std::string_view)> menuRoute_;
};

}  // namespace lk::app
