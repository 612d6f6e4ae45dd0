// The worst frames of a headless ride as the game runs it: the garage, the Play frame that builds
// the bike, and the frames where a pickup adds points to the SQLite store. One iteration is the
// whole test-ride plan from start-up; the counters give the slowest frame of each kind in ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/Script.h"
#include "app/SystemScope.h"
#include "content/Scenes.h"
#include "engine/DataFolder.h"
#include "engine/DesktopApplication.h"
#include "engine/SqlitePreferenceStore.h"
#include "engine/audio/Synthesis.h"
#include "engine/input/InputMapper.h"
#include "engine/physics/BulletPhysicsWorld.h"
#include "engine/render/FrustumVisibility.h"
#include "platform/Runtime.h"

namespace {

constexpr double kFrame = 0.02;

// The test ground's ride: down the straight through the pickups, into the wall, into the water.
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
    "40 release Accelration\n";

struct Worst {
  double any = 0, ride = 0, play = 0, pickup = 0;
  double rideCpu = 0;  // the frame thread's own time, without waits or time lost to other programs
  int pickups = 0;
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

Worst RideOnce(const std::filesystem::path& dataFolder) {
  using Clock = std::chrono::steady_clock;
  Worst worst;
  lk::Runtime rt;
  lk::BulletPhysicsWorld physics(rt);
  physics.Attach();
  rt.SetPreferences(lk::SqlitePreferenceStore::Open(lk::PreferenceFile(dataFolder), rt.GetLog()));
  rt.SetApplication(std::make_unique<lk::HeadlessApplication>(rt.GetLog(), dataFolder));
  rt.GetRandom().Seed(7);
  lk::audio::PrepareSynthesisedClips();  // as the game does at start-up
  content::RegisterScenes(rt);
  if (!rt.LoadSceneNow("Garage")) return worst;
  lk::FrustumVisibility visibility(rt);
  lk::app::SystemScope hooked(rt, visibility);
  lk::app::ScriptPlayer script(lk::app::ParseScript(kRide, "ride").script);
  lk::InputMapper keyboard;
  script.SetKeyRoute([&keyboard](std::string_view key, bool held) { keyboard.SetKey(key, held); });
  for (int frame = 0; frame < 45 / kFrame; ++frame) {
    const double now = rt.GetTime().RealTime();
    const std::int32_t points = rt.Prefs().GetInt("NOS", 1);
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuMs();
    script.RunDue(rt, rt.GetTime().RealTicks() + lk::SecondsToTicks(kFrame));
    keyboard.Update(rt.GetInput(), static_cast<float>(kFrame));
    rt.Frame(kFrame);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpuMs = ThreadCpuMs() - cpuStart;
    worst.any = std::max(worst.any, ms);
    if (now + kFrame >= 1.0) worst.ride = std::max(worst.ride, ms);
    if (now + kFrame >= 1.0) worst.rideCpu = std::max(worst.rideCpu, cpuMs);
    if (now < 1.0 && now + kFrame >= 1.0) worst.play = ms;
    if (rt.Prefs().GetInt("NOS", 1) != points) {
      worst.pickup = std::max(worst.pickup, ms);
      ++worst.pickups;
    }
  }
  return worst;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_RideWorstFrame(benchmark::State& state) {
  char pattern[] = "/tmp/lk-bench-ride-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path dir = pattern;
  std::vector<Worst> rides;
  for (auto _ : state) {
    std::filesystem::remove_all(dir / "data");
    std::filesystem::create_directory(dir / "data");
    rides.push_back(RideOnce(dir / "data"));
  }
  std::filesystem::remove_all(dir);
  auto median = [&](double Worst::*field) {
    std::vector<double> v;
    for (const Worst& w : rides) v.push_back(w.*field);
    return Median(v);
  };
  // Medians over the rides, so a frame that lost the processor to another program does not
  // decide the figure; the first ride alone shows what the process does only once.
  state.counters["first_play_ms"] = rides.empty() ? 0.0 : rides.front().play;
  state.counters["first_ride_worst_ms"] = rides.empty() ? 0.0 : rides.front().ride;
  state.counters["play_ms"] = median(&Worst::play);
  state.counters["pickup_ms"] = median(&Worst::pickup);
  state.counters["ride_worst_ms"] = median(&Worst::ride);  // from the Play frame on
  state.counters["ride_worst_cpu_ms"] = median(&Worst::rideCpu);
  state.counters["worst_ms"] = median(&Worst::any);        // the garage's first frame included
  state.counters["pickups"] = rides.empty() ? 0 : rides.front().pickups;
}
BENCHMARK(BM_RideWorstFrame)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
