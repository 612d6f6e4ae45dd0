// The traffic lane logic on square grids of 200 m blocks with two lanes each way (the grids of the
// reference microsimulator's runs): one frame of the manager's work at the game's 0.02 s step,
// over a Bullet world with a flat road so ground rays cost what they cost in the game.
//
// Cases: cars / grid, with one monitored object at the centre (the game: most cars far) or one at
// every junction (every car in bands 0 to 2: on the curve, aligned, with ground rays). Counter
// vehicle_updates_per_ms is cars x steps per millisecond of the timed loop.
//
// TrafficFarBound is the bound the far path's ns per car are set against: a tight loop over lanes
// of 32-byte lane entries (8 cars a lane), each touching a 64-byte car record at a shuffled index,
// doing the far-car work (the gap scan of its lane, progress, three timers, distance travelled).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Runtime.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficNetwork.h"

namespace {

using lk::Vector3;

struct TrafficScene {
  lk::Runtime rt;
  lk::BulletPhysicsWorld physics{rt};
  TrafficLaneManager* manager = nullptr;

  TrafficScene(int grid, int cars, bool spread) {
    physics.Attach();
    rt.GetLog().SetCapacity(16);
    rt.RegisterScene("Traffic Bench", [](lk::Scene&) {});
    rt.LoadSceneNow("Traffic Bench");
    lk::Scene& s = *rt.ActiveScene();
    const float size = static_cast<float>(grid) * 200.0f;
    lk::SceneObject& ground = s.CreateObject("Road");
    ground.SetLayer(lk::layer::kRoad);
    ground.transform.SetPosition({size * 0.5f, -0.5f, size * 0.5f});
    ground.AddComponent<lk::BoxCollider>().size = {size + 400.0f, 1.0f, size + 400.0f};
    manager = &s.CreateObject("Traffic").AddComponent<TrafficLaneManager>();
    traffic::NetworkResult net = traffic::BuildTrafficMap(traffic::MakeGridLayout(grid));
    manager->TrafficData.push_back(std::move(net.map));
    manager->SetActiveMap(0);
    manager->CollectStats = false;
    // Fill with one far monitored object (spawns keep 100 m from monitored objects).
    lk::SceneObject& far = s.CreateObject("Far");
    far.transform.SetPosition({-10000, 0, -10000});
    manager->AddMonitoredTransform(far);
    for (int attempts = 0; manager->TotalAIVehicles() < cars && attempts < cars * 50; ++attempts)
      manager->SpawnRandomTrafficVehicle(-1, -1);
    manager->ClearMonitoredTransforms();
    if (spread) {
      for (int j = 0; j < grid; ++j)
        for (int i = 0; i < grid; ++i) {
          lk::SceneObject& p = s.CreateObject("Watcher");
          // On the pavement at a corner of each junction, out of every lane's corridor.
          p.transform.SetPosition({static_cast<float>(i) * 200.0f + 14.0f, 1.0f, static_cast<float>(j) * 200.0f + 14.0f});
          manager->AddMonitoredTransform(p);
        }
    } else {
      lk::SceneObject& p = s.CreateObject("Player");
      p.transform.SetPosition({static_cast<float>(grid / 2) * 200.0f + 100.0f, 1.0f, static_cast<float>(grid / 2) * 200.0f + 12.0f});
      manager->AddMonitoredTransform(p);
    }
    // One frame of the runtime, so its clock says what a frame of the game stands for: a car's
    // pose is then a move of a step's way, as in the game, not a jump (which a zero frame time makes
    // of every move). The steps below run the traffic alone, with that clock.
    rt.Frame(0.02);
    // Settle: every car gets its band and the queues form.
    for (int i = 0; i < 150; ++i) manager->RunFrame(0.02f);
  }
};

void TrafficStep(benchmark::State& state) {
  const int cars = static_cast<int>(state.range(0));
  const int grid = static_cast<int>(state.range(1));
  const bool spread = state.range(2) != 0;
  TrafficScene scene(grid, cars, spread);
  TrafficLaneManager& m = *scene.manager;
  for (auto _ : state) m.RunFrame(0.02f);
  state.counters["cars"] = m.TotalAIVehicles();
  state.counters["near"] = m.CalcMode0Count + m.CalcMode1Count + m.CalcMode2Count;
  state.counters["b0"] = m.CalcMode0Count;
  state.counters["b1"] = m.CalcMode1Count;
  state.counters["b2"] = m.CalcMode2Count;
  state.counters["b3"] = m.CalcMode3Count;
  const auto rays = m.GetStats().raysTotal;
  m.RunFrame(0.02f);
  int stopped = 0;
  for (const auto& road : m.ActiveMapData()->RoadData)
    for (const auto& lane : road.Lanes)
      for (const auto& e : lane.ActiveAIVehicles) stopped += e.VehicleSpeed <= 0.0f;
  state.counters["stopped"] = stopped;
  state.counters["rays_per_step"] = static_cast<double>(m.GetStats().raysTotal - rays);
  state.counters["vehicle_updates_per_ms"] =
      benchmark::Counter(static_cast<double>(m.TotalAIVehicles()) * static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate);
}

// -- the bound --

struct BoundEntry {  // the lane entry's size and fields
  std::int32_t id;
  float progress, speed;
  std::int32_t band;
  float untilProgressCheck, untilDistanceCheck, untilHorn;
  std::int32_t reason;
};
static_assert(sizeof(BoundEntry) == 32);
struct alignas(64) BoundRecord {  // a car record's line: what the far path would write
  float speed = 0.0f;
  float travelled = 0.0f;
};
static_assert(sizeof(BoundRecord) == 64);
struct BoundLane {
  std::vector<BoundEntry> entries;
  float length = 0.0f;
};

void TrafficFarBound(benchmark::State& state) {
  const int cars = static_cast<int>(state.range(0));
  constexpr int kPerLane = 8;
  std::mt19937 random(7);
  std::vector<std::int32_t> ids(static_cast<std::size_t>(cars));
  std::iota(ids.begin(), ids.end(), 0);
  std::shuffle(ids.begin(), ids.end(), random);
  std::vector<BoundRecord> records(static_cast<std::size_t>(cars));
  std::vector<BoundLane> lanes(static_cast<std::size_t>((cars + kPerLane - 1) / kPerLane));
  std::uniform_real_distribution<float> length(150.0f, 190.0f);
  for (std::size_t l = 0, k = 0; l < lanes.size(); ++l) {
    lanes[l].length = length(random);
    for (int i = 0; i < kPerLane && k < ids.size(); ++i, ++k)
      lanes[l].entries.push_back({ids[k], static_cast<float>(i) / kPerLane, 1.0f, 3, 0.0f, 0.5f, 0.0f, 3});
  }
  const float dt = 0.02f;
  for (auto _ : state) {
    for (BoundLane& lane : lanes) {
      const float perSpeed = dt * 15.0f / lane.length, gap = 10.0f / lane.length;
      auto& es = lane.entries;
      for (int i = static_cast<int>(es.size()) - 1; i >= 0; --i) {
        BoundEntry& e = es[static_cast<std::size_t>(i)];
        bool blocked = false;
        for (const BoundEntry& o : es)
          if (o.progress > e.progress && o.progress < e.progress + gap) {
            blocked = true;
            break;
          }
        if (blocked) e.speed = 0.0f;
        else if (e.speed < 1.0f) e.speed += dt;
        const float before = e.progress;
        e.progress = std::min(1.0f, e.progress + e.speed * perSpeed);
        BoundRecord& r = records[static_cast<std::size_t>(e.id)];
        r.travelled += (e.progress - before) * lane.length;
        if (e.progress >= 1.0f) e.progress = 0.0f;  // round again: the loop keeps every car moving
        e.untilProgressCheck -= dt;
        e.untilDistanceCheck -= dt;
        e.untilHorn -= dt;
      }
    }
    benchmark::DoNotOptimize(records.data());
  }
  state.counters["cars"] = cars;
}

}  // namespace

BENCHMARK(TrafficFarBound)->ArgNames({"cars"})->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK(TrafficStep)
    ->ArgNames({"cars", "grid", "spread"})
    ->Args({30, 10, 0})
    ->Args({30, 10, 1})
    ->Args({1000, 10, 0})
    ->Args({1000, 10, 1})
    ->Args({10000, 30, 0})
    ->Args({10000, 30, 1})
    ->Args({100000, 100, 0})
    ->Args({100000, 100, 1})
    ->Unit(benchmark::kMicrosecond);
