// Traffic that keeps moving: a roundabout of four ring nodes with two-lane spokes, as the city
// builds them, where every lane has a way out of the ring and traffic through it never stands;
// far cars that neither join a lane on top of one another nor come back into play off their
// curved lane; and the report's standstill of a creeping queue.
#include <gtest/gtest.h>

#include <array>

#include <nlohmann/json.hpp>

#include "app/Report.h"
#include "traffic/TrafficWorld.h"

using namespace traffic_test;

namespace {

// Ring of radius 20 around the origin, driven anticlockwise seen from above; each ring node has a
// spoke of two lanes each way out to a corner of a square of one-lane streets around it.
city::CityLayout Roundabout() {
  city::CityLayout L;
  const float radius = 20.0f, k = 0.5523f * radius;
  const std::array<Vector3, 4> at = {Vector3{radius, 0, 0}, Vector3{0, 0, radius}, Vector3{-radius, 0, 0}, Vector3{0, 0, -radius}};
  const std::array<Vector3, 4> tangent = {Vector3{0, 0, 1}, Vector3{-1, 0, 0}, Vector3{0, 0, -1}, Vector3{1, 0, 0}};
  for (Vector3 p : at) L.nodes.push_back({p, 9.0f});
  for (int q = 0; q < 4; ++q) {
    L.nodes.push_back({at[static_cast<std::size_t>(q)] * 5.5f, 10.0f});
    L.streets.push_back({4 + q, q, 2, 2, 3.5f, {}, true, "spoke"});
  }
  for (std::size_t q = 0; q < 4; ++q) {
    const std::size_t n = (q + 1) % 4;
    L.streets.push_back({static_cast<int>(q), static_cast<int>(n), 2, 0, 3.5f, {at[q] + tangent[q] * k, at[n] - tangent[n] * k}, true, "ring"});
    L.streets.push_back({static_cast<int>(4 + q), static_cast<int>(4 + n), 1, 1, 3.5f, {}, false, "square"});
  }
  return L;
}

}  // namespace

// Whatever leads into a lane can be reached again from it: no set of lanes shuts its cars in.
TEST(Roundabout, NoLaneLeadsIntoALoopWithNoWayOut) {
  const city::CityLayout layout = Roundabout();
  traffic::NetworkResult net = traffic::BuildTrafficMap(layout);
  ASSERT_TRUE(net.ok) << net.error;
  const MapTrafficData& m = net.map;
  // Street lanes and where each leads (through the connectors of the junction it ends in).
  std::vector<std::pair<int, int>> lanes;
  for (std::size_t r = 0; r < layout.streets.size(); ++r)
    for (int l = 0; l < m.RoadData[r].LaneCount; ++l) lanes.emplace_back(static_cast<int>(r), l);
  const std::size_t n = lanes.size();
  auto indexOf = [&](int road, int lane) {
    return static_cast<std::size_t>(std::find(lanes.begin(), lanes.end(), std::pair{road, lane}) - lanes.begin());
  };
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
  for (std::size_t a = 0; a < n; ++a) {
    std::vector<std::size_t> todo{a};
    while (!todo.empty()) {
      const auto [road, lane] = lanes[todo.back()];
      todo.pop_back();
      for (const JointLaneData& j : m.RoadData[static_cast<std::size_t>(road)].Lanes[static_cast<std::size_t>(lane)].JointLanes) {
        const TrafficLaneData& con = m.RoadData[static_cast<std::size_t>(j.RoadID)].Lanes[static_cast<std::size_t>(j.LaneID)];
        for (const JointLaneData& out : con.JointLanes) {
          const std::size_t b = indexOf(out.RoadID, out.LaneID);
          if (b < n && !reach[a][b]) reach[a][b] = true, todo.push_back(b);
        }
      }
    }
  }
  auto name = [&](std::size_t a) {
    return m.RoadData[static_cast<std::size_t>(lanes[a].first)].Name + " " + std::to_string(lanes[a].first) + " lane " + std::to_string(lanes[a].second);
  };
  for (std::size_t a = 0; a < n; ++a) {
    EXPECT_TRUE(reach[a][a]) << name(a) << " never comes round again";
    for (std::size_t b = 0; b < n; ++b)
      if (reach[b][a]) {
        EXPECT_TRUE(reach[a][b]) << name(b) << " leads into " << name(a) << ", which never leads back";
      }
  }
  // Each ring lane has a way onto a spoke.
  for (std::size_t a = 0; a < n; ++a)
    if (m.RoadData[static_cast<std::size_t>(lanes[a].first)].Name == "ring") {
      bool out = false;
      for (std::size_t b = 0; b < n; ++b) out = out || (reach[a][b] && m.RoadData[static_cast<std::size_t>(lanes[b].first)].Name == "spoke");
      EXPECT_TRUE(out) << name(a);
    }
}

// Two dozen cars through the roundabout for ten minutes, the player on the island: a ring whose
// inner lane never leads out collects cars until it is full, and then nobody in it moves again.
TEST(Roundabout, TrafficThroughItNeverStandsForAMinute) {
  traffic::NetworkResult net = traffic::BuildTrafficMap(Roundabout());
  ASSERT_TRUE(net.ok) << net.error;
  TrafficWorld w(std::move(net.map), {false, {0, 0, 0}, {}});
  for (int spoke = 0; spoke < 4; ++spoke)
    for (int lane = 0; lane < 2; ++lane)
      for (float p : {0.1f, 0.45f, 0.8f}) w.M().SpawnVehicleAt(spoke, lane, p);
  const std::size_t cars = w.M().GetCarData().size();
  ASSERT_EQ(cars, 24u);
  std::vector<float> since(cars, 0.0f), mark(cars, 0.0f);
  float longest = 0.0f;
  const int frames = static_cast<int>(600.0 / lk::test::kFrame);
  for (int f = 0; f < frames && longest <= 60.0f; ++f) {
    w.Step();
    for (std::size_t c = 0; c < cars; ++c) {
      const float travelled = w.M().Travelled()[c];
      if (std::fabs(travelled - mark[c]) > 0.5f) {
        mark[c] = travelled;
        since[c] = 0.0f;
      } else {
        since[c] += static_cast<float>(lk::test::kFrame);
        longest = std::max(longest, since[c]);
      }
    }
  }
  EXPECT_LE(longest, 60.0f) << "a car stood still for a minute";
  EXPECT_EQ(w.M().GetStats().intersectionConflicts, 0);
  EXPECT_GE(w.M().GetStats().minGap, 5.0f);
}

