// The worst frames of a headless ride as the game runs it, one case per scene: the garage, the
// Play frame that builds the bike, the frame that fills the city with traffic, pickups (a point
// into the SQLite store), a reset and a water respawn, a car hit until it burns out, the fuel
// running out and the refuelling window, and a restart into the other scene with a second ride.
// The game is set up as the headless game sets itself up, with the cross-promotion's banners and
// the advert network. One iteration is the whole plan from start-up; the counters give the
// slowest frame of each kind in ms of the frame thread's CPU time (wall time where the name says
// so), medians over the iterations.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/NetSetup.h"
#include "app/Script.h"
#include "content/AdsUi.h"
#include "content/Scenes.h"
#include "backends/files/DataFolder.h"
#include "backends/store/SqlitePreferenceStore.h"
#include "backends/ads/LocalAdNetwork.h"
#include "backends/ads/LocalAnalytics.h"
#include "backends/ads/NetworkReachability.h"
#include "backends/audio/Synthesis.h"
#include "backends/input/InputMapper.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "backends/render/FrustumVisibility.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"

namespace {

constexpr double kFrame = 0.02;
constexpr double kPlayAt = 1.0;

// Down the street through the pickups, into whatever stands at its end, a reset, a water
// respawn, on until the tank runs dry (two minutes after the ride starts), the refuelling window,
// then a restart into the other scene and a second, short ride there.
constexpr const char* kRide =
    "0.5 CallGarage\n"
    "1 Play\n"
    "4 hold Accelration 1\n"
    "30 release Accelration\n"
    "30.5 Reset_player\n"
    "31 hold Brake -1\n"
    "33.5 release Brake\n"
    "35 hold Steering 1\n"
    "35 hold Accelration 1\n"
    "37.0 release Steering\n"
    "40 release Accelration\n"
    "45 DroppedIntoWater\n"
    "50 hold Accelration 1\n"
    "60 release Accelration\n"
    "140 OnClickFuelFill\n"
    "142 hold Accelration 1\n"
    "146 release Accelration\n"
    "147 Restart\n"
    "148 CallGarage\n"
    "149 Play\n"
    "153 hold Accelration 1\n"
    "158 release Accelration\n";
constexpr double kRideEnd = 160.0;

// A traffic car hit until it burns out: smoke (and off its lane), fire, the explosion.
struct Damage {
  double at;
  float amount;
  bool weapon;
};
constexpr Damage kDamage[] = {{9.0, 6.0f, true}, {10.0, 80.0f, false}, {11.0, 60.0f, false}};

// LK_BENCH_SLOW_MS=T prints every frame above T ms of CPU with its CLOCK_MONOTONIC span, to cut
// a `perf record -k CLOCK_MONOTONIC` profile down to those frames (`perf report --time A,B`).
double SlowFrameMs() {
  static const double ms = [] {
    const char* v = getenv("LK_BENCH_SLOW_MS");
    return v ? atof(v) : 0.0;
  }();
  return ms;
}

double MonotonicS() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct Ride {
  std::map<std::string, double> worst;  // kind -> slowest frame [ms CPU]
  double rideWall = 0;                  // slowest wall time from the Play frame on, loads apart
  double worstAt = 0;                   // run time of the slowest frame, loads apart [s]
  int pickups = 0;
  bool ok = false;
  void Note(const std::string& kind, double ms) { worst[kind] = std::max(worst[kind], ms); }
};

AICarHandler* SomeTrafficCar() {
  TrafficLaneManager* traffic = TrafficLaneManager::Instance.Get();
  if (!traffic) return nullptr;
  for (VehicleTrafficData& car : traffic->GetCarData())
    if (AICarHandler* h = car.CarHandler.Get()) return h;
  return nullptr;
}

// Watched state whose change names the frame's kind.
struct Watch {
  lk::Scene* scene = nullptr;
  int cars = 0;
  bool fuelPanel = false, gamePlay = false, blackScreen = false, refuelled = false;
  std::int32_t points = 0;
  static Watch Of(lk::Runtime& rt) {
    Watch w;
    w.scene = rt.ActiveScene();
    if (TrafficLaneManager* t = TrafficLaneManager::Instance.Get()) w.cars = t->TotalAIVehicles();
    if (GameManager* gm = GameManager::Instance.Get()) {
      w.fuelPanel = IsShown(gm->Fuel_Panel);
      w.gamePlay = IsShown(gm->GamePlay);
      w.blackScreen = IsShown(gm->BlackScreen);
      w.refuelled = gm->Fill_fuel_start;
    }
    w.points = rt.Prefs().GetInt("NOS", 1);
    return w;
  }
};

Ride RideOnce(const std::filesystem::path& dataFolder, const std::filesystem::path& bannerCache, const char* sceneName) {
  using Clock = std::chrono::steady_clock;
  Ride ride;
  // Set up as the headless game sets itself up (app/main.cpp): physics, the store, a network
  // that is always there, the cross-promotion's services, the advert network and analytics.
  lk::Runtime rt;
  rt.Install(std::make_unique<lk::BulletPhysicsWorld>(rt)).Attach();
  rt.SetPreferences(lk::SqlitePreferenceStore::Open(lk::PreferenceFile(dataFolder), rt.GetLog()));
  rt.SetApplication(std::make_unique<lk::ReachabilityApplication>(
      std::make_unique<lk::HeadlessApplication>(rt.GetLog(), dataFolder), lk::ReachabilityApplication::Mode::Always));
  rt.GetRandom().Seed(7);
  lk::audio::PrepareSynthesisedClips();
  lk::app::InstallNetServices(rt, bannerCache, "");
  content::RegisterScenes(rt);
  {
    const double cpu = ThreadCpuMs();
    if (!rt.LoadSceneNow(sceneName)) return ride;
    ride.Note("start_load", ThreadCpuMs() - cpu);
  }
  lk::AdNetworkConfig ads;
  lk::LoadAdNetworkConfig(content::AdsConfigFile(rt), ads, rt.GetLog());
  ads.autoClose = true;
  ads.paintPictures = false;
  ads.seed = 7;
  lk::LocalAdNetwork network(rt, std::move(ads));
  network.Attach();
  lk::LocalAnalytics analytics(rt, dataFolder / "analytics.jsonl");
  analytics.Attach();
  rt.Install(std::make_unique<lk::FrustumVisibility>(rt));
  lk::app::Script plan = lk::app::ParseScript(kRide, "ride").script;
  const std::vector<lk::app::ScriptAction> actions = plan.actions;
  lk::app::ScriptPlayer script(std::move(plan));
  lk::InputMapper keyboard;
  script.SetKeyRoute([&keyboard](std::string_view key, bool held) { keyboard.SetKey(key, held); });
  std::size_t damage = 0;
  for (int frame = 0; frame < kRideEnd / kFrame; ++frame) {
    const double now = rt.GetTime().RealTime();
    const Watch before = Watch::Of(rt);
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuMs();
    const double monoStart = SlowFrameMs() > 0 ? MonotonicS() : 0.0;
    const std::size_t firstAction = actions.size() - script.Remaining();
    script.RunDue(rt, rt.GetTime().RealTicks() + lk::SecondsToTicks(kFrame));
    const std::size_t lastAction = actions.size() - script.Remaining();
    bool damaged = false;
    while (damage < std::size(kDamage) && now + kFrame >= kDamage[damage].at) {
      if (AICarHandler* car = SomeTrafficCar()) {
        if (kDamage[damage].weapon)
          car->OnWeaponAttack(kDamage[damage].amount);
        else
          car->DamageVehicle(kDamage[damage].amount);
        damaged = true;
      }
      ++damage;
    }
    keyboard.Update(rt.GetInput(), static_cast<float>(kFrame));
    rt.Frame(kFrame);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpuMs = ThreadCpuMs() - cpuStart;
    const Watch after = Watch::Of(rt);
    if (SlowFrameMs() > 0 && cpuMs > SlowFrameMs())
      fprintf(stderr, "slow frame at %.2f s: %.3f ms CPU, monotonic %.6f,%.6f\n", now, cpuMs, monoStart, MonotonicS());

    if (after.scene != before.scene) {
      ride.Note("scene_load", cpuMs);  // a loading screen: allowed to take longer
      continue;
    }
    ride.Note("frame_worst", cpuMs);
    if (cpuMs >= ride.worst["frame_worst"]) ride.worstAt = now;
    for (std::size_t i = firstAction; i < lastAction; ++i) {
      const std::string& name = actions[i].name;
      if (name == "Play") ride.Note("play", cpuMs);
      if (name == "Reset_player") ride.Note("reset", cpuMs);
      if (name == "OnClickFuelFill") ride.Note("refuel", cpuMs);
      if (name == "CallGarage") ride.Note("garage_enter", cpuMs);
    }
    if (now + kFrame < kPlayAt) ride.Note("garage", cpuMs);
    if (now + kFrame >= kPlayAt) {
      ride.Note("ride", cpuMs);
      ride.rideWall = std::max(ride.rideWall, ms);
    }
    if (after.cars != before.cars) ride.Note("traffic_fill", cpuMs);
    if (damaged) ride.Note("car_damage", cpuMs);
    if (after.blackScreen != before.blackScreen) ride.Note("respawn", cpuMs);
    if (after.gamePlay != before.gamePlay || after.fuelPanel != before.fuelPanel || after.refuelled != before.refuelled)
      ride.Note("fuel_out", cpuMs);
    if (after.points != before.points) {
      ride.Note("pickup", cpuMs);
      ++ride.pickups;
    }
  }
  ride.ok = true;
  return ride;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_RideWorstFrame(benchmark::State& state, const char* sceneName) {
  char pattern[] = "/tmp/lk-bench-ride-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path dir = pattern;
  std::vector<Ride> rides;
  for (auto _ : state) {
    std::filesystem::remove_all(dir / "data");
    std::filesystem::create_directory(dir / "data");
    // The banner cache outlives a ride, as the game's outlives a run: the first ride fills it.
    rides.push_back(RideOnce(dir / "data", dir / "banners", sceneName));
    if (!rides.back().ok) {
      state.SkipWithError("the scene did not load");
      break;
    }
  }
  std::filesystem::remove_all(dir);
  if (rides.empty()) return;
  // Medians over the rides, so a frame that lost the processor to another program does not
  // decide the figure; the first ride alone shows what the process does only once.
  std::map<std::string, std::vector<double>> byKind;
  for (const Ride& r : rides)
    for (const auto& [kind, ms] : r.worst) byKind[kind].push_back(ms);
  for (const auto& [kind, v] : byKind) state.counters[kind + "_ms"] = Median(v);
  state.counters["first_ride_worst_ms"] = rides.front().worst.count("ride") ? rides.front().worst.at("ride") : 0.0;
  state.counters["first_play_ms"] = rides.front().worst.count("play") ? rides.front().worst.at("play") : 0.0;
  std::vector<double> wall, at;
  for (const Ride& r : rides) {
    wall.push_back(r.rideWall);
    at.push_back(r.worstAt);
  }
  state.counters["ride_worst_wall_ms"] = Median(wall);
  state.counters["frame_worst_at_s"] = Median(at);
  state.counters["pickups"] = rides.front().pickups;
}
BENCHMARK_CAPTURE(BM_RideWorstFrame, TestGround, content::kTestGroundScene)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RideWorstFrame, City, content::kFirstScene)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
