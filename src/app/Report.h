// The JSON report of a run: where it ended, its clocks, what was on screen, the player's stored
// progress and the whole log. Written at exit for tests, benchmarks and automated rides.
#pragma once

#include <string>

namespace lk {
class Runtime;
}

namespace lk::app {

/// The report of `rt` as indented JSON text (ends with a newline).
std::string BuildReport(Runtime& rt);
/// Writes `text` to the file `destination` ("-" = stdout); false with `error` set when it failed.
[[nodiscard]] bool WriteReport(const std::string& text, const std::string& destination, std::string& error);

}  // namespace lk::app
