/*
 * Turns the program's arguments into a CommandLineResult: what to do, the options for it, or an
 * error message. ParseCommandLine walks the arguments, finds each name in the kOptions table,
 * settles whether it takes a value and from where, then passes both to Apply, which checks the
 * value and stores it. The first error ends the parse, and an error replaces whatever action was
 * asked for before it. HelpText prints from the same table, so a new option needs an Opt value, a
 * table row and a case in Apply.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <cmath>

#include "app/DebugLayers.h"
#include "content/Scenes.h"
#include "engine/core/Time.h"
#include "engine/services/Web.h"

namespace lk::app {

namespace {

// Ties a row of kOptions to its case in Apply. The order here carries no meaning, as the values
// are only compared, never used as an index.
enum class Opt {
  Headless, Seconds, Script, Report, DataDir, FrameTime, WaitFor, Seed, Scene, Verbose,
  Width, Height, Fullscreen, NoVsync, Msaa, Screenshot, DebugLayer, PromoFeed, ResetSettings, ListOperations, Help, Version,
  AdsFill, AdsLatency, AdsShowFail, Offline, AdsDebug, Trace, TraceInterval, Autopilot
};

// One row of the option table. The views point at string literals, so rows can be constexpr and
// stay valid for the whole run.
struct OptionDef {
  std::string_view name;
  Opt id;
  std::string_view valueName;  // empty: a flag without a value
  std::string_view help;
};

// The order of the rows is the order of the lines in --help. Defaults and limits in the help texts
// are written by hand, so a change to a default or to a check in Apply has to be repeated here.
constexpr OptionDef kOptions[] = {
    {"--headless", Opt::Headless, "", "run without a window, on a fixed frame time and a virtual clock"},
    {"--seconds", Opt::Seconds, "S", "end the run after S seconds (without it: until the game quits)"},
    {"--script", Opt::Script, "FILE", "play the timed actions in FILE (lines: <seconds> <action> [arg]; Advert.Close closes an advert)"},
    {"--report", Opt::Report, "FILE", "write a JSON summary to FILE at exit ('-' for stdout)"},
    {"--trace", Opt::Trace, "FILE", "write a JSON line per sample of the bike, camera and cars to FILE"},
    {"--trace-interval", Opt::TraceInterval, "S", "game seconds between samples (default 0.5, 0.02 to 3600)"},
    {"--autopilot", Opt::Autopilot, "", "ride the city as a player would, by the --seed, for the --seconds"},
    {"--data-dir", Opt::DataDir, "DIR", "keep the player's data in DIR instead of $XDG_DATA_HOME/larkspan"},
    {"--frame-time", Opt::FrameTime, "S",
     "frame time in seconds (headless: default 0.02, 0.0001 to 0.25); given to a windowed run, its clock counts S a frame, not the wall clock"},
    {"--wait-for", Opt::WaitFor, "NAME",
     "windowed: end the run (after --seconds) only once the widget NAME is shown, and its picture loaded; 120 s more at most"},
    {"--seed", Opt::Seed, "N", "seed the random source with N (default: from the clock)"},
    {"--scene", Opt::Scene, "NAME", "start in scene NAME (default: the first scene)"},
    {"--verbose", Opt::Verbose, "", "echo information lines to stderr too (warnings and errors always go there)"},
    {"--width", Opt::Width, "W", "window width in pixels (default 1280)"},
    {"--height", Opt::Height, "H", "window height in pixels (default 720)"},
    {"--fullscreen", Opt::Fullscreen, "", "start in fullscreen (F11 switches while running)"},
    {"--no-vsync", Opt::NoVsync, "", "draw frames as fast as they come instead of at the display's rate"},
    {"--msaa", Opt::Msaa, "N", "samples per pixel for smooth edges: 1, 2, 4 or 8 (default: 1 on software GL, else 4)"},
    {"--screenshot", Opt::Screenshot, "FILE", "write a PNG of the last frame to FILE at exit (F12: one now)"},
    {"--debug-layer", Opt::DebugLayer, "NAME", "draw the debug layer NAME over the picture: physics, lanes, navmesh, bands, camera or wheels (F3 cycles them)"},
    {"--ads-fill", Opt::AdsFill, "F", "share of advert loads that fill, 0 to 1 (default from data/ads.json)"},
    {"--ads-latency", Opt::AdsLatency, "S", "every advert load takes S seconds (default from data/ads.json)"},
    {"--ads-show-fail", Opt::AdsShowFail, "F", "share of advert shows that fail, 0 to 1 (default 0)"},
    {"--offline", Opt::Offline, "", "act as if the network were unreachable (no adverts load or show, no banner downloads)"},
    {"--ads-debug", Opt::AdsDebug, "", "add the advert debug panel to the main menu"},
    {"--promo-feed", Opt::PromoFeed, "URL", "read the banner feed from URL (http, https or file; a URL ending in / gets ad/1.json)"},
    {"--reset-settings", Opt::ResetSettings, "", "put every setting (display, sound, HUD, controls, keys) back to its default"},
    {"--list-operations", Opt::ListOperations, "", "print every operation a script may call, with its argument type, and exit"},
    {"--help", Opt::Help, "", "print this help and exit"},
    {"--version", Opt::Version, "", "print the version and exit"},
};

// Matches the full name, dashes included; abbreviations such as "--head" are not found. The
// returned pointer is into the constant table, so nobody owns or frees it; null means no such
// option.
const OptionDef* FindOption(std::string_view name) {
  for (const auto& o : kOptions)
    if (o.name == name) return &o;
  return nullptr;
}

// Gives the shortest digits that read back as the same float. Taking a float matters: 0.1f widened
// to double would print as 0.10000000149011612 instead of 0.1.
std::string ShortNumber(float v) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc{} ? std::string(buf, p) : std::string("?");
}

// Forces plain decimals for error messages: 0.0001 prints as 0.0001, where the default form would
// pick the shorter 1e-04. A number too long for the buffer becomes "?".
std::string FixedNumber(double v) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc{} ? std::string(buf, p) : std::string("?");
}

// The whole text must be one finite number. "5s" fails because parsing stops before the end,
// "1e999" because it is out of range, and "inf" and "nan" because from_chars reads them but
// isfinite refuses them. Callers therefore need only check their own range.
std::optional<double> ParseNumber(std::string_view text) {
  double v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc{} || p != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Reads whole numbers for the seed and also for the window size and the samples per pixel. The
// unsigned type makes from_chars refuse a minus sign, and "1.5" fails because the text is not used
// up. A value of 2^64 or more is refused too, not wrapped.
std::optional<std::uint64_t> ParseSeed(std::string_view text) {
  std::uint64_t v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc{} || p != end) return std::nullopt;
  return v;
}

// Applies one option with its value; an error message or "".
std::string Apply(const OptionDef& def, std::string_view value, CommandLineResult& out) {
  // Fields are written only after their value has passed its check, so a refused value leaves the
  // earlier one in place. A repeated option overwrites the earlier value, except --wait-for, which
  // collects.
  CommandLineOptions& o = out.options;
  const std::string bad = std::string(def.name) + ": ";
  switch (def.id) {
    case Opt::Headless: o.headless = true; break;
    case Opt::Verbose: o.verbose = true; break;
    case Opt::Help: out.action = CommandLineResult::Action::Help; break;
    case Opt::Version:
      // The informative actions have a fixed rank whatever their order on the line: help beats
      // version, and version beats the list of operations. Both "--version --help" and "--help
      // --version" show the help.
      if (out.action != CommandLineResult::Action::Help) out.action = CommandLineResult::Action::Version;
      break;
    case Opt::Seconds: {
      auto v = ParseNumber(value);
      if (!v) return bad + "not a number: \"" + std::string(value) + "\"";
      if (*v < 0) return bad + "must not be negative";
      o.seconds = *v;
      break;
    }
    case Opt::FrameTime: {
      auto v = ParseNumber(value);
      if (!v) return bad + "not a number: \"" + std::string(value) + "\"";
      // Longer frames would be cut by the game clock, so game time would drift from the run clock;
      // much shorter ones would never cover a run.
      if (!(*v >= kMinFrameTime) || *v > static_cast<double>(kMaxFrameTime))
        return bad + "must be above 0 (at least " + FixedNumber(kMinFrameTime) + ") and at most " + ShortNumber(kMaxFrameTime);
      o.frameTime = *v;
      // Kept apart from the value because an explicit 0.02 equals the default, yet giving it
      // changes how a windowed run's clock counts.
      o.frameTimeGiven = true;
      break;
    }
    case Opt::WaitFor: {
      if (value.empty()) return bad + "needs the name of a widget";
      // Each --wait-for adds a name to the list, so several widgets can be waited for.
      o.waitFor.emplace_back(value);
      break;
    }
    case Opt::Fullscreen:
      o.fullscreen = true;
      // The Given flags mark what came from the command line; without them an option set to its
      // default value could not be told from one left out, and the player's settings would apply.
      o.fullscreenGiven = true;
      break;
    case Opt::NoVsync:
      o.vsync = false;
      o.vsyncGiven = true;
      break;
    case Opt::ResetSettings: o.resetSettings = true; break;
    case Opt::ListOperations:
      if (out.action == CommandLineResult::Action::Run) out.action = CommandLineResult::Action::ListOperations;
      break;
    case Opt::Offline: o.offline = true; break;
    case Opt::AdsDebug: o.adsDebug = true; break;
    case Opt::AdsFill:
    case Opt::AdsShowFail: {
      auto v = ParseNumber(value);
      // Both ends are allowed: 0 means no advert, 1 means each of them. The test of v comes first,
      // since reading an empty optional is undefined.
      if (!v || *v < 0 || *v > 1) return bad + "must be a number from 0 to 1: \"" + std::string(value) + "\"";
      (def.id == Opt::AdsFill ? o.adsFill : o.adsShowFailure) = *v;
      break;
    }
    case Opt::AdsLatency: {
      auto v = ParseNumber(value);
      if (!v || *v < 0 || *v > 600) return bad + "must be a number of seconds from 0 to 600: \"" + std::string(value) + "\"";
      o.adsLatency = *v;
      break;
    }
    case Opt::Width:
    case Opt::Height: {
      // Parsed as a whole number, so "1280.5" is refused. The range is checked on the 64-bit value
      // before the cast to int, so a huge number cannot wrap into a valid size.
      auto v = ParseSeed(value);
      if (!v || *v < kMinWindowSize || *v > kMaxWindowSize)
        return bad + "not a size from " + std::to_string(kMinWindowSize) + " to " + std::to_string(kMaxWindowSize) +
               ": \"" + std::string(value) + "\"";
      (def.id == Opt::Width ? o.width : o.height) = static_cast<int>(*v);
      // One flag covers both sides: "--width 800" alone marks the size as given and leaves the
      // height at its default of 720.
      o.sizeGiven = true;
      break;
    }
    case Opt::Msaa: {
      auto v = ParseSeed(value);
      if (!v || (*v != 1 && *v != 2 && *v != 4 && *v != 8)) return bad + "must be 1, 2, 4 or 8: \"" + std::string(value) + "\"";
      o.msaa = static_cast<int>(*v);
      o.msaaGiven = true;
      break;
    }
    case Opt::Screenshot:
      if (value.empty()) return bad + "needs a file name";
      o.screenshot = std::filesystem::path(value);
      break;
    case Opt::DebugLayer: {
      // The names come from DebugLayers.cpp, but the list in the message below and the one in the
      // help text are typed out, so a new layer has to be added to both.
      const std::optional<lk::app::DebugLayer> layer = lk::app::DebugLayerByName(value);
      if (!layer) return bad + "not a debug layer: \"" + std::string(value) + "\" (physics, lanes, navmesh, bands, camera, wheels)";
      o.debugLayer = *layer;
      break;
    }
    case Opt::Seed: {
      auto v = ParseSeed(value);
      if (!v) return bad + "not a non-negative whole number: \"" + std::string(value) + "\"";
      o.seed = *v;
      break;
    }
    case Opt::Script:
      if (value.empty()) return bad + "needs a file name";
      o.script = std::filesystem::path(value);
      break;
    case Opt::Report:
      if (value.empty()) return bad + "needs a file name or '-'";
      o.report = std::string(value);
      break;
    case Opt::Trace:
      if (value.empty()) return bad + "needs a file name";
      o.trace = std::filesystem::path(value);
      break;
    case Opt::TraceInterval: {
      auto v = ParseNumber(value);
      // Finer than a fixed step samples the same state twice; the upper bound keeps a typo sane.
      if (!v || *v < 0.02 || *v > 3600) return bad + "must be a number of seconds from 0.02 to 3600: \"" + std::string(value) + "\"";
      o.traceInterval = *v;
      break;
    }
    case Opt::Autopilot: o.autopilot = true; break;
    case Opt::DataDir:
      if (value.empty()) return bad + "needs a folder";
      o.dataDir = std::filesystem::path(value);
      break;
    case Opt::Scene:
      if (value.empty()) return bad + "needs a scene name";
      o.scene = std::string(value);
      break;
    case Opt::PromoFeed:
      if (!IsDownloadableAddress(value)) return bad + "needs an http, https or file address: \"" + std::string(value) + "\"";
      o.promoFeed = std::string(value);
      // An address ending in a slash counts as a folder and gets the feed's file appended:
      // "promo/" becomes "promo/ad/1.json". Other addresses are kept as given.
      if (o.promoFeed.back() == '/') o.promoFeed += "ad/1.json";
      break;
  }
  // An empty string means success, so each failure above must return some text.
  return "";
}

}  // namespace

// Works left to right in a single pass; the index also moves inside the loop when an option takes
// the next argument as its value.
CommandLineResult ParseCommandLine(const std::vector<std::string_view>& args) {
  CommandLineResult out;
  // Set before parsing, so that --scene can replace it; the field itself starts out empty.
  out.options.scene = content::kFirstScene;
  // Returns a copy of the result so far with the action set to Error. Options read before the
  // mistake stay filled in, but even an earlier --help is overridden.
  auto fail = [&](std::string message) {
    out.action = CommandLineResult::Action::Error;
    out.error = std::move(message);
    return out;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string_view> inlineValue;
    if (arg.starts_with("--")) {
      // Splits at the first equals sign only, so "--report=a=b" gives the name "--report" and the
      // value "a=b".
      if (auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    const OptionDef* def = FindOption(name);
    if (!def) {
      // A leading dash makes it a mistyped option; anything else is a stray word, as the program
      // takes no positional arguments.
      if (arg.starts_with("-")) return fail("unknown option " + std::string(name) + " (see --help)");
      return fail("unexpected argument \"" + std::string(arg) + "\" (see --help)");
    }
    std::string_view value;
    if (def->valueName.empty()) {
      // The test is whether an equals sign was there, not whether text followed it, so
      // "--headless=" is refused just like "--headless=1".
      if (inlineValue) return fail(std::string(def->name) + " takes no value");
    } else if (inlineValue) {
      // An inline value is taken as it stands, which is the way to pass one that begins with two
      // dashes. It may be empty; Apply decides whether that is an error.
      value = *inlineValue;
    } else {
      // A following option is a forgotten value, not the value: "--report --headless" is an error.
      if (i + 1 >= args.size() || (args[i + 1].starts_with("--") && args[i + 1] != "-"))
        return fail(std::string(def->name) + " needs a value (" + std::string(def->valueName) + ")");
      // Steps past the value so that the loop does not read it as an option. A single dash is let
      // through, so "--report -" works and "--seconds -1" reaches Apply's own message about
      // negative numbers.
      value = args[++i];
    }
    if (std::string e = Apply(*def, value, out); !e.empty()) return fail(std::move(e));
  }
  return out;
}

// The views point into argv only during the call; what the result keeps is copied into strings,
// paths and numbers.
CommandLineResult ParseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return ParseCommandLine(args);
}

std::string HelpText() {
  std::string text = "usage: larkspan [options]\n";
  for (const auto& o : kOptions) {
    std::string left = "  " + std::string(o.name);
    if (!o.valueName.empty()) {
      // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string&& for an overlapping copy (-Wrestrict).
      left += ' ';
      left += o.valueName;
    }
    // Lines the help texts up in one column: "  --seed N" has 10 characters and is padded to 22. A
    // left part of 22 or more gets two spaces instead, so that it never runs into its help text.
    if (left.size() < 22) left.resize(22, ' ');
    else left += "  ";
    text += left + std::string(o.help) + "\n";
  }
  return text;
}

std::string VersionText() { return std::string("larkspan ") + LARKSPAN_VERSION; }

}  // namespace lk::app
