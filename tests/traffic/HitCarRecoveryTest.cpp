// Hit cars that cannot come back, cars put (back) on their lanes, and what the report sees of them:
// no lane or junction held for good, no car placed on another body or launched, no wreck left on
// its roof, none sunk below the road unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "traffic/TrafficWorld.h"
#include "support/Require.h"

using namespace traffic_test;
using Hit = TrafficLaneManager::ActionWhenHit;

namespace {

lk::RigidBody& BodyOf(TrafficWorld& w, int id) {
  return lk::test::Deref(w.M().GetCarData()[static_cast<std::size_t>(id)].VehicleRigidbody.Get(), "the car's body");
}
AICarHandler& DriverOf(TrafficWorld& w, int id) {
  return lk::test::Deref(w.M().GetCarData()[static_cast<std::size_t>(id)].CarHandler.Get(), "the car's driver");
}
/// Knocks car `id` off its lane (as a hit does) and leaves its body at `at`, at rest.
void ThrowOff(TrafficWorld& w, int id, Vector3 at, lk::Quaternion rotation = lk::Quaternion::Identity()) {
  DriverOf(w, id).DebugBringOffRoad();
  ASSERT_FALSE(w.M().GetCarData()[static_cast<std::size_t>(id)].IsOnRoad) << "the car did not leave its lane";
  lk::RigidBody& body = BodyOf(w, id);
  body.Teleport(at, rotation);
  body.SetVelocity(Vector3::Zero());
  body.SetAngularVelocity(Vector3::Zero());
}
TrafficOptions Options(Vector3 player, Hit policy) {
  return {true, player, [policy](TrafficLaneManager& m) { m.TrafficActionWhenHit = policy; }};
}

}  // namespace

// A car that cannot drive back (no navigation mesh here: it gets no route) lies 25 m from its
// place. Its place, and the car queued behind it, move on within a bounded time: out of the
// player's sight the car is taken back into the pool and returns on its lane; in sight it stays
// where it lies, but no longer holds the lane.
TEST(HitCarRecovery, APlaceThatItsCarCannotReachStopsHoldingTheLane) {
  struct Case {
    const char* name;
    Vector3 player;
    bool backOnLane;
  };
  const std::vector<Case> cases = {
      {"the player far from the car", {120, 0, 60}, true},
      {"the player beside the car", {38, 0, 120}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 400})})}), Options(c.player, Hit::SmartAIDynamicallyRejoin));
    const int stuck = w.M().SpawnVehicleAt(0, 0, 0.3f);   // z = 120
    const int behind = w.M().SpawnVehicleAt(0, 0, 0.15f);  // z = 60
    w.Step(10);
    ThrowOff(w, stuck, {25, 0.3f, 120});
    const float placeBefore = lk::test::Deref(w.Entry(stuck), "entry").VehicleProgress;
    const float behindBefore = w.M().Travelled()[static_cast<std::size_t>(behind)];
    w.StepFor(40.0);
    EXPECT_GT(w.M().Travelled()[static_cast<std::size_t>(behind)] - behindBefore, 30.0f) << "the car behind is still held";
    EXPECT_GT(lk::test::Deref(w.Entry(stuck), "entry").VehicleProgress - placeBefore, 0.05f) << "the place still waits";
    EXPECT_EQ(w.M().GetCarData()[static_cast<std::size_t>(stuck)].IsOnRoad, c.backOnLane);
    if (!c.backOnLane) {
      const Vector3 p = BodyOf(w, stuck).GetTransform().Position();
      EXPECT_LT(Vector3::Distance(p, {25, 0, 120}), 3.0f) << "a car in the player's sight was taken away";
    }
  }
}

// A car the pool took from where it lay comes back on its lane only out of the player's sight,
// even where its place runs past the player.
TEST(HitCarRecovery, ACarTakenIntoThePoolComesBackOutOfSight) {
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 600})})}), Options({12, 0, 150}, Hit::StopBecomePhysical));
  const int car = w.M().SpawnVehicleAt(0, 0, 0.2f);  // z = 120
  w.Step(10);
  ThrowOff(w, car, {62, 0.3f, 120});  // 58 m from the player: out of sight
  const VehicleTrafficData& record = w.M().GetCarData()[static_cast<std::size_t>(car)];
  bool pooled = false, back = false;
  for (int i = 0; i < 60 * 50 && !back; ++i) {
    w.Step();
    const Vector3 p = BodyOf(w, car).GetTransform().Position();
    pooled |= record.IsOnRoad && p.y < -1000.0f;
    if (pooled && p.y > -1000.0f) {
      back = true;
      EXPECT_GT(Vector3::Distance(p, w.Player().transform.Position()), TrafficLaneManager::kOutOfSight) << "came back in sight";
    }
  }
  EXPECT_TRUE(pooled) << "never taken into the pool";
  EXPECT_TRUE(back) << "never came back on its lane";
}

