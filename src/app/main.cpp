// Entry of the game: reads the command line, builds the runtime and its services, and hands it
// to the runner of the kind of run asked for.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "app/CommandLine.h"
#include "app/HeadlessRunner.h"
#include "app/OperationList.h"
#include "app/Report.h"
#include "app/Script.h"
#include "app/SystemScope.h"
#include "app/WindowRunner.h"
#include "content/Scenes.h"
#include "engine/DataFolder.h"
#include "engine/DesktopApplication.h"
#include "engine/SqlitePreferenceStore.h"
#include "engine/physics/BulletPhysicsWorld.h"
#include "engine/render/FrustumVisibility.h"
#include "platform/GameData.h"
#include "platform/GameSettings.h"
#include "platform/PreferenceStore.h"
#include "platform/Runtime.h"

namespace {

using lk::app::CommandLineOptions;

std::uint64_t ClockSeed() {
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now;
}

// Services and the first scene. False (message on stderr) when the run cannot start.
bool SetUp(lk::Runtime& rt, const CommandLineOptions& o) {
  lk::Log& log = rt.GetLog();
  log.SetEcho(o.verbose);

  // Without a usable data folder the game still runs; progress then lasts only this run.
  const std::filesystem::path dataFolder = lk::ResolveDataFolder(o.dataDir);
  std::string error;
  if (dataFolder.empty()) {
    log.Error("No data folder (no home folder and no --data-dir): progress is kept only until exit");
  } else if (!lk::EnsureFolder(dataFolder, error)) {
    log.Error("Cannot use data folder " + dataFolder.string() + ": " + error + "; progress is kept only until exit");
  } else {
    rt.SetPreferences(lk::SqlitePreferenceStore::Open(lk::PreferenceFile(dataFolder), log));
  }
  if (o.resetSettings) {
    lk::GameSettings::Reset(rt.Prefs());
    log.Info("Settings restored to their defaults");
  }

  if (o.headless)
    rt.SetApplication(std::make_unique<lk::HeadlessApplication>(log, dataFolder));
  else
    rt.SetApplication(std::make_unique<lk::DesktopApplication>(log, dataFolder));

  const std::uint64_t seed = o.seed ? *o.seed : ClockSeed();
  rt.GetRandom().Seed(seed);
  log.Info("Random seed " + std::to_string(seed));

  if (lk::GameDataFolder().empty())
    log.Error("No game data folder (looked for data/ next to the program, the installed share folder and the "
              "source tree): built-in tuning used");
  else
    log.Info("Game data from " + lk::GameDataFolder().string());

  content::RegisterScenes(rt);
  if (!rt.HasScene(o.scene)) {
    std::cerr << "larkspan: no scene named \"" << o.scene << "\"\n";
    return false;
  }
  return rt.LoadSceneNow(o.scene);
}

int Finish(lk::Runtime& rt, const CommandLineOptions& o) {
  if (!o.report) return 0;
  std::string error;
  if (!lk::app::WriteReport(lk::app::BuildReport(rt), *o.report, error)) {
    std::cerr << "larkspan: report not written: " << error << "\n";
    return 1;
  }
  return 0;
}

int RunHeadlessGame(lk::Runtime& rt, const CommandLineOptions& o, std::optional<lk::app::ScriptPlayer>& script) {
  if (!o.seconds) std::cerr << "larkspan: no --seconds given: running until the game quits (Ctrl+C ends the run)\n";
  if (o.screenshot) std::cerr << "larkspan: --screenshot needs a window; no picture is taken in a headless run\n";
  lk::app::InstallStopSignals();
  // No picture, but the camera still decides what is visible: props wake and sleep by it.
  lk::FrustumVisibility visibility(rt);
  lk::app::SystemScope hooked(rt, visibility);
  lk::app::RunHeadless(rt, script ? &*script : nullptr, {o.seconds, o.frameTime});
  return Finish(rt, o);
}

int RunWindowedGame(lk::Runtime& rt, const CommandLineOptions& o, std::optional<lk::app::ScriptPlayer>& script) {
  // The player's display settings, unless the command line chose for this run.
  const lk::GameSettings s = lk::GameSettings::Load(rt.Prefs());
  lk::app::WindowRunOptions w;
  w.seconds = o.seconds;
  w.screenshot = o.screenshot;
  w.width = o.sizeGiven ? o.width : s.windowWidth;
  w.height = o.sizeGiven ? o.height : s.windowHeight;
  w.fullscreen = o.fullscreenGiven ? o.fullscreen : s.fullscreen;
  w.vsync = o.vsyncGiven ? o.vsync : s.vsync;
  w.msaa = o.msaaGiven ? o.msaa : s.msaa;
  const lk::app::WindowRunResult r = lk::app::RunWindowed(rt, script ? &*script : nullptr, w);
  if (r.end == lk::app::WindowRunResult::End::NoWindow) {
    std::cerr << "larkspan: cannot open a window: " << r.error
              << "\nlarkspan: run with --headless to play without a display\n";
    return 1;
  }
  const int code = Finish(rt, o);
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
  if (given.is_absolute() || std::filesystem::exists(given, ec) || lk::GameDataFolder().empty()) return given;
  const std::filesystem::path shipped = lk::GameDataFile("scripts") / given;
  return std::filesystem::is_regular_file(shipped, ec) ? shipped : given;
}

int Run(const CommandLineOptions& o) {
  // A bad script refuses the run before anything touches the player's data.
  std::optional<lk::app::ScriptPlayer> script;
  if (o.script) {
    lk::app::ScriptLoad load = lk::app::LoadScript(ScriptPath(*o.script));
    if (!load.errors.empty()) {
      for (const std::string& e : load.errors) std::cerr << e << "\n";
      return lk::app::kUsageExitCode;
    }
    script.emplace(std::move(load.script));
  }
  lk::Runtime rt;
  lk::BulletPhysicsWorld physics(rt);  // declared after rt: goes first and unhooks itself
  physics.Attach();
  if (!SetUp(rt, o)) return lk::app::kUsageExitCode;
  return o.headless ? RunHeadlessGame(rt, o, script) : RunWindowedGame(rt, o, script);
}

}  // namespace

int main(int argc, char** argv) {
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
