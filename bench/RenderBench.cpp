// Frame time of the windowed game on whatever GL the display offers (Mesa's software renderer
// under Xvfb: `scripts/bench --benchmark_filter=Render`, which keeps one virtual display for the
// run), at 1280x720: the main menu, the garage with a locked bike, a ride standing at the start
// and one riding up the city's avenue.
//
// A case does what the windowed game does per frame: poll the window's events, run the game's
// frame (its Render hook draws the 3D picture and the UI) and swap, with no wait of its own, so
// the rasteriser of a software GL overlaps the next frame's work as it does in the game. The game
// is set up as `larkspan --offline` sets itself up (physics, the cross-promotion's services with
// the bundled banner feed, the advert network with nothing reachable, analytics), and the consent
// question is answered first, as for every player after the first start.
//
// Arguments: samples per pixel (0: what the game picks by default on this GL; every case draws at
// the game's default quality tier for this GL) and the raster
// threads of Mesa's software renderer (LP_NUM_THREADS; other GLs ignore it). The driver reads that
// once per process, so a run covers one thread count: the one in the environment, else that of
// the first case; cases of another count are skipped (scripts/bench runs one process per count). Counters: fps, the main thread's own CPU per frame (mainMs: the game, the UI, and
// the GL driver's work on the calling thread), samples the window got, the width the 3D picture
// is drawn at (SceneWidth: the fast tier's is smaller than the window's), draw calls, meshes drawn,
// triangles, sprites and meshes culled per frame, UI quads. Without a display the cases are
// skipped with a message. With LK_BENCH_SHOTS=DIR each case writes the picture of its first timed
// frame to DIR/<case>.png (the way there runs on fixed steps and a fixed seed, so two builds
// draw the same scene and their pictures can be compared).
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <functional>
#include <string>

#include "app/NetSetup.h"
#include "app/SystemScope.h"
#include "backends/ads/LocalAdNetwork.h"
#include "backends/ads/LocalAnalytics.h"
#include "backends/ads/NetworkReachability.h"
#include "backends/input/InputMapper.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "content/AdsUi.h"
#include "backends/render/GlRenderer.h"
#include "backends/ui/UiSystem.h"
#include "backends/window/Window.h"
#include "content/Scenes.h"
#include "settings/GameSettings.h"
#include "engine/scene/Runtime.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The keys a case holds, mapped onto the game's axes as the window's keyboard is.
lk::InputMapper& Keyboard() {
  static lk::InputMapper keyboard;
  return keyboard;
}

// Runs the game for `seconds` on 20 ms frames without drawing.
void Run(lk::Runtime& rt, double seconds) {
  for (double t = 0; t < seconds; t += 0.02) {
    Keyboard().Update(rt.GetInput(), 0.02f);
    rt.Frame(0.02);
  }
}

void Call(lk::Runtime& rt, const char* target, const char* op, double then) {
  if (lk::Behaviour* b = rt.FindBehaviour(target)) b->Call(op);
  Run(rt, then);
}

