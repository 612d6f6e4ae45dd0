// The whole headless frame of the game's ride, as `larkspan --headless` runs it: the game scene
// with the Bullet world and the visibility pass installed, the test ride's script fed in before
// each frame through the keyboard mapping, then the runtime's frame (every hook, the physics
// steps, scheduled calls, sequences, visibility, destroys).
//
// BM_HeadlessRideFrame / BM_HeadlessCityRideFrame: one steady frame of the ride under full
// throttle, on the test ground and in the city. BM_HeadlessRideFrameNoCars is the test ground
// with its traffic left unfilled: the same work as the ride before it carried real cars, so it
// compares like with like against older builds.
// The slowest frames of a ride (Play, pickups) are timed by BM_RideWorstFrame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/Script.h"
#include "content/Scenes.h"
#include "backends/input/InputMapper.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "backends/render/FrustumVisibility.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"

namespace {

constexpr double kFrame = 0.02;

struct HeadlessRide {
  explicit HeadlessRide(const char* scene, bool cars = true, int traffic = -1) {
    rt.GetLog().SetEcho(false);
    if (traffic >= 0) rt.Prefs().SetInt("settings.traffic.density", traffic);
    rt.Install(std::make_unique<lk::BulletPhysicsWorld>(rt)).Attach();
    visibility = &rt.Install(std::make_unique<lk::FrustumVisibility>(rt));
    rt.GetRandom().Seed(3);
    // As the game runs without --report or --trace.
    content::RegisterScenes(rt, {.trafficStats = false});
    rt.LoadSceneNow(scene);
    if (!cars)
      if (GameManager* gm = GameManager::Instance.Get()) gm->trafficFillAttemptLimit = 0;
    lk::app::ScriptLoad load = lk::app::LoadScript(LARKSPAN_SOURCE_DIR "/data/scripts/test-ride.txt");
    script.emplace(std::move(load.script));
    script->SetKeyRoute([this](std::string_view key, bool held) { keyboard.SetKey(key, held); });
  }
  void Frame() {
    script->RunDue(rt, rt.GetTime().RealTicks() + lk::SecondsToTicks(kFrame));
    keyboard.Update(rt.GetInput(), static_cast<float>(kFrame));
    rt.Frame(kFrame);
  }
  void RunTo(double seconds) {
    while (rt.GetTime().RealTime() + 1e-9 < seconds) Frame();
  }

  lk::Runtime rt;
  lk::FrustumVisibility* visibility = nullptr;
  lk::InputMapper keyboard;
  std::optional<lk::app::ScriptPlayer> script;
};

// The straight lasts from the throttle at 4 s to the wall near 30 s: measure 6 s to 26 s.
void RideFrames(benchmark::State& state, const char* scene, bool cars = true, int traffic = -1) {
  auto ride = std::make_unique<HeadlessRide>(scene, cars, traffic);
  ride->RunTo(6.0);
  for (auto _ : state) {
    ride->Frame();
    if (ride->rt.GetTime().RealTime() >= 26.0) {
      state.PauseTiming();
      ride.reset();
      ride = std::make_unique<HeadlessRide>(scene, cars, traffic);
      ride->RunTo(6.0);
      state.ResumeTiming();
    }
  }
  // What the visibility pass had to test and what it passed, in the last frame measured.
  state.counters["tested"] = static_cast<double>(ride->visibility->Tested());
  state.counters["visible"] = static_cast<double>(ride->visibility->Visible().size());
  state.counters["skipped"] = static_cast<double>(ride->visibility->SkippedByGroup());
}

// On the test ground (the ride the frame was first measured on, now with its verge traffic).
void BM_HeadlessRideFrame(benchmark::State& state) { RideFrames(state, "TestGround"); }
BENCHMARK(BM_HeadlessRideFrame)->Unit(benchmark::kMicrosecond);

void BM_HeadlessRideFrameNoCars(benchmark::State& state) { RideFrames(state, "TestGround", false); }
BENCHMARK(BM_HeadlessRideFrameNoCars)->Unit(benchmark::kMicrosecond);

// The same script in the city, with its 30 cars on the real network.
void BM_HeadlessCityRideFrame(benchmark::State& state) { RideFrames(state, content::kFirstScene); }
BENCHMARK(BM_HeadlessCityRideFrame)->Unit(benchmark::kMicrosecond);

// The city at each Traffic setting: 0 Light (30 cars, the default), 1 Normal (45), 2 Busy (60).
void BM_HeadlessCityRideFrameTraffic(benchmark::State& state) {
  RideFrames(state, content::kFirstScene, true, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_HeadlessCityRideFrameTraffic)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
}  // namespace
