// The siren clears the way on a straight road: cars ahead move over or stop at the kerb, none
// touches another, and they drive on once the bike has passed.
#include <gtest/gtest.h>

#include <cmath>

#include "traffic/SirenYield.h"
#include "traffic/TrafficWorld.h"

namespace {

using lk::Vector3;
using traffic_test::Lane;
using traffic_test::Map;
using traffic_test::Road;
using traffic_test::TrafficWorld;

struct Ride {
  TrafficWorld w;
  SirenYield* yield = nullptr;
  bool siren = true;
  explicit Ride(MapTrafficData map) : w(std::move(map), [] {
    traffic_test::TrafficOptions o;
    o.physics = true;
    o.player = {1.75f, 0.5f, 0.0f};
    return o;
  }()) {
    yield = &w.M().GetObject().AddComponent<SirenYield>();
    SirenYield::Instance = yield;
    yield->SirenOn = [this] { return siren; };
  }
  ~Ride() { SirenYield::Instance.Reset(); }
  float Speed(int id) { return lk::test::Deref(w.Entry(id), "the car's lane entry").VehicleSpeed; }
  Vector3 CarAt(int id) { return w.M().GetCarData()[static_cast<std::size_t>(id)].VehicleObj->transform.Position(); }
  // The bike rides up the road at `speed`; the worst overlap of two car bodies on the way.
  float RideFor(float seconds, float speed, int cars) {
    float closest = 1e9f;
    for (int i = 0; i < static_cast<int>(seconds / 0.02f); ++i) {
      lk::SceneObject& p = w.Player();
      p.transform.SetPosition(p.transform.Position() + Vector3{0, 0, speed * 0.02f});
      w.rt.RunFor(0.02);
      for (int a = 0; a < cars; ++a)
        for (int b = a + 1; b < cars; ++b) {
          const Vector3 d = CarAt(a) - CarAt(b);
          // Side by side in two lanes is fine; closer than a car's width and length is a touch.
          if (std::fabs(d.x) < 1.9f) closest = std::min(closest, std::fabs(d.z));
        }
    }
    return closest;
  }
};

// Two lanes the bike's way (x 1.75 and 5.25, the kerb lane outside), 600 m north.
MapTrafficData TwoLanes() {
  return Map({Road({Lane({1.75f, 0, 0}, {1.75f, 0, 600}), Lane({5.25f, 0, 0}, {5.25f, 0, 600})})});
}

TEST(SirenYield, CarsAheadMoveToTheKerbLaneAndSlowWithoutTouchingAndDriveOnOncePassed) {
  Ride r(TwoLanes());
  for (float at : {0.06f, 0.1f}) r.w.M().SpawnVehicleAt(0, 0, at, 1.0f);  // 36 m and 60 m ahead
  r.w.M().SpawnVehicleAt(0, 1, 0.2f, 1.0f);  // in the kerb lane, 120 m ahead: out of reach at first
  const int hitsBefore = AICarHandler::Hits;
  const float closest = r.RideFor(3.0f, 20.0f, 3);
  EXPECT_GT(closest, 4.5f) << "two cars in one lane touched";
  int road = -1, lane = -1;
  for (int id : {0, 1}) {
    ASSERT_NE(r.w.Entry(id, &road, &lane), nullptr);
    EXPECT_EQ(lane, 1) << "car " << id << " did not move over";
    EXPECT_TRUE(r.yield->IsYielding(id) || r.CarAt(id).z < r.w.Player().transform.Position().z) << "car " << id;
  }
  EXPECT_GE(r.yield->Yielded(), 2);
  EXPECT_GT(r.CarAt(0).x, 4.5f) << "car 0 is still in the bike's lane";
  // The bike goes by; the cars pull out again and drive at cruise.
  EXPECT_GT(r.RideFor(8.0f, 20.0f, 3), 4.5f);
  for (int id : {0, 1}) {
    EXPECT_FALSE(r.yield->IsYielding(id)) << "car " << id;
    EXPECT_GT(r.Speed(id), 0.4f) << "car " << id;
  }
  EXPECT_EQ(AICarHandler::Hits, hitsBefore);
}

TEST(SirenYield, OnAOneLaneRoadTheCarAheadStopsAtTheKerbEdgeAndGoesOnAfter) {
  Ride r(Map({Road({Lane({1.75f, 0, 0}, {1.75f, 0, 600})})}));
  r.w.M().SpawnVehicleAt(0, 0, 0.06f, 1.0f);
  r.RideFor(3.0f, 12.0f, 1);
  ASSERT_TRUE(r.yield->IsYielding(0));
  EXPECT_NEAR(r.CarAt(0).x, 1.75f + SirenYield::kKerbOffset, 0.15f) << "not at the kerb edge of its lane";
  EXPECT_EQ(r.Speed(0), 0.0f) << "it did not stop";
  r.RideFor(8.0f, 12.0f, 1);
  EXPECT_FALSE(r.yield->IsYielding(0));
  EXPECT_GT(r.Speed(0), 0.5f);
  r.RideFor(3.0f, 0.0f, 1);
  EXPECT_NEAR(r.CarAt(0).x, 1.75f, 0.05f) << "back in the middle of its lane";
}

TEST(SirenYield, WithTheSirenOffNoCarYields) {
  Ride r(TwoLanes());
  r.siren = false;
  r.w.M().SpawnVehicleAt(0, 0, 0.06f, 1.0f);
  r.RideFor(3.0f, 20.0f, 1);
  int lane = -1;
  ASSERT_NE(r.w.Entry(0, nullptr, &lane), nullptr);
  EXPECT_EQ(lane, 0);
  EXPECT_EQ(r.yield->Yielded(), 0);
  EXPECT_NEAR(r.CarAt(0).x, 1.75f, 0.01f);
}

// A crossing: the bike comes north on road 0; a car comes east on road 3 toward the junction
// (road 2, its connectors) and would cross the bike's way.
MapTrafficData Crossing() {
  return Map({Road({Lane({1.75f, 0, -100}, {1.75f, 0, -10}, {{2, 0}})}),
              Road({Lane({1.75f, 0, 10}, {1.75f, 0, 100})}),
              Road({Lane({1.75f, 0, -10}, {1.75f, 0, 10}, {{1, 0}}), Lane({-10, 0, -1.75f}, {10, 0, -1.75f}, {{4, 0}})}, 0),
              Road({Lane({-100, 0, -1.75f}, {-10, 0, -1.75f}, {{2, 1}})}),
              Road({Lane({10, 0, -1.75f}, {100, 0, -1.75f})})});
}

TEST(SirenYield, ACarAtAJunctionWaitsForTheBikeAndGoesOnceItIsThrough) {
  for (bool siren : {true, false}) {
    Ride r(Crossing());
    r.siren = siren;
    r.w.Player().transform.SetPosition({1.75f, 0.5f, -45.0f});
    r.w.M().SpawnVehicleAt(3, 0, 0.75f, 1.0f);  // 22 m before the junction
    r.RideFor(3.0f, 5.0f, 1);
    int road = -1;
    ASSERT_NE(r.w.Entry(0, &road), nullptr);
    if (siren) {
      EXPECT_EQ(road, 3) << "it entered the junction in front of the bike";
      EXPECT_GT(lk::test::Deref(r.w.Entry(0), "its entry").VehicleProgress, 0.98f) << "it did not come up to the junction";
      // The bike crosses; the car goes on.
      r.w.Player().transform.SetPosition({1.75f, 0.5f, 30.0f});
      r.RideFor(3.0f, 5.0f, 1);
      ASSERT_NE(r.w.Entry(0, &road), nullptr);
      EXPECT_NE(road, 3) << "still waiting after the bike went through";
    } else {
      EXPECT_NE(road, 3) << "it waited without the siren";
    }
  }
}

}  // namespace
