/*
 * Captures log lines up to a capacity, echoes them to stderr on request, and answers text queries
 * by scanning the capture. Info, Warning and Error all go through Write.
 */
#include "platform/Log.h"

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
  // Trims before adding: with a capacity of 3 and 5 lines held, 5 - 3 + 1 = 3 lines go, leaving 2
  // and room for the new one.
  if (lines_.size() >= capacity_) lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(lines_.size() - capacity_ + 1));
  lines_.push_back({level, std::string(text)});
  if (echo_) std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), static_cast<int>(text.size()), text.data());
}

void Log::SetCapacity(std::size_t lines) { capacity_ = lines < 1 ? 1 : lines; }

bool Log::Contains(std::string_view text) const { return Count(text) > 0; }

bool Log::ContainsFragment(std::string_view fragment) const {
  for (const auto& l : lines_)
    if (l.text.find(fragment) != std::string::npos) return true;
  return false;
}

std::size_t Log::Count(std::string_view text) const {
  std::size_t n = 0;
  for (const auto& l : lines_)
    if (l.text == text) ++n;
  return n;
}

}  // namespace lk
