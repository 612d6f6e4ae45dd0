// The command line of the executable: what kind of run, how long, with which inputs and outputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lk::app {

enum class DebugLayer;  // app/DebugLayers.h

struct CommandLineOptions {
  bool headless = false;
  /// Length of the run on the run clock; none = until the game quits. [s] [Limit: >= 0]
  std::optional<double> seconds;
  std::optional<std::filesystem::path> script;
  /// Where the JSON report goes ("-" = stdout); none = no report.
  std::optional<std::string> report;
  std::optional<std::filesystem::path> dataDir;
  /// JSON lines of samples of the ride go to this file; none = no trace.
  std::optional<std::filesystem::path> trace;
  /// Game time between samples (trace lines and the report's sampled figures). [s] [Limit: 0.02..3600]
  double traceInterval = 0.5;
  /// The autopilot rides instead of the player.
  bool autopilot = false;
  /// Fixed frame time of headless runs. [s] [Limit: > 0, <= 0.25]
  double frameTime = 0.02;
  bool frameTimeGiven = false;
  /// Widgets a windowed run waits for before it ends (tests: the screen their picture checks).
  std::vector<std::string> waitFor;
  /// Seed of the random source; none = seeded from the clock.
  std::optional<std::uint64_t> seed;
  std::string scene;
  bool verbose = false;
  // -- windowed runs --
  /// Window size at start. [px] [Limit: kMinWindowSize..kMaxWindowSize]
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  bool vsync = true;
  /// Samples per pixel (1 = no multisampling). [Limit: 1, 2, 4, 8]
  int msaa = 4;
  /// PNG of the last frame written at exit; none = no picture.
  std::optional<std::filesystem::path> screenshot;
  /// Debug overlay layer shown from the start of a windowed run; none = off.
  std::optional<DebugLayer> debugLayer;
  // -- adverts --
  /// Share of advert loads that fill; none = data/ads.json. [Limit: 0..1]
  std::optional<double> adsFill;
  /// Fixed advert load latency; none = data/ads.json. [s] [Limit: 0..600]
  std::optional<double> adsLatency;
  /// Share of advert shows that fail; none = data/ads.json. [Limit: 0..1]
  std::optional<double> adsShowFailure;
  /// The network counts as unreachable.
  bool offline = false;
  /// The advert debug panel is reachable from the main menu.
  bool adsDebug = false;
  /// Address of the banner feed both banner families read; empty = the bundled one.
  std::string promoFeed;
  /// Which window options the command line gave; the others come from the player's settings.
  bool sizeGiven = false, fullscreenGiven = false, vsyncGiven = false, msaaGiven = false;
  /// Put the settings back to their defaults before the run.
  bool resetSettings = false;
};

/// Limits of --width and --height. [px]
inline constexpr int kMinWindowSize = 160;
inline constexpr int kMaxWindowSize = 16384;

struct CommandLineResult {
  enum class Action { Run, Help, Version, ListOperations, Error };
  Action action = Action::Run;
  CommandLineOptions options;
  /// The error message (Action::Error), without the program name.
  std::string error;
};

/// Exit code of a run refused for bad arguments or a bad script.
inline constexpr int kUsageExitCode = 2;

/// Parses the arguments after the program name; accepts "--opt value" and "--opt=value".
[[nodiscard]] CommandLineResult ParseCommandLine(const std::vector<std::string_view>& args);
/// Same, from main's argc/argv (argv[0] is skipped).
[[nodiscard]] CommandLineResult ParseCommandLine(int argc, const char* const* argv);
/// The --help text: one line per option.
std::string HelpText();
/// The --version line: "larkspan <version>".
std::string VersionText();

}  // namespace lk::app
