// Start-up of the game's first scene (the city behind the main menu): the scene build alone, and
// the build with the first frame after it (the frame that makes the physics world's shapes and
// shows the menu). The first-frame cases run with a warm navigation-mesh cache and with a cold
// one, the latter as the windowed game does it (the bake in the background).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "backends/nav/RecastNavMesh.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "backends/render/FrustumVisibility.h"
#include "content/Scenes.h"
#include "engine/physics/NavMesh.h"
#include "engine/scene/Runtime.h"

namespace {

std::unique_ptr<lk::Runtime> NewRuntime() {
  auto rt = std::make_unique<lk::Runtime>();
  rt->GetLog().SetEcho(false);
  rt->Install(std::make_unique<lk::BulletPhysicsWorld>(*rt)).Attach();
  rt->Install(std::make_unique<lk::FrustumVisibility>(*rt));
  rt->GetRandom().Seed(3);
  content::RegisterScenes(*rt);
  return rt;
}

// The installed baker's cache is warmed by one build before the timing starts.
void CityLoad(benchmark::State& state, bool firstFrame) {
  NewRuntime()->LoadSceneNow(content::kFirstScene);
  for (auto _ : state) {
    state.PauseTiming();
    auto rt = NewRuntime();
    state.ResumeTiming();
    rt->LoadSceneNow(content::kFirstScene);
    if (firstFrame) rt->Frame(0.02);
    state.PauseTiming();
    rt.reset();
    state.ResumeTiming();
  }
}

void BM_CitySceneLoad(benchmark::State& state) { CityLoad(state, false); }
BENCHMARK(BM_CitySceneLoad)->Unit(benchmark::kMillisecond);

void BM_CityFirstFrameWarmCache(benchmark::State& state) { CityLoad(state, true); }
BENCHMARK(BM_CityFirstFrameWarmCache)->Unit(benchmark::kMillisecond);

// An empty cache folder for every build; the bake goes to the background as in the window. The
// time until the bake is done (the runtime's end waits for it) is not counted.
void BM_CityFirstFrameColdCache(benchmark::State& state) {
  std::random_device rd;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("larkspan-loadbench-" + std::to_string(rd()));
  lk::RecastNavMeshBaker cold(folder);
  lk::NavMeshBaker* installed = lk::SetNavMeshBaker(&cold);
  const bool background = lk::NavMeshBakeInBackground();
  lk::SetNavMeshBakeInBackground(true);
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    auto rt = NewRuntime();
    state.ResumeTiming();
    rt->LoadSceneNow(content::kFirstScene);
    rt->Frame(0.02);
    state.PauseTiming();
    rt.reset();
    state.ResumeTiming();
  }
  lk::SetNavMeshBakeInBackground(background);
  lk::SetNavMeshBaker(installed);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_CityFirstFrameColdCache)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
