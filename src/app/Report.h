// The JSON report of a run: where it ended, its clocks, what was on screen, the player's stored
// progress and the whole log. Written at exit for tests, benchmarks and automated rides.
#pragma once

#include <string>

namespace lk {
class Runtime;
}

namespace lk::app {

class RideMonitor;

/// The report of `rt` as indented JSON text (ends with a newline); the figures sampled over the
/// run (the bike's fastest, the camera's samples) come from `monitor` when the run had one.
std::string BuildReport(Runtime& rt, const RideMonitor* monitor = nullptr);
/// Writes `text` to the file `destination` ("-" = stdout); false with `error` set when it failed.
[[nodiscard]] bool WriteReport(const std::string& text, const std::string& destination, std::string& error);

}  // namespace lk::app