// A car comes out of the pool onto its lane: the jump from 10 km below leaves it no velocity, and
// it waits in the pool while another body lies on its place.
TEST(HitCarRecovery, ACarFromThePoolArrivesAtRestAndOnlyWhereItsPlaceIsClear) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "a wreck on its place" : "its place clear");
    // Road 0 ends at a dead end at z = 400, where the car waits; road 1 lies far away.
    TrafficWorld w(Map({Road({Lane({0, 0, 300}, {0, 0, 400})}), Road({Lane({1000, 0, 0}, {1000, 0, 100})})}),
                   Options({0, 0, -5000}, Hit::StopBecomePhysical));
    const int car = w.M().SpawnVehicleAt(0, 0, 0.95f);
    const int wreck = w.M().SpawnVehicleAt(1, 0, 0.5f);
    w.StepFor(8.0);  // at its lane's end, in the pool
    lk::RigidBody& body = BodyOf(w, car);
    ASSERT_LT(body.GetTransform().Position().y, -1000.0f);
    if (blocked) {
      w.Player().transform.SetPosition({1010, 0, 50});  // wake the wreck so it takes part in the world
      w.Step(30);
      ThrowOff(w, wreck, {0.5f, 0.3f, 399});
    }
    w.Player().transform.SetPosition({14, 0, 380});
    float fastest = 0;
    for (int i = 0; i < 150; ++i) {
      w.Step();
      fastest = std::max(fastest, body.Velocity().Magnitude());
      if (blocked) {
        EXPECT_LT(body.GetTransform().Position().y, -1000.0f) << "put on top of the wreck at step " << i;
        if (body.GetTransform().Position().y > -1000.0f) break;
      }
    }
    EXPECT_LT(fastest, 20.0f) << "the jump from the pool became a velocity";
    if (!blocked) {
      EXPECT_NEAR(body.GetTransform().Position().z, 400.0f, 1.0f) << "not placed on its lane";
    }
    if (blocked) {
      // The wreck is cleared away: the car comes out at its place.
      ThrowOff(w, wreck, {200, 0.3f, 0});
      w.StepFor(2.0);
      EXPECT_NEAR(body.GetTransform().Position().z, 400.0f, 1.0f);
    }
  }
}

// A spawned car stands at its lane's start while its entry lies further on: it jumps to its
// place, where a sweep would have thrown it (and anything in its way) along the lane.
TEST(HitCarRecovery, ASpawnedCarJumpsFromItsLaneStartToItsPlace) {
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 4})})}), Options({0, 0, 130}, Hit::SmartAIDynamicallyRejoin));
  ASSERT_TRUE(w.M().SpawnRandomTrafficVehicle(0, 0));
  const float progress = lk::test::Deref(w.Entry(0), "entry").VehicleProgress;
  ASSERT_GT(progress, 0.25f) << "pick another seed: the car starts too near its lane's start to tell";
  lk::RigidBody& body = BodyOf(w, 0);
  float fastest = 0;
  for (int i = 0; i < 5; ++i) {
    w.Step();
    fastest = std::max(fastest, body.Velocity().Magnitude());
  }
  EXPECT_LT(fastest, 20.0f);
}

// Whatever a contact gives a car's body, it moves no faster than its kind can.
TEST(HitCarRecovery, ACarBodyIsNoFasterThanItsKindCanGo) {
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 400})})}), Options({30, 0, 100}, Hit::StopBecomePhysical));
  const int car = w.M().SpawnVehicleAt(0, 0, 0.25f);
  w.Step(10);
  ThrowOff(w, car, {10, 0.5f, 100});
  BodyOf(w, car).SetVelocity({0, 0, 200});
  w.Step(2);
  EXPECT_LE(BodyOf(w, car).Velocity().Magnitude(), DriverOf(w, car).MaxBodySpeed + 0.01f);
}

// A hit car on its roof is put back on its wheels while the player watches, and taken into the
// pool (to come back on its lane) once out of sight.
TEST(HitCarRecovery, AnUpturnedCarIsRightedOrTakenBackIntoThePool) {
  struct Case {
    const char* name;
    Vector3 player;
    bool backOnLane;
  };
  for (const Case& c : {Case{"in sight", {30, 0, 100}, false}, Case{"out of sight", {130, 0, 100}, true}}) {
    SCOPED_TRACE(c.name);
    TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 400})})}), Options(c.player, Hit::StopBecomePhysical));
    const int car = w.M().SpawnVehicleAt(0, 0, 0.25f);
    w.Step(10);
    ThrowOff(w, car, {10, 1.2f, 100}, lk::Quaternion::Euler(0, 30, 180));
    w.StepFor(8.0);
    const VehicleTrafficData& record = w.M().GetCarData()[static_cast<std::size_t>(car)];
    EXPECT_EQ(record.IsOnRoad, c.backOnLane);
    if (!c.backOnLane) {
      EXPECT_GT(BodyOf(w, car).GetTransform().Up().y, 0.9f) << "still on its roof";
      EXPECT_LT(Vector3::Distance(BodyOf(w, car).GetTransform().Position(), {10, 0, 100}), 3.0f);
    }
  }
}

