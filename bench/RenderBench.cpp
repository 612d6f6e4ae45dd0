// Frame time of the windowed game on whatever GL the display offers (Mesa's software renderer
// under Xvfb: `scripts/bench --benchmark_filter=Render`, which keeps one virtual display for the run),
// at 1280x720: the main menu, the garage with a locked bike, a ride standing at the start and one
// riding up the city's avenue. One iteration is a whole
// frame: the game's frame, the 3D picture, the UI, then glFinish, so the figure includes the
// rasteriser's work. The argument is the samples per pixel. Counters: draw calls, meshes drawn,
// triangles, sprites and meshes culled per frame. Without a display the cases are skipped with a message.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "app/SystemScope.h"
#include "content/Scenes.h"
#include "backends/render/GlRenderer.h"
#include "backends/ui/UiSystem.h"
#include "backends/window/Window.h"
#include "engine/scene/Runtime.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;

void RenderCase(benchmark::State& state, const std::function<void(lk::Runtime&)>& drive) {
  lk::Window window;
  lk::WindowDesc desc;
  desc.title = "Larkspan benchmark";
  desc.vsync = false;
  desc.samples = static_cast<int>(state.range(0));
  std::string error;
  if (!window.Open(desc, error)) {
    state.SkipWithError(("no window (" + error + "); run through scripts/bench, which starts a virtual display").c_str());
    return;
  }
  lk::Runtime rt;
  rt.GetLog().SetEcho(false);
  content::RegisterScenes(rt);
  rt.LoadSceneNow(content::kFirstScene);
  // The way there runs without drawing; only the frames measured are drawn.
  rt.RunFor(0.2, 0.02);
  if (drive) drive(rt);

  lk::GlRenderer renderer(rt);
  if (!renderer.Init(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  lk::UiSystem ui(rt);
  renderer.AddOverlay([&ui](int w, int h) {
    ui.SetScreenSize(w, h);
    return &ui.Build();
  });
  renderer.SetViewport(window.PixelWidth(), window.PixelHeight());
  lk::app::SystemScope hooked(rt, renderer);
  for (int i = 0; i < 5; ++i) rt.Frame(kFrame);  // uploads and shader warm-up

  double calls = 0, meshes = 0, triangles = 0, sprites = 0, tested = 0;
  for (auto _ : state) {
    rt.Frame(kFrame);
    renderer.Finish();
    window.Swap();
    const lk::RenderStats& s = renderer.Stats();
    calls += s.drawCalls;
    meshes += s.meshes;
    triangles += s.triangles;
    sprites += s.sprites;
    tested += s.tested;
  }
  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["drawCalls"] = benchmark::Counter(calls, avg);
  state.counters["meshes"] = benchmark::Counter(meshes, avg);
  state.counters["triangles"] = benchmark::Counter(triangles, avg);
  state.counters["sprites"] = benchmark::Counter(sprites, avg);
  state.counters["culled"] = benchmark::Counter(tested - meshes, avg);
  state.SetLabel(window.Describe());
}

void Call(lk::Runtime& rt, const char* op, double then) {
  if (lk::Behaviour* gm = rt.FindBehaviour("GameManager")) gm->Call(op);
  rt.RunFor(then, 0.02);
}

void BM_RenderMainMenu(benchmark::State& state) { RenderCase(state, {}); }

void BM_RenderGarage(benchmark::State& state) {
  RenderCase(state, [](lk::Runtime& rt) {
    Call(rt, "CallGarage", 0.5);
    Call(rt, "Next", 2.0);  // a locked bike: the lock panel shows
  });
}

void BM_RenderRide(benchmark::State& state) {
  RenderCase(state, [](lk::Runtime& rt) {
    Call(rt, "CallGarage", 0.5);
    Call(rt, "Play", 4.0);  // loading, then the HUD and traffic
  });
}

// Riding up the city's central avenue under the chase camera: the batched blocks, the traffic and
// the HUD, with the bike moving so the visible set keeps changing.
void BM_RenderCityRide(benchmark::State& state) {
  RenderCase(state, [](lk::Runtime& rt) {
    Call(rt, "CallGarage", 0.5);
    Call(rt, "Play", 3.0);
    if (lk::Behaviour* gm = rt.FindBehaviour("GameManager")) gm->Call("Accelration", 1.0f);
    rt.RunFor(3.0, 0.02);
  });
}

BENCHMARK(BM_RenderMainMenu)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RenderGarage)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RenderRide)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RenderCityRide)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
