/*
 * Turns script text into actions sorted by time and plays them into the running game. ParseScript
 * splits the text and has ParseLine fill one ScriptAction per line, collecting an error for each
 * bad line instead of stopping at the first. ScriptPlayer::RunDue then walks the sorted list once,
 * and Run passes each due action to the input, the GameManager or a named component. GameManager
 * arguments are parsed at load and stored ready to use, while those for other components wait as
 * text until Run has found the target's table.
 */
#include "app/Script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "app/ScriptFile.h"
#include "backends/ads/AdInput.h"
#include "backends/ads/LocalAdNetwork.h"
#include "backends/input/KeyNames.h"
#include "engine/services/Ads.h"
#include "engine/scene/Component.h"
#include "engine/core/Log.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"

namespace lk::app {

namespace {

// No newline here, since ParseScript has already split on it; the carriage return is included so
// that files with CRLF line ends parse the same.
constexpr std::string_view kSpace = " \t\r\f\v";
constexpr std::string_view kController = "GameManager";

std::string_view Trim(std::string_view s) {
  const auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// Splits off the first word; `rest` gets what follows, trimmed.
std::string_view NextWord(std::string_view s, std::string_view& rest) {
  s = Trim(s);
  const auto end = s.find_first_of(kSpace);
  rest = end == std::string_view::npos ? std::string_view{} : Trim(s.substr(end));
  // With a single word, end is npos and substr takes the whole text. Blank input gives two empty
  // views. Both results point into the caller's text and own nothing.
  return s.substr(0, end);
}

std::optional<double> ParseTime(std::string_view text) {
  double v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  // The whole word must be used up, so "1.5s" is refused although from_chars reads 1.5 from it.
  // from_chars also accepts "inf" and "nan", which the finite test turns away.
  if (text.empty() || ec != std::errc{} || p != end || !std::isfinite(v) || v < 0) return std::nullopt;
  return v;
}

std::string Quote(std::string_view s) {
  // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string&& for an overlapping copy (-Wrestrict).
  std::string out = "\"";
  out += s;
  out += '"';
  return out;
}

// "a bool", "an int" ...
std::string KindPhrase(OpArgKind kind) {
  return std::string(kind == OpArgKind::Int ? "an " : "a ") + OpArgKindName(kind);
}

// Parses an argument for an operation of kind `kind`; an error message or "".
std::string ParseArg(std::string_view opName, OpArgKind kind, std::string_view text, OpArg& out) {
  // An operation without an argument refuses stray text, so a mistyped script fails with a message
  // instead of dropping it.
  if (kind == OpArgKind::None) {
    if (!text.empty()) return std::string(opName) + " takes no argument, got " + Quote(text);
    out = {};
    return "";
  }
  // Only a string argument may contain spaces; it takes the rest of the line as one value.
  if (kind != OpArgKind::String && text.find_first_of(kSpace) != std::string_view::npos)
    return std::string(opName) + " takes one " + OpArgKindName(kind) + " argument, got " + Quote(text);
  auto parsed = ParseOpArg(kind, text);
  // A float that parses but is not finite counts as a bad argument too.
  if (!parsed || (kind == OpArgKind::Float && !std::isfinite(std::get<float>(*parsed)))) {
    if (text.empty()) return std::string(opName) + " needs " + KindPhrase(kind) + " argument";
    return std::string(opName) + " needs " + KindPhrase(kind) + " argument, got " + Quote(text);
  }
  out = std::move(*parsed);
  return "";
}

// The value hold gives (`text` empty: the default) or release gives, for a float or bool operation.
std::string HoldValue(const OperationTable::Entry& op, bool hold, std::string_view text, OpArg& out) {
  // The text is not looked at for a release, because ParseLine has already refused one with a
  // value. The caller also makes sure the kind is float or bool, which the two-way choices below
  // rely on.
  if (!hold) {
    out = op.arg == OpArgKind::Float ? OpArg{0.0f} : OpArg{false};
    return "";
  }
  if (text.empty()) {
    out = op.arg == OpArgKind::Float ? OpArg{1.0f} : OpArg{true};
    return "";
  }
  return ParseArg(op.name, op.arg, text, out);
}

// Parses one non-blank, comment-free line into `a`; an error message or "".
std::string ParseLine(std::string_view line, ScriptAction& a) {
  // Fields of the action are filled in as the line is read, so after an error it may be half set;
  // ParseScript drops it then.
  std::string_view rest;
  const std::string_view timeText = NextWord(line, rest);
  auto time = ParseTime(timeText);
  if (!time) return "the time must be a non-negative number of seconds, got " + Quote(timeText);
  a.time = *time;
  std::string_view argText;
  const std::string_view word = NextWord(rest, argText);
  if (word.empty()) return "an action must follow the time";
  const OperationTable& table = GameManager::Table();

  // These words are matched before the operation table, so an unqualified operation with one of
  // these names cannot be reached; written with the class in front it can.
  if (word == "key" || word == "hold" || word == "release") {
    a.kind = word == "key" ? ScriptAction::Kind::Key : word == "hold" ? ScriptAction::Kind::Hold : ScriptAction::Kind::Release;
    std::string_view valueText;
    const std::string_view name = NextWord(argText, valueText);
    if (name.empty()) return std::string(word) + " needs a NAME";
    a.name = std::string(name);
    if (a.kind == ScriptAction::Kind::Key) {
      if (!valueText.empty()) return "key " + a.name + " takes nothing after the name, got " + Quote(valueText);
      if (!IsKeyName(name)) return "key " + a.name + ": no key has that name";
      return "";
    }
    const bool hold = a.kind == ScriptAction::Kind::Hold;
    if (!hold && !valueText.empty()) return "release " + a.name + " takes nothing after the name, got " + Quote(valueText);
    // Operations are looked up before keys, so a name that is both drives the operation.
    if (const auto* op = table.Find(name)) {
      if (op->arg != OpArgKind::Float && op->arg != OpArgKind::Bool)
        return std::string(word) + " " + a.name + ": the operation takes " +
               (op->arg == OpArgKind::None ? std::string("no argument") : KindPhrase(op->arg)) +
               "; hold and release drive float or bool operations";
      // Run reads this flag to choose between calling the operation and setting a key.
      a.viaOperation = true;
      a.argText = std::string(valueText);
      return HoldValue(*op, hold, valueText, a.arg);
    }
    // Only a hold can get here with a value, which is why the message names it outright.
    if (!valueText.empty())
      return "hold " + a.name + ": a key takes no value (only float and bool operations of " + std::string(kController) +
             " do), got " + Quote(valueText);
    if (!IsKeyName(name))
      return std::string(word) + " " + a.name + ": neither a key nor a float or bool operation of " +
             std::string(kController);
    return "";
  }

  a.kind = ScriptAction::Kind::Call;
  std::string_view opName = word;
  // "Shop.Open 3" gives target "Shop", name "Open" and argument text "3". Only the first word is
  // searched, so a dot in the argument, as in 0.5, does no harm.
  if (const auto dot = word.find('.'); dot != std::string_view::npos) {
    a.target = std::string(word.substr(0, dot));
    opName = word.substr(dot + 1);
    if (a.target.empty() || opName.empty() || opName.find('.') != std::string_view::npos)
      return "expected Class.Operation, got " + Quote(word);
    // With the target cleared, the operation and its argument are checked now and not when the
    // action runs.
    if (a.target == kController) a.target.clear();  // same checks as an unqualified name
  }
  a.name = std::string(opName);
  a.argText = std::string(argText);
  if (!a.target.empty()) return "";  // checked against the component's table when it runs
  const auto* op = table.Find(opName);
  if (!op) return "unknown operation " + Quote(opName) + " of " + std::string(kController);
  return ParseArg(opName, op->arg, argText, a.arg);
}

}  // namespace

ScriptLoad ParseScript(std::string_view text, const std::string& file) {
  ScriptLoad out;
  out.script.file = file;
  int lineNo = 0;
  // The bound is inclusive and the last line moves pos to size + 1, so a last line without a
  // newline is still read and the loop ends. A text ending in a newline yields one more empty
  // line, which is skipped.
  for (std::size_t pos = 0; pos <= text.size();) {
    const auto nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    // Counted before blank lines and comments are skipped, so messages give the line's real place
    // in the file.
    ++lineNo;
    // The cut is made before any parsing, so a '#' inside a string argument ends the line as well.
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = Trim(line);
    if (line.empty()) continue;
    ScriptAction a;
    a.line = lineNo;
    if (std::string e = ParseLine(line, a); !e.empty())
      out.errors.push_back("script " + file + ":" + std::to_string(lineNo) + ": " + e);
    else
      out.script.actions.push_back(std::move(a));
  }
  // The sort must be stable: lines at times 2, 1 and 1 run as second, third, first. RunDue depends
  // on this order.
  std::stable_sort(out.script.actions.begin(), out.script.actions.end(),
                   [](const ScriptAction& x, const ScriptAction& y) { return x.time < y.time; });
  return out;
}

ScriptLoad LoadScript(const std::filesystem::path& file) {
  std::string text, error;
  // A read failure comes back in the same error list as bad lines, only without a line number, so
  // callers have one thing to check.
  if (!ReadScriptFile(file, text, error)) {
    ScriptLoad out;
    out.errors.push_back("script " + file.string() + ": " + error);
    return out;
  }
  return ParseScript(text, file.string());
}

void ScriptPlayer::RunDue(Runtime& rt, Ticks until) {
  // Because the list is sorted, the loop can stop at the first action not yet due. A long frame
  // may run several in one call.
  while (next_ < script_.actions.size() && DueBy(SecondsToTicks(script_.actions[next_].time), until))
    Run(rt, script_.actions[next_++]);
}

std::string ScriptPlayer::Where(const ScriptAction& a) const {
  return "script " + script_.file + ":" + std::to_string(a.line) + ": ";
}

void ScriptPlayer::Run(Runtime& rt, const ScriptAction& a) {
  Log& log = rt.GetLog();
  Input& input = rt.GetInput();
  // A full-screen advert takes key presses as the keyboard's: none reaches the game or the menus
  // under it, and the back key closes it once it may close. Releases pass, and so does the
  // screenshot key, which is the window's (a picture of the advert is a picture too).
  const bool press = (a.kind == ScriptAction::Kind::Key || (a.kind == ScriptAction::Kind::Hold && !a.viaOperation)) &&
                     a.name != "F12";
  if (press) {
    // The cast gives null when there is no ad network or it is of another kind, and the press then
    // goes on as usual.
    if (auto* network = dynamic_cast<LocalAdNetwork*>(ads::AdsOf(rt));
        network && AdvertTakesPress(*network, a.name == "Escape")) {
      log.Info(Where(a) + (a.kind == ScriptAction::Kind::Key ? "key " : "hold ") + a.name +
               ": taken by the advert on screen");
      return;
    }
  }
  switch (a.kind) {
    case ScriptAction::Kind::Key:
      log.Info(Where(a) + "key " + a.name);
      input.TapKey(a.name);
      if (menuRoute_) menuRoute_(a.name);
      return;
    case ScriptAction::Kind::Hold:
    case ScriptAction::Kind::Release: {
      const bool hold = a.kind == ScriptAction::Kind::Hold;
      log.Info(Where(a) + (hold ? "hold " : "release ") + a.name + (a.argText.empty() ? "" : " " + a.argText));
      if (!a.viaOperation) {
        // The menu hears of the press only; a release moves no focus.
        if (hold && menuRoute_) menuRoute_(a.name);
        // A key route replaces the direct call to the input, so the key is not set twice.
        if (keyRoute_)
          keyRoute_(a.name, hold);
        else
          input.SetKey(a.name, hold);
        return;
      }
      // The manager is looked up as each action runs. When there is none the action is logged and
      // lost, since RunDue has already moved past it, and the script carries on.
      if (!GameManager::Instance) {
        log.Error(Where(a) + "no " + std::string(kController) + " in the scene for " + a.name);
        return;
      }
      GameManager::Instance->Call(a.name, a.arg);
      return;
    }
    case ScriptAction::Kind::Call:
      break;
  }

  const std::string label = (a.target.empty() ? "" : a.target + ".") + a.name;
  log.Info(Where(a) + label + (a.argText.empty() ? "" : " " + a.argText));
  if (a.target.empty()) {
    if (!GameManager::Instance) {
      log.Error(Where(a) + "no " + std::string(kController) + " in the scene for " + label);
      return;
    }
    GameManager::Instance->Call(a.name, a.arg);
    return;
  }
  Behaviour* b = rt.FindBehaviour(a.target);
  if (!b) {
    log.Error(Where(a) + "no component " + a.target + " in the scene for " + label);
    return;
  }
  const OperationTable* table = b->Operations();
  // A component without a table gets the same error as one whose table lacks the operation.
  const OperationTable::Entry* op = table ? table->Find(a.name) : nullptr;
  if (!op) {
    log.Error(Where(a) + a.target + " has no operation " + Quote(a.name));
    return;
  }
  OpArg arg;
  // The argument is checked here by the same rules as at load, but a bad one is only logged. The
  // label carries the class, so the message shows which component was meant.
  if (std::string e = ParseArg(label, op->arg, a.argText, arg); !e.empty()) {
    log.Error(Where(a) + e);
    return;
  }
  b->Call(a.name, arg);
}

}  // namespace lk::app