// A scratch data folder for one case (analytics, the banner cache), removed after it.
struct ScratchFolder {
  ScratchFolder() {
    char name[] = "/tmp/lk-render-bench-XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// The raster thread count of this process: the environment's, or set by the first case.
int ProcessThreads(int wanted) {
  static const int threads = [wanted] {
    if (const char* env = std::getenv("LP_NUM_THREADS"); env && std::atoi(env) > 0) return std::atoi(env);
    setenv("LP_NUM_THREADS", std::to_string(wanted).c_str(), 1);
    return wanted;
  }();
  return threads;
}

void RenderCase(benchmark::State& state, const char* name, const std::function<void(lk::Runtime&)>& drive) {
  const auto samples = static_cast<int>(state.range(0));
  const auto threads = static_cast<int>(state.range(1));
  if (ProcessThreads(threads) != threads) {
    state.SkipWithError(("this process draws with LP_NUM_THREADS=" + std::to_string(ProcessThreads(threads)) +
                         "; run the case with LP_NUM_THREADS=" + std::to_string(threads))
                            .c_str());
    return;
  }
  lk::Window window;
  lk::WindowDesc desc;
  desc.title = "Larkspan benchmark";
  desc.vsync = false;
  const lk::GameSettings defaults;
  desc.samples = samples == 0 ? defaults.msaa : samples;
  std::string error;
  if (!window.Open(desc, error)) {
    state.SkipWithError(("no window (" + error + "); run through scripts/bench, which starts a virtual display").c_str());
    return;
  }
  const ScratchFolder scratch;
  const std::filesystem::path& folder = scratch.path;
  Keyboard().SetKey("Up", false);
  lk::Runtime rt;
  rt.GetLog().SetEcho(false);
  rt.GetRandom().Seed(1);
  rt.Install(std::make_unique<lk::BulletPhysicsWorld>(rt)).Attach();
  rt.SetApplication(std::make_unique<lk::ReachabilityApplication>(
      std::make_unique<lk::HeadlessApplication>(rt.GetLog(), folder), lk::ReachabilityApplication::Mode::Never));
  lk::app::InstallNetServices(rt, folder.empty() ? folder : folder / "banners", "");
  content::RegisterScenes(rt);
  rt.LoadSceneNow(content::kFirstScene);
  lk::AdNetworkConfig ads;
  lk::LoadAdNetworkConfig(content::AdsConfigFile(rt), ads, rt.GetLog());
  ads.seed = 1;
  lk::LocalAdNetwork network(rt, std::move(ads));
  network.Attach();
  lk::LocalAnalytics analytics(rt, folder.empty() ? folder : folder / "analytics.jsonl");
  analytics.Attach();
  // The way there runs without drawing; only the frames measured are drawn.
  Call(rt, "AdsPersonlize", "Continue", 0.2);
  if (drive) drive(rt);

  lk::GlRenderer renderer(rt);
  if (!renderer.Init(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  renderer.SetQuality(lk::ResolveQuality(defaults.quality, window.Software()));
  lk::UiSystem ui(rt);
  renderer.AddOverlay([&ui](int w, int h) {
    ui.SetScreenSize(w, h);
    return &ui.Build();
  });
  renderer.SetViewport(window.PixelWidth(), window.PixelHeight());
  lk::app::SystemScope hooked(rt, renderer);
  auto frame = [&] {
    window.PollEvents({});
    Keyboard().Update(rt.GetInput(), static_cast<float>(kFrame));
    rt.Frame(kFrame);
    window.Swap();
  };
  for (int i = 0; i < 5; ++i) frame();  // uploads and shader warm-up
  if (const char* dir = std::getenv("LK_BENCH_SHOTS")) {
    rt.Frame(kFrame);
    lk::ImageRgba picture;
    const std::string file = std::string(dir) + "/" + name + "-samples" + std::to_string(samples) + ".png";
    if (!renderer.Capture(picture, error) || !lk::WritePng(file, picture, error))
      state.SkipWithError(("picture not written: " + error).c_str());
    window.Swap();
  }

  double calls = 0, meshes = 0, triangles = 0, sprites = 0, tested = 0, quads = 0;
  const double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), all0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    frame();
    const lk::RenderStats& s = renderer.Stats();
    calls += s.drawCalls;
    meshes += s.meshes;
    triangles += s.triangles;
    sprites += s.sprites;
    tested += s.tested;
    quads += static_cast<double>(ui.DrawList().quads.size());
  }
  renderer.Finish();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0, all = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - all0;
  const auto n = static_cast<double>(state.iterations());
  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["fps"] = n / wall;
  state.counters["mainMs"] = cpu * 1000.0 / n;
  state.counters["cpuMs"] = all * 1000.0 / n;
  state.counters["samples"] = window.Samples();
  state.counters["sceneWidth"] = renderer.SceneWidth();  // the 3D picture's width (the fast tier's is smaller)
  state.counters["drawCalls"] = benchmark::Counter(calls, avg);
  state.counters["meshes"] = benchmark::Counter(meshes, avg);
  state.counters["triangles"] = benchmark::Counter(triangles, avg);
  state.counters["sprites"] = benchmark::Counter(sprites, avg);
  state.counters["culled"] = benchmark::Counter(tested - meshes, avg);
  state.counters["uiQuads"] = benchmark::Counter(quads, avg);
  state.SetLabel(window.Describe());
}

void BM_RenderMainMenu(benchmark::State& state) { RenderCase(state, "MainMenu", {}); }

void BM_RenderGarage(benchmark::State& state) {
  RenderCase(state, "Garage", [](lk::Runtime& rt) {
    Call(rt, "GameManager", "CallGarage", 0.5);
    Call(rt, "GameManager", "Next", 2.0);  // a locked bike: the lock panel shows
  });
}

void BM_RenderRide(benchmark::State& state) {
  RenderCase(state, "Ride", [](lk::Runtime& rt) {
    Call(rt, "GameManager", "CallGarage", 0.5);
    Call(rt, "GameManager", "Play", 4.0);  // loading, then the HUD and traffic
  });
}

// Riding up the city's central avenue under the chase camera: the batched blocks, the traffic and
// the HUD, with the bike moving so the visible set keeps changing.
void BM_RenderCityRide(benchmark::State& state) {
  RenderCase(state, "CityRide", [](lk::Runtime& rt) {
    Call(rt, "GameManager", "CallGarage", 0.5);
    Call(rt, "GameManager", "Play", 3.0);
    Keyboard().SetKey("Up", true);  // full throttle, held as a player holds the key
    Run(rt, 3.0);
  });
}

// {samples, threads}: the game's default and one sample at 1, 2 and 4 raster threads, and four
// samples (the old default) at 2.
void ThreadsAndSamples(benchmark::internal::Benchmark* b) {
  for (int samples : {0, 1})
    for (int threads : {1, 2, 4}) b->Args({samples, threads});
  b->Args({4, 2});
  b->ArgNames({"samples", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.5);
}

void DefaultAndOneSample(benchmark::internal::Benchmark* b) {
  b->Args({0, 2})->Args({1, 2})->ArgNames({"samples", "threads"});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

BENCHMARK(BM_RenderMainMenu)->Apply(ThreadsAndSamples);
BENCHMARK(BM_RenderGarage)->Apply(DefaultAndOneSample);
BENCHMARK(BM_RenderRide)->Apply(DefaultAndOneSample);
BENCHMARK(BM_RenderCityRide)->Apply(ThreadsAndSamples);

}  // namespace