// Far cars do not look past their lane's end: at the end they may join the next lane only where
// no car's place lies in its first gap, one at its very start included (here a hit car's place,
// waiting for it there).
TEST(LaneEnds, AFarCarDoesNotJoinALaneOnTopOfTheCarAtItsStart) {
  for (int junction : {0, -1}) {
    SCOPED_TRACE(junction >= 0 ? "into a junction's connector" : "into a street lane");
    TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 100}, {{1, 0}})}), Road({Lane({0, 0, 100}, {0, 0, 120}, {{2, 0}})}, junction),
                        Road({Lane({0, 0, 120}, {0, 0, 300})})}));
    const int atStart = w.M().SpawnVehicleAt(1, 0, 0.0f, 0.0f);
    w.Strand(atStart);
    const int arriving = w.M().SpawnVehicleAt(0, 0, 0.98f);
    w.StepFor(5.0);
    int road = -1;
    ASSERT_NE(w.Entry(arriving, &road), nullptr);
    EXPECT_EQ(road, 0) << "joined the lane whose start holds car " << atStart;
    EXPECT_EQ(lk::test::Deref(w.Entry(arriving), "the arriving car's entry").VehicleProgress, 1.0f);
    w.Entry(atStart, &road);
    EXPECT_EQ(road, 1);
  }
}

// A queue that creeps a few millimetres at a time behind a car that holds it up stands still.
TEST(TrafficReport, ACreepingQueueStandsStill) {
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 400})})}));
  const int blocker = w.M().SpawnVehicleAt(0, 0, 0.5f);
  w.Strand(blocker);
  const int queue = w.M().SpawnVehicleAt(0, 0, 0.45f);
  lk::RigidBody& body = lk::test::Deref(w.M().GetCarData()[static_cast<std::size_t>(blocker)].VehicleRigidbody.Get(), "the blocker's body");
  for (int s = 0; s < 80; ++s) {
    // The car ahead inches on (its body rolls, so it is no standing car itself).
    lk::test::Deref(w.Entry(blocker), "the blocker's entry").VehicleProgress += 0.004f / 400.0f;
    for (int f = 0; f < 50; ++f) {
      body.SetVelocity({0, 0, 1});
      w.Step();
    }
  }
  EXPECT_GT(w.M().Travelled()[static_cast<std::size_t>(queue)], 5.0f) << "the queue closed up first";
  EXPECT_GT(w.M().GetStats().longestStandstill, 60.0f);
}

// A restarted ride makes a new traffic manager; the report of the run still has the earlier
// rides' living-city figures.
TEST(TrafficReport, TheLivingCityFiguresCoverEveryRideOfTheRun) {
  {
    TrafficWorld first(Map({Road({Lane({0, 0, 0}, {0, 0, 400})})}));
    first.M().SpawnVehicleAt(0, 0, 0.99f);  // waits at the dead end
    first.StepFor(75.0);
    ASSERT_GT(first.M().GetStats().longestStandstill, 65.0f);
  }
  TrafficWorld next(Map({Road({Lane({0, 0, 0}, {0, 0, 400})})}));
  next.M().SpawnVehicleAt(0, 0, 0.1f);
  next.StepFor(2.0);
  EXPECT_LT(next.M().GetStats().longestStandstill, 1.0f);
  const nlohmann::json report = nlohmann::json::parse(lk::app::BuildReport(next.rt));
  EXPECT_GT(report["traffic"]["longestStandstill"].get<double>(), 65.0);
}

// A parked car's band is checked at its place on the curve of a bowed lane, not on the chord
// between the lane's ends (6 m off here, over the kerb): there it comes back into play.
TEST(LaneEnds, AParkedCarComesBackIntoPlayOnItsCurvedLane) {
  TrafficLaneData bowed;
  bowed.Bezier.SetShape({0, 0, 0}, {0, 0, 90}, 2, {-8, 0, 30}, {-8, 0, 60});
  TrafficWorld w(Map({Road({bowed})}));
  const int car = w.M().SpawnVehicleAt(0, 0, 0.5f, 0.0f);
  ASSERT_EQ(lk::test::Deref(w.Entry(car), "the car's entry").CalculationMode, 3);
  w.Player().transform.SetPosition({-6, 0, 25});
  for (int f = 0; f < 100 && lk::test::Deref(w.Entry(car), "the car's entry").CalculationMode == 3; ++f) w.Step();
  const AIVehicleLaneData& e = lk::test::Deref(w.Entry(car), "the car's entry");
  ASSERT_LE(e.CalculationMode, 1);
  const Vector3 onCurve = w.LaneAt(0, 0).Bezier.GetPosition(e.VehicleProgress, true);
  const Vector3 at = w.M().GetCarData()[static_cast<std::size_t>(car)].LastTargetPosition;
  EXPECT_LT(Vector3::Distance({at.x, 0, at.z}, {onCurve.x, 0, onCurve.z}), 0.5f) << "at " << at.x << ", " << at.z;
}
