// Reading a script file with the checks a name from the command line needs: only a regular file
// is read (a pipe or a device could block the start or never end), and only up to a size cap.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace lk::app {

/// Largest script file read; a script is a list of timed actions, so this is tens of thousands of
/// lines. [bytes]
inline constexpr std::size_t kMaxScriptBytes = std::size_t{1} << 20;

/// Reads `file` into `text`; false with `error` set (without the file name) when it is not a
/// regular file, is larger than kMaxScriptBytes or cannot be read.
[[nodiscard]] bool ReadScriptFile(const std::filesystem::path& file, std::string& text, std::string& error);

}  // namespace lk::app
