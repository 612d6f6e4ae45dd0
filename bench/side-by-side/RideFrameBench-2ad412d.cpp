// Side-by-side copy of the whole headless ride frame bench, written against this older API:
// the game scene with the Bullet world and the visibility pass, the test ride's script fed in
// before each frame through the keyboard mapping, then the runtime's frame. Measures 6 s to 26 s.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "app/Script.h"
#include "app/SystemScope.h"
#include "content/Scenes.h"
#include "engine/input/InputMapper.h"
#include "engine/physics/BulletPhysicsWorld.h"
#include "engine/render/FrustumVisibility.h"
#include "platform/Runtime.h"

namespace {

constexpr double kFrame = 0.02;

struct HeadlessRide {
  HeadlessRide() : physics(rt), visibility(rt) {
    rt.GetLog().SetEcho(false);
    physics.Attach();
    scope.emplace(rt, visibility);
    rt.GetRandom().Seed(3);
    content::RegisterScenes(rt);
    rt.LoadSceneNow(content::kFirstScene);
    lk::app::ScriptLoad load = lk::app::LoadScript(LARKSPAN_SOURCE_DIR "/data/scripts/test-ride.txt");
    script.emplace(std::move(load.script));
    script->SetKeyRoute([this](std::string_view key, bool held) { keyboard.SetKey(key, held); });
  }
  ~HeadlessRide() { scope.reset(); }
  void Frame() {
    script->RunDue(rt, rt.GetTime().RealTime() + kFrame);
    keyboard.Update(rt.GetInput(), static_cast<float>(kFrame));
    rt.Frame(kFrame);
  }
  void RunTo(double seconds) {
    while (rt.GetTime().RealTime() + 1e-9 < seconds) Frame();
  }

  lk::Runtime rt;
  lk::BulletPhysicsWorld physics;
  lk::FrustumVisibility visibility;
  std::optional<lk::app::SystemScope> scope;
  lk::InputMapper keyboard;
  std::optional<lk::app::ScriptPlayer> script;
};

void BM_HeadlessRideFrame(benchmark::State& state) {
  auto ride = std::make_unique<HeadlessRide>();
  ride->RunTo(6.0);
  for (auto _ : state) {
    ride->Frame();
    if (ride->rt.GetTime().RealTime() >= 26.0) {
      state.PauseTiming();
      ride.reset();
      ride = std::make_unique<HeadlessRide>();
      ride->RunTo(6.0);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_HeadlessRideFrame)->Unit(benchmark::kMicrosecond);
}  // namespace
