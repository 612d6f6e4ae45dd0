// Entry of the game: reads the command line, builds the runtime and its services, and hands it
// to the runner of the kind of run asked for.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/Autopilot.h"
#include "app/CommandLine.h"
#include "app/DemoMode.h"
#include "app/HeadlessPicture.h"
#include "app/HeadlessRunner.h"
#include "app/NetSetup.h"
#include "app/OutputGuard.h"
#include "app/OperationList.h"
#include "app/Report.h"
#include "app/RideTrace.h"
#include "app/Script.h"
#include "app/WindowRunner.h"
#include "content/AdsUi.h"
#include "content/BikeTuning.h"
#include "content/Scenes.h"
#include "backends/ads/LocalAdNetwork.h"
#include "backends/ads/LocalAnalytics.h"
#include "backends/ads/NetworkReachability.h"
#include "backends/files/DataFolder.h"
#include "backends/window/DesktopApplication.h"
#ifdef __EMSCRIPTEN__
#include "backends/store/WebPreferenceStore.h"
#else
#include "backends/store/SqlitePreferenceStore.h"
#endif
#include "backends/audio/Synthesis.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "backends/render/FrustumVisibility.h"
#include "engine/physics/NavMesh.h"
#include "engine/services/GameData.h"
#include "settings/GameSettings.h"
#include "engine/services/PreferenceStore.h"
#include "engine/scene/Runtime.h"

