// Debug log: information, warning and error lines.
//
// Every line is kept in an in-memory capture (tests assert on it, the headless report lists it)
// and, when echo is on (`--verbose`), also written to stderr. One log belongs to one runtime;
// components reach it through their runtime, never through a global.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lk {

enum class LogLevel { Info, Warning, Error };

/// The text tag of a level: "info", "warning", "error".
const char* LogLevelName(LogLevel level);

struct LogLine {
  LogLevel level;
  std::string text;
};

class Log {
 public:
  /// Writes an information line.
  void Info(std::string_view text) { Write(LogLevel::Info, text); }
  /// Writes a warning line.
  void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  /// Writes an error line.
  void Error(std::string_view text) { Write(LogLevel::Error, text); }
  /// Writes a line at the given level.
  void Write(LogLevel level, std::string_view text);

  /// Copies every new line to stderr as "[level] text".
  void SetEcho(bool echo) { echo_ = echo; }
  /// Keeps at most this many lines in the capture; the oldest go first. [Limit: >= 1]
  void SetCapacity(std::size_t lines);

  /// Every captured line, oldest first.
  const std::vector<LogLine>& Lines() const { return lines_; }
  /// True when some captured line's text equals `text` exactly.
  bool Contains(std::string_view text) const;
  /// True when some captured line's text contains `fragment`.
  bool ContainsFragment(std::string_view fragment) const;
  /// Number of captured lines whose text equals `text`.
  std::size_t Count(std::string_view text) const;
  /// Drops the capture.
  void Clear() { lines_.clear(); }

 private:
  std::vector<LogLine> lines_;
  std::size_t capacity_ = 100000;
  bool echo_ = false;
};

}  // namespace lk
