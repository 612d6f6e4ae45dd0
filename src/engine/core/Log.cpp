/*
 * Keeps log lines in a ring guarded by one mutex and echoes those at or above a threshold to
 * stderr. Write appends until the capacity is reached, then overwrites at head_. The readers that
 * look at line text walk from head_ through ForEach, which gives oldest first whether or not the
 * ring has wrapped.
 */
#include "engine/core/Log.h"

#include <cstdio>

namespace lk {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "info";
}

void Log::Write(LogLevel level, std::string_view text) {
  // Held through the stderr write too, so echoed lines from different threads keep the order of
  // the capture.
  std::lock_guard lock(mutex_);
  if (lines_.size() < capacity_) {
    lines_.push_back({level, std::string(text)});
  } else {
    // Reuses the oldest line's buffer, so a full log does not allocate for a line that fits.
    LogLine& oldest = lines_[head_];
    oldest.level = level;
    oldest.text.assign(text);
    head_ = (head_ + 1) % lines_.size();
  }
  if (static_cast<int>(level) >= echoFrom_) std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), static_cast<int>(text.size()), text.data());
}

void Log::SetEchoFrom(LogLevel lowest) {
  std::lock_guard lock(mutex_);
  echoFrom_ = static_cast<int>(lowest);
}

void Log::SetEcho(bool echo) {
  std::lock_guard lock(mutex_);
  echoFrom_ = echo ? static_cast<int>(LogLevel::Info) : kNoEcho;
}

void Log::SetCapacity(std::size_t lines) {
  std::lock_guard lock(mutex_);
  capacity_ = lines < 1 ? 1 : lines;
  // head_ must be 0 before the vector can grow again, since push_back adds after the last slot. A
  // rotated ring is therefore straightened even when all its lines fit.
  if (lines_.size() <= capacity_ && head_ == 0) return;
  // Straighten the ring, then keep the newest lines that fit.
  std::vector<LogLine> ordered;
  ordered.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) ordered.push_back(std::move(lines_[(head_ + i) % lines_.size()]));
  // Slots D, B, C with head_ 1 are ordered as B, C, D; a capacity of 2 then drops one and keeps C,
  // D.
  const std::size_t drop = ordered.size() > capacity_ ? ordered.size() - capacity_ : 0;
  lines_.assign(std::make_move_iterator(ordered.begin() + static_cast<std::ptrdiff_t>(drop)),
                std::make_move_iterator(ordered.end()));
  head_ = 0;
}

// Takes no lock, so callers must hold mutex_. An empty ring skips the loop, so the modulo never
// sees zero.
template <typename Visit>
void Log::ForEach(Visit visit) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (!visit(lines_[(head_ + i) % lines_.size()])) return;
}

std::vector<LogLine> Log::Lines() const {
  std::lock_guard lock(mutex_);
  std::vector<LogLine> out;
  out.reserve(lines_.size());
  ForEach([&](const LogLine& l) {
    out.push_back(l);
    return true;
  });
  return out;
}

std::size_t Log::Size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

// Must not lock here: Count locks mutex_, which is not recursive.
bool Log::Contains(std::string_view text) const { return Count(text) > 0; }

bool Log::ContainsFragment(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  bool found = false;
  ForEach([&](const LogLine& l) {
    found = l.text.find(fragment) != std::string::npos;
    return !found;
  });
  return found;
}

std::size_t Log::Count(std::string_view text) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  ForEach([&](const LogLine& l) {
    n += l.text == text;
    return true;
  });
  return n;
}

void Log::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  head_ = 0;
}

}  // namespace lk