namespace {

using lk::app::CommandLineOptions;

std::uint64_t ClockSeed() {
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now;
}

// Services and the first scene. An exit code (message on stderr) when the run cannot start.
std::optional<int> SetUp(lk::Runtime& rt, const CommandLineOptions& o) {
  lk::Log& log = rt.GetLog();

  // Without a usable data folder the game still runs; progress then lasts only this run.
  const std::filesystem::path dataFolder = lk::ResolveDataFolder(o.dataDir);
  std::string error;
  if (dataFolder.empty()) {
    log.Error("No data folder (no home folder and no --data-dir): progress is kept only until exit");
  } else if (!lk::EnsureFolder(dataFolder, error)) {
    // A folder asked for by name that cannot be one is a mistake to fix now, not after a ride
    // whose progress is then lost.
    if (o.dataDir) {
      std::cerr << "larkspan: --data-dir " << o.dataDir->string() << ": " << error << "\n";
      return lk::app::kUsageExitCode;
    }
    log.Error("Cannot use data folder " + dataFolder.string() + ": " + error + "; progress is kept only until exit");
  } else {
    bool inUse = false;
#ifdef __EMSCRIPTEN__
    // The page's data folder lives on IndexedDB; its store is a JSON file there.
    rt.SetPreferences(lk::WebPreferenceStore::Open(dataFolder / "prefs.json", log));
#else
    rt.SetPreferences(lk::SqlitePreferenceStore::Open(lk::PreferenceFile(dataFolder), log, &inUse));
#endif
    // Progress earned here could never be saved; the other game keeps the folder.
    if (inUse) {
      std::cerr << "larkspan: another running game uses the data folder " << dataFolder.string()
                << "; close it first, or choose another folder with --data-dir\n";
      return 1;
    }
  }
  if (o.resetSettings) {
    lk::GameSettings::Reset(rt.Prefs());
    log.Info("Settings restored to their defaults");
  }

  std::unique_ptr<lk::Application> app;
  if (o.headless)
    app = std::make_unique<lk::HeadlessApplication>(log, dataFolder);
  else
    app = std::make_unique<lk::DesktopApplication>(log, dataFolder);
  // Headless runs do not depend on the machine's network, so they replay the same way anywhere.
  using Reach = lk::ReachabilityApplication::Mode;
  const Reach reach = o.offline ? Reach::Never : o.headless ? Reach::Always : Reach::Machine;
  rt.SetApplication(std::make_unique<lk::ReachabilityApplication>(std::move(app), reach));

  const std::uint64_t seed = o.seed ? *o.seed : ClockSeed();
  rt.GetRandom().Seed(seed);
  log.Info("Random seed " + std::to_string(seed));

  if (rt.GameDataFolder().empty())
    log.Error("No game data folder (looked for data/ next to the program, the installed share folder and the "
              "source tree): built-in tuning used");
  else
    log.Info("Game data from " + rt.GameDataFolder().string());

  // Every clip is made now, so no frame of a ride waits for one.
  lk::audio::PrepareSynthesisedClips();
  // The banner cache lives apart from the player's progress: no clean-up can reach it.
  const std::filesystem::path cacheRoot = lk::ResolveCacheFolder();
  lk::app::InstallNetServices(rt, cacheRoot.empty() ? cacheRoot : cacheRoot / "banners", o.promoFeed);

  // The traffic's statistics feed only the report (and what a trace is read beside): sampled
  // every frame only when one is asked for, in every ride's scene from its first frame.
  content::RegisterScenes(rt, {.adsDebugPanel = o.adsDebug, .trafficStats = o.report.has_value() || o.trace.has_value()});
  if (!rt.HasScene(o.scene)) {
    std::cerr << "larkspan: no scene named \"" << o.scene << "\"\n";
    return lk::app::kUsageExitCode;
  }
  if (!rt.LoadSceneNow(o.scene)) return lk::app::kUsageExitCode;
  return std::nullopt;
}

int Finish(lk::Runtime& rt, const CommandLineOptions& o, const lk::app::RideMonitor* monitor) {
  // The game's exit: what the player earned is in the file before the report says so (the run's
  // frames are over, so waiting for the disk here costs no frame).
#ifdef __EMSCRIPTEN__
  using FileStore = lk::WebPreferenceStore;
#else
  using FileStore = lk::SqlitePreferenceStore;
#endif
  if (auto* store = dynamic_cast<FileStore*>(&rt.Prefs()); store && !store->Flush())
    rt.GetLog().Error("Preference store: not every change of this run is saved in " + store->File().string() +
                      "; they were kept in memory until exit");
  if (!o.report) return 0;
  std::string error;
  if (!lk::app::WriteReport(lk::app::BuildReport(rt, monitor), *o.report, error)) {
    std::cerr << "larkspan: report not written: " << error << "\n";
    return 1;
  }
  return 0;
}

// What watches the run (always: the report's sampled figures) and what rides it (--autopilot).
struct RunInstruments {
  std::optional<lk::app::RideMonitor> monitor;
  std::optional<lk::app::Autopilot> pilot;
};

// Opens the trace; false (message on stderr) when it cannot be written.
bool SetUpInstruments(lk::Runtime& rt, const CommandLineOptions& o, RunInstruments& in) {
  in.monitor.emplace(rt, o.traceInterval);
  if (o.trace) {
    std::string error;
    if (!in.monitor->OpenTrace(*o.trace, error)) {
      std::cerr << "larkspan: --trace: " << error << "\n";
      return false;
    }
  }
  if (o.autopilot) {
    std::optional<lk::Ticks> end;
    if (o.seconds) end = lk::SecondsToTicks(*o.seconds);
    in.pilot.emplace(rt, o.seed ? *o.seed : static_cast<std::uint64_t>(rt.GetRandom().Range(0, 1 << 30)), end);
  }
  return true;
}

void FinishInstruments(lk::Runtime& rt, RunInstruments& in) {
  if (in.pilot) rt.GetLog().Info(in.pilot->Summary());
}

int RunHeadlessGame(lk::Runtime& rt, const CommandLineOptions& o, std::optional<lk::app::ScriptPlayer>& script) {
  RunInstruments in;
  if (!SetUpInstruments(rt, o, in)) return lk::app::kUsageExitCode;
  if (!o.seconds) std::cerr << "larkspan: no --seconds given: running until the game quits (Ctrl+C ends the run)\n";
  if (o.debugLayer) std::cerr << "larkspan: --debug-layer needs a window; nothing is drawn in a headless run\n";
  lk::app::InstallStopSignals();
  // No picture, but the camera still decides what is visible: props wake and sleep by it.
  rt.Install(std::make_unique<lk::FrustumVisibility>(rt));
  lk::app::FrameHooks hooks;
  if (in.pilot) hooks.before = [&in] { in.pilot->BeforeFrame(); };
  hooks.after = [&in] { in.monitor->AfterFrame(); };
  lk::app::RunHeadless(rt, script ? &*script : nullptr, {o.seconds, o.frameTime}, hooks);
  FinishInstruments(rt, in);
  bool pictureFailed = false;
  if (o.screenshot) {
    // The last frame, drawn off screen (the run drew nothing before).
    lk::app::HeadlessPicture picture(rt);
    std::string error;
    if (picture.Take(*o.screenshot, error)) {
      rt.GetLog().Info("Screenshot saved to " + o.screenshot->string());
    } else {
      std::cerr << "larkspan: screenshot not written: " << error << "\n";
      pictureFailed = true;
    }
  }
  const int finished = Finish(rt, o, in.monitor ? &*in.monitor : nullptr);
  return finished != 0 ? finished : pictureFailed ? 1 : 0;
}

lk::LocalAdNetwork* adNetwork = nullptr;

int RunWindowedGame(lk::Runtime& rt, const CommandLineOptions& o, std::optional<lk::app::ScriptPlayer>& script) {
  // The player's display settings, unless the command line chose for this run.
  const lk::GameSettings s = lk::GameSettings::Load(rt.Prefs());
  lk::app::WindowRunOptions w;
  w.ads = adNetwork;
  w.seconds = o.seconds;
  if (o.frameTimeGiven) w.frameTime = o.frameTime;
  w.waitFor = o.waitFor;
  w.screenshot = o.screenshot;
  w.width = o.sizeGiven ? o.width : s.windowWidth;
  w.height = o.sizeGiven ? o.height : s.windowHeight;
  w.fullscreen = o.fullscreenGiven ? o.fullscreen : s.fullscreen;
  w.vsync = o.vsyncGiven ? o.vsync : s.vsync;
  w.msaa = o.msaaGiven ? o.msaa : s.msaa;
  RunInstruments in;
  if (!SetUpInstruments(rt, o, in)) return lk::app::kUsageExitCode;
  // Without --autopilot the pilot waits on the main menu for a player who does not come.
  std::optional<lk::app::DemoMode> demo;
  if (in.pilot) {
    w.beforeFrame = [&in] { in.pilot->BeforeFrame(); };
  } else {
    demo.emplace(rt, o.seed ? *o.seed : static_cast<std::uint64_t>(rt.GetRandom().Range(0, 1 << 30)));
    w.beforeFrame = [&demo] { demo->BeforeFrame(); };
    w.onPlayerPress = [&demo] { return demo->OnPlayerPress(); };
  }
  w.afterFrame = [&in] { in.monitor->AfterFrame(); };
  w.debugLayer = o.debugLayer;
  const lk::app::WindowRunResult r = lk::app::RunWindowed(rt, script ? &*script : nullptr, w);
  FinishInstruments(rt, in);
  if (r.end == lk::app::WindowRunResult::End::NoWindow) {
    std::cerr << "larkspan: cannot open a window: " << r.error
              << "\nlarkspan: run with --headless to play without a display\n";
    return 1;
  }
  const int code = Finish(rt, o, in.monitor ? &*in.monitor : nullptr);
  if (!r.error.empty()) {
    std::cerr << "larkspan: " << r.error << "\n";
    return 1;
  }
  return code;
}

// A script path that names no file here may name one of the game's own scripts, e.g. "demo-ride.txt"
// for data/scripts/demo-ride.txt.
std::filesystem::path ScriptPath(const std::filesystem::path& given) {
  std::error_code ec;
  // Before any runtime: the program's own folder.
  const std::filesystem::path data = lk::InstalledGameDataFolder();
  if (given.is_absolute() || std::filesystem::exists(given, ec) || data.empty()) return given;
  const std::filesystem::path shipped = data / "scripts" / given;
  return std::filesystem::is_regular_file(shipped, ec) ? shipped : given;
}

// An output that would replace the script, the player's data or the game's own files refuses
// the run before it starts: a report over prefs.db would reset all progress at the next start.
bool OutputsAreSafe(const CommandLineOptions& o, const std::filesystem::path& script) {
  const std::vector<lk::app::KeptPath> kept = {
      {script, "the script"},
      {lk::ResolveDataFolder(o.dataDir), "the player's data folder", true},
      {lk::InstalledGameDataFolder(), "the game's data folder", true},
  };
  auto safe = [&](const char* option, const std::filesystem::path& output) {
    const std::string refusal = lk::app::OutputRefusal(output, kept);
    if (!refusal.empty())
      std::cerr << "larkspan: " << option << " " << output.string() << ": refused, " << refusal
                << "; choose a file elsewhere\n";
    return refusal.empty();
  };
  const bool report = !o.report || *o.report == "-" || safe("--report", *o.report);
  const bool trace = !o.trace || safe("--trace", *o.trace);
  return (!o.screenshot || safe("--screenshot", *o.screenshot)) && report && trace;
}

int Run(const CommandLineOptions& o) {
  // A bad script or output refuses the run before anything touches the player's data.
  const std::filesystem::path scriptFile = o.script ? ScriptPath(*o.script) : std::filesystem::path();
  if (!OutputsAreSafe(o, scriptFile)) return lk::app::kUsageExitCode;
  // The bikes come from their data file alone: without a usable one there is nothing to ride, so
  // the run stops here, before the player's data is opened.
  if (const content::BikeTuningTable& bikes = content::LoadedBikeTuning(); !bikes.ok) {
    for (const std::string& e : bikes.errors) std::cerr << "larkspan: " << e << "\n";
    std::cerr << "larkspan: cannot start without the bikes' tuning; the player's progress is left as it is\n";
    return 1;
  }
  std::optional<lk::app::ScriptPlayer> script;
  if (o.script) {
    lk::app::ScriptLoad load = lk::app::LoadScript(scriptFile);
    if (!load.errors.empty()) {
      for (const std::string& e : load.errors) std::cerr << e << "\n";
      return lk::app::kUsageExitCode;
    }
    script.emplace(std::move(load.script));
  }
  // A trace that cannot be written refuses the run now, as a bad script does, not after the
  // player's data has been opened.
  if (o.trace) {
    errno = 0;
    if (std::FILE* f = std::fopen(o.trace->c_str(), "wb")) {
      std::fclose(f);
    } else {
      std::cerr << "larkspan: --trace: cannot open " << o.trace->string() << " (" << std::strerror(errno) << ")\n";
      return lk::app::kUsageExitCode;
    }
  }
  // The window shows the menu while a navigation mesh missing from the cache is baked; headless
  // runs wait for it, so that they replay alike with a cold cache or a warm one.
  lk::SetNavMeshBakeInBackground(!o.headless);
  lk::Runtime rt;
  // Warnings and errors are the player's business even without --verbose.
  rt.GetLog().SetEchoFrom(o.verbose ? lk::LogLevel::Info : lk::LogLevel::Warning);
  rt.Install(std::make_unique<lk::BulletPhysicsWorld>(rt)).Attach();
  if (const std::optional<int> refused = SetUp(rt, o)) return *refused;
  // The advertising and analytics services, hooked in before the first frame starts the scene.
  // They live on this frame, not in the runtime: the advert overlay's widgets must go before the
  // runtime's scenes do.
  lk::AdNetworkConfig ads;
  lk::LoadAdNetworkConfig(content::AdsConfigFile(rt), ads, rt.GetLog());
  if (o.adsFill) ads.fill = *o.adsFill;
  if (o.adsLatency) ads.latencyMin = ads.latencyMax = *o.adsLatency;
  if (o.adsShowFailure) ads.showFailure = *o.adsShowFailure;
  ads.autoClose = o.headless;
  ads.paintPictures = !o.headless;
  ads.seed = o.seed ? *o.seed : ClockSeed();
  lk::LocalAdNetwork network(rt, std::move(ads));
  network.Attach();
  const std::filesystem::path data = rt.App().DataFolder();
  lk::LocalAnalytics analytics(rt, data.empty() ? std::filesystem::path() : data / "analytics.jsonl");
  analytics.Attach();
  adNetwork = &network;
  const int code = o.headless ? RunHeadlessGame(rt, o, script) : RunWindowedGame(rt, o, script);
  adNetwork = nullptr;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) would otherwise end the game at the first write past it, with
  // no line and the progress still queued; ignored, that write fails with EFBIG ("File too
  // large") and is handled as any other failed write: logged, kept in memory, retried.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    const lk::app::CommandLineResult cl = lk::app::ParseCommandLine(argc, argv);
    switch (cl.action) {
      case lk::app::CommandLineResult::Action::Help: std::cout << lk::app::HelpText(); return 0;
      case lk::app::CommandLineResult::Action::Version: std::cout << lk::app::VersionText() << "\n"; return 0;
      case lk::app::CommandLineResult::Action::ListOperations: std::cout << lk::app::OperationListText(); return 0;
      case lk::app::CommandLineResult::Action::Error:
        std::cerr << "larkspan: " << cl.error << "\n";
        return lk::app::kUsageExitCode;
      case lk::app::CommandLineResult::Action::Run: break;
    }
    return Run(cl.options);
  } catch (const std::exception& e) {
    std::cerr << "larkspan: fatal error: " << e.what() << "\n";
    return 1;
  }
}
