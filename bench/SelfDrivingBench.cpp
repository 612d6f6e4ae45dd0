// The city ride's frame with 30 cars on their lanes, against the same with five of them knocked
// off and driving themselves back (route planning over the navigation mesh, wheel physics,
// obstacle casts). Each iteration is one 20 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "content/Scenes.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "backends/render/FrustumVisibility.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficData.h"
#include "traffic/TrafficLaneManager.h"

namespace {

struct CityRide {
  explicit CityRide(int selfDriving) {
    rt.GetLog().SetEcho(false);
    rt.Install(std::make_unique<lk::BulletPhysicsWorld>(rt)).Attach();
    rt.Install(std::make_unique<lk::FrustumVisibility>(rt));
    rt.GetRandom().Seed(5);
    content::RegisterScenes(rt);
    rt.LoadSceneNow("Simple");
    GameManager& gm = *GameManager::Instance;
    gm.CallGarage();
    gm.Play();
    rt.RunFor(3.0);
    // The cars nearest the bike leave their lanes, as after a pile-up.
    std::vector<VehicleTrafficData*> cars;
    for (VehicleTrafficData& c : TrafficLaneManager::Instance->GetCarData())
      if (c.VehicleObj && c.CarHandler) cars.push_back(&c);
    const lk::Vector3 bike = gm.Player->transform.Position();
    std::sort(cars.begin(), cars.end(), [&](auto* a, auto* b) {
      return lk::Vector3::Distance(a->VehicleObj->transform.Position(), bike) <
             lk::Vector3::Distance(b->VehicleObj->transform.Position(), bike);
    });
    for (int i = 0; i < selfDriving && i < static_cast<int>(cars.size()); ++i) cars[static_cast<std::size_t>(i)]->CarHandler->DebugBringOffRoad();
    rt.RunFor(2.5);  // past the first route's 2 s delay
  }
  lk::Runtime rt;
};

void BM_CityFrameCarsOnLanes(benchmark::State& state) {
  CityRide ride(0);
  for (auto _ : state) ride.rt.Frame(0.02);
}
BENCHMARK(BM_CityFrameCarsOnLanes)->Unit(benchmark::kMicrosecond);

void BM_CityFrameFiveCarsSelfDriving(benchmark::State& state) {
  CityRide ride(5);
  int off = 0;
  for (VehicleTrafficData& c : TrafficLaneManager::Instance->GetCarData()) off += c.IsOnRoad ? 0 : 1;
  for (auto _ : state) ride.rt.Frame(0.02);
  state.counters["offLaneAtStart"] = off;
}
BENCHMARK(BM_CityFrameFiveCarsSelfDriving)->Unit(benchmark::kMicrosecond);

}  // namespace