// An off-lane car that sinks below the road is counted, as an on-lane one is.
TEST(HitCarRecovery, ACarOffItsLaneBelowTheRoadIsCounted) {
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 400})})}), Options({30, 0, 100}, Hit::StopBecomePhysical));
  const int car = w.M().SpawnVehicleAt(0, 0, 0.25f);
  w.Step(10);
  EXPECT_EQ(w.M().GetStats().belowRoad, 0);
  ThrowOff(w, car, {10, -22, 100});
  w.Step(5);
  EXPECT_GT(w.M().GetStats().belowRoad, 0);
}

// A junction entrance with no flag gives way to a wait-flag lane that a close stream of cars
// keeps busy; the car waiting there claims the junction after a while and gets in.
TEST(HitCarRecovery, AStreamWithTheRightOfWayCannotStarveAJunctionEntrance) {
  // Road 0: the starved approach into connector 0 of junction road 2; roads 1 and 3 make a loop
  // through connector 1 (marked WaitForClearIntersection); road 4 is the approach's exit.
  // The loop's connector is long, so the stream keeps several cars on it at once.
  MapTrafficData map = Map({Road({Lane({-100, 0, 0}, {-10, 0, 0}, {{2, 0}})}),
                            Road({Lane({0, 0, -120}, {0, 0, -30}, {{2, 1}})}),
                            Road({Lane({-10, 0, 0}, {10, 0, 0}, {{4, 0}}), Lane({0, 0, -30}, {0, 0, 30}, {{3, 0}}, true)}, 0),
                            Road({Lane({0, 0, 30}, {0, 0, 120}, {{1, 0}})}), Road({Lane({10, 0, 0}, {100, 0, 0})})});
  TrafficWorld w(std::move(map), {false, {0, 0, -5000}, {}});
  // A steady platoon round the loop, 12 m apart (the gap kept is 10 m, so nobody brakes):
  // road 1 holds loop metres 0 to 90, the connector 90 to 150, road 3 150 to 240.
  for (int i = 0; i < 20; ++i) {
    const float at = 12.0f * static_cast<float>(i);
    if (at < 90.0f) w.M().SpawnVehicleAt(1, 0, at / 90.0f);
    else if (at < 150.0f) w.M().SpawnVehicleAt(2, 1, (at - 90.0f) / 60.0f);
    else w.M().SpawnVehicleAt(3, 0, (at - 150.0f) / 90.0f);
  }
  const int waiting = w.M().SpawnVehicleAt(0, 0, 0.9f);
  int road = -1;
  for (int s = 0; s < 60 * 50 && road != 4; ++s) {
    w.Step();
    w.Entry(waiting, &road);
  }
  EXPECT_TRUE(road == 4 || road == 2) << "the car never got into the junction";
  EXPECT_EQ(w.M().GetStats().intersectionConflicts, 0);
}

// A car knocked into the water goes under and into the pool at once, in sight or not, and comes
// back on its lane later; it never lies on the seabed in play.
TEST(HitCarRecovery, ACarKnockedIntoTheWaterIsTakenIntoThePool) {
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 400})})}), Options({30, 0, 100}, Hit::StopBecomePhysical));
  lk::SceneObject& water = w.rt.CreateObject("Water");
  water.SetTag("Water");
  water.transform.SetPosition({40, 0, 100});
  auto& zone = water.AddComponent<lk::BoxCollider>();
  zone.isTrigger = true;
  zone.size = {20, 5, 20};
  const int car = w.M().SpawnVehicleAt(0, 0, 0.25f);
  w.Step(10);
  ThrowOff(w, car, {40, 2, 100});
  for (int i = 0; i < 100 && w.M().GetCarData()[static_cast<std::size_t>(car)].VehicleObj->transform.Position().y > -100.0f; ++i)
    w.Step();
  const lk::SceneObject& obj = *w.M().GetCarData()[static_cast<std::size_t>(car)].VehicleObj;
  EXPECT_LT(obj.transform.Position().y, -100.0f) << "still in play at y " << obj.transform.Position().y;
  EXPECT_FALSE(DriverOf(w, car).InWater);
}
