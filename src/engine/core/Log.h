// Debug log: information, warning and error lines.
//
// Every line is kept in an in-memory capture (tests assert on it, the headless report lists it)
// and lines from the echo level up are also written to stderr (the game echoes warnings and
// errors always, information lines with `--verbose`; a log made in a test echoes nothing). The capture is a ring of at most
// `SetCapacity` lines: when it is full the oldest line is overwritten, so a line costs the same
// however long the run. One log belongs to one runtime; components reach it through their
// runtime, never through a global. Writing is thread-safe (worker threads such as the preference
// store's writer log from their own thread); the readers take a consistent snapshot.
#pragma once

#include <cstddef>
#include <mutex>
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
  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  /// Writes an information line.
  void Info(std::string_view text) { Write(LogLevel::Info, text); }
  /// Writes a warning line.
  void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  /// Writes an error line.
  void Error(std::string_view text) { Write(LogLevel::Error, text); }
  /// Writes a line at the given level.
  void Write(LogLevel level, std::string_view text);

  /// Copies every new line at `lowest` or above to stderr as "[level] text".
  void SetEchoFrom(LogLevel lowest);
  /// Copies every new line to stderr (true), or none (false).
  void SetEcho(bool echo);
  /// Keeps at most this many lines in the capture; the oldest go first. [Limit: >= 1]
  void SetCapacity(std::size_t lines);

  /// A copy of every captured line, oldest first (bind it to a value, not to a part of it).
  std::vector<LogLine> Lines() const;
  /// Number of captured lines.
  std::size_t Size() const;
  /// True when some captured line's text equals `text` exactly.
  bool Contains(std::string_view text) const;
  /// True when some captured line's text contains `fragment`.
  bool ContainsFragment(std::string_view fragment) const;
  /// Number of captured lines whose text equals `text`.
  std::size_t Count(std::string_view text) const;
  /// Drops the capture.
  void Clear();

 private:
  template <typename Visit>
  void ForEach(Visit visit) const;

  mutable std::mutex mutex_;
  // A ring: once it holds capacity_ lines, `head_` is the oldest and the next to be overwritten.
  std::vector<LogLine> lines_;
  std::size_t head_ = 0;
  std::size_t capacity_ = 100000;
  // Lines at this level or above are echoed; kNoEcho is above every level.
  static constexpr int kNoEcho = static_cast<int>(LogLevel::Error) + 1;
  int echoFrom_ = kNoEcho;
};

}  // namespace lk
