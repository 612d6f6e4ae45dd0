// Rides through a generated grid city with its traffic, checking the network's invariants after
// every frame, and a soak in which the traffic must keep circulating.
//
// The default suite rides for tens of seconds of game time; the ten-minute soak runs when the
// environment has LARKSPAN_SOAK=1 (e.g. `LARKSPAN_SOAK=1 ctest -R TrafficSoak`).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "traffic/TrafficWorld.h"

using namespace traffic_test;

namespace {

struct RideResult {
  double maxWaitAtLaneEndWhileFar = 0;  // [s]
  float minTravelled = 0;               // [m]
};

/// Checks what must hold after every step; returns the first broken rule ("" when all hold).
std::string Invariants(TrafficWorld& w) {
  TrafficLaneManager& m = w.M();
  const MapTrafficData& map = *m.ActiveMapData();
  if (std::string e = traffic::CheckTrafficMap(map); !e.empty()) return e;
  std::vector<int> seen(m.GetCarData().size(), 0);
  for (const auto& road : map.RoadData)
    for (const auto& lane : road.Lanes)
      for (const auto& e : lane.ActiveAIVehicles) {
        if (e.VehicleID < 0 || e.VehicleID >= static_cast<int>(seen.size())) return "an entry names car " + std::to_string(e.VehicleID);
        ++seen[static_cast<std::size_t>(e.VehicleID)];
        if (!(e.VehicleProgress >= 0.0f && e.VehicleProgress <= 1.0f)) return "a progress outside 0..1";
        if (!(e.VehicleSpeed >= 0.0f && e.VehicleSpeed < 1.1f)) return "a lane speed of " + std::to_string(e.VehicleSpeed);
      }
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (seen[i] != 1) return "car " + std::to_string(i) + " has " + std::to_string(seen[i]) + " entries";
  if (m.TotalAIVehicles() != static_cast<int>(seen.size())) return "TotalAIVehicles differs from the records";
  if (m.CalcMode0Count + m.CalcMode1Count + m.CalcMode2Count + m.CalcMode3Count != m.TotalAIVehicles()) return "band counters";
  if (m.GetStats().intersectionConflicts != 0) return "two cars on conflicting connectors";
  if (m.GetStats().belowRoad != 0) return "a near car off its road's surface";
  return "";
}

/// Rides `seconds` through an n x n grid with `cars` cars; the player drives laps around the
/// first block at 12 m/s.
RideResult Ride(int n, int cars, double seconds, bool everyStep) {
  traffic::NetworkResult net = traffic::BuildTrafficMap(traffic::MakeGridLayout(n));
  EXPECT_TRUE(net.ok) << net.error;
  TrafficWorld w(std::move(net.map), {true, {0, 0, 0}, {}});
  w.Player().transform.SetPosition({200, 0, 100});
  int attempts = 0;
  while (w.M().TotalAIVehicles() < cars && attempts++ < 20000) w.M().SpawnRandomTrafficVehicle(-1, -1);
  EXPECT_EQ(w.M().TotalAIVehicles(), cars);
  std::vector<double> waiting(static_cast<std::size_t>(cars), 0.0);
  RideResult r;
  const int frames = static_cast<int>(seconds / lk::test::kFrame);
  for (int f = 0; f < frames; ++f) {
    // Laps of the block (200,0)-(400,0)-(400,200)-(200,200), on the street's centre line.
    float s = std::fmod(static_cast<float>(f) * 0.02f * 12.0f, 800.0f);
    Vector3 p = s < 200 ? Vector3{200 + s, 0, 0} : s < 400 ? Vector3{400, 0, s - 200} : s < 600 ? Vector3{600 - s, 0, 200} : Vector3{200, 0, 800 - s};
    w.Player().transform.SetPosition(p);
    w.Step();
    if (everyStep || f % 50 == 0) {
      std::string broken = Invariants(w);
      if (!broken.empty()) {
        ADD_FAILURE() << "after frame " << f << ": " << broken;
        return r;
      }
    }
    const MapTrafficData& map = *w.M().ActiveMapData();
    for (const auto& road : map.RoadData)
      for (const auto& lane : road.Lanes)
        for (const auto& e : lane.ActiveAIVehicles) {
          double& t = waiting[static_cast<std::size_t>(e.VehicleID)];
          // Waiting at a lane end while no monitored object is near (band 2 or 3).
          t = (e.VehicleProgress >= 1.0f && e.CalculationMode >= 2) ? t + lk::test::kFrame : 0.0;
          r.maxWaitAtLaneEndWhileFar = std::max(r.maxWaitAtLaneEndWhileFar, t);
        }
  }
  r.minTravelled = *std::min_element(w.M().Travelled().begin(), w.M().Travelled().end());
  EXPECT_GT(w.M().GetStats().laneChanges, cars);
  return r;
}

}  // namespace

TEST(TrafficRideTest, InvariantsHoldAfterEveryStepOfARideThroughAGrid) {
  RideResult r = Ride(6, 30, 120.0, true);
  EXPECT_LT(r.maxWaitAtLaneEndWhileFar, 30.0);
  EXPECT_GT(r.minTravelled, 100.0f);
}

TEST(TrafficSoakTest, TrafficKeepsCirculatingInADenseGrid) {
  RideResult r = Ride(8, 400, 90.0, false);
  EXPECT_LT(r.maxWaitAtLaneEndWhileFar, 30.0);
  EXPECT_GT(r.minTravelled, 50.0f);
}

TEST(TrafficSoakTest, TenMinutesOfCityTraffic) {
  if (!std::getenv("LARKSPAN_SOAK")) GTEST_SKIP() << "set LARKSPAN_SOAK=1 for the ten-minute soak";
  RideResult r = Ride(8, 30, 600.0, true);
  EXPECT_LT(r.maxWaitAtLaneEndWhileFar, 60.0);
  EXPECT_GT(r.minTravelled, 100.0f);
}
