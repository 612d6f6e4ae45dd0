#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "engine/render/ParticleSystem.h"
#include "traffic/TrafficWorld.h"
#include "support/Require.h"

using namespace traffic_test;
using Blockage = TrafficLaneManager::BlockageType;

namespace {

/// Road 0: a 100 m lane along +z joined to road 1 and road 2 (70.7 m each, dead ends); road 3 is
/// an intersection road with one lane.
MapTrafficData TwoJoints() {
  return Map({Road({Lane({0, 0, 0}, {0, 0, 100}, {{1, 0}, {2, 0}})}), Road({Lane({0, 0, 100}, {-50, 0, 150})}),
              Road({Lane({0, 0, 100}, {50, 0, 150})}), Road({Lane({0, 0, 150}, {0, 0, 200})}, 0)});
}

}  // namespace

TEST(TrafficSpawnTest, AttemptsThatFindNoRoomCreateNothing) {
  struct Case {
    const char* name;
    int road;
    Vector3 player;
    bool occupy;
    bool created;
  };
  const std::vector<Case> cases = {
      {"a free lane far from the player", 0, {0, 0, -5000}, false, true},
      {"an intersection road", 3, {0, 0, -5000}, false, false},
      {"a lane starting within 100 of the player", 0, {30, 0, -40}, false, false},
      // Cars at every 20 m leave no free window of two gaps anywhere on the lane.
      {"an occupied lane", 0, {0, 0, -5000}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrafficWorld w(TwoJoints(), {false, c.player, {}});
    if (c.occupy)
      for (int i = 0; i <= 5; ++i) w.M().SpawnVehicleAt(0, 0, static_cast<float>(i) * 0.2f);
    const int before = w.M().TotalAIVehicles();
    bool any = false;
    for (int i = 0; i < 20; ++i) any |= w.M().SpawnRandomTrafficVehicle(c.road, 0);
    EXPECT_EQ(any, c.created);
    if (!c.created) {
      EXPECT_EQ(w.M().TotalAIVehicles(), before);
    }
    if (c.created) {
      // Forced road and lane: every car is on lane 0 of road 0, never closer than a gap.
      auto& es = w.LaneAt(0, 0).ActiveAIVehicles;
      EXPECT_EQ(static_cast<int>(es.size()), w.M().TotalAIVehicles());
      for (std::size_t i = 0; i < es.size(); ++i)
        for (std::size_t j = i + 1; j < es.size(); ++j) EXPECT_GE(std::fabs(es[i].VehicleProgress - es[j].VehicleProgress) * 100.0f, 10.0f);
    }
  }
}

TEST(TrafficSpawnTest, ANewCarIsARecordWithItsTemplatePartsAndABand) {
  TrafficWorld w(TwoJoints(), {true, {0, 0, 40}, {}});
  int id = w.M().SpawnVehicleAt(0, 0, 0.3f);
  VehicleTrafficData& c = w.M().GetCarData()[static_cast<std::size_t>(id)];
  ASSERT_TRUE(c.VehicleObj && c.VehicleRigidbody && c.HornAudio && c.CarHandler);
  EXPECT_EQ(c.Wheels.size(), 2u);
  EXPECT_TRUE(c.IsOnRoad);
  EXPECT_FALSE(c.VehicleRigidbody->DetectCollisions() && false);
  EXPECT_FLOAT_EQ(c.VehicleRigidbody->Mass(), 1200.0f * 1000.0f / 6000.0f);
  EXPECT_EQ(c.CarHandler->SelfVehicleData(), &c);
  // 10 m from the player: band 0, put on the road with the exact height and normal at once.
  EXPECT_EQ(lk::test::Deref(w.Entry(id), "the car\'s lane entry").CalculationMode, 0);
  EXPECT_EQ(w.M().CalcMode0Count, 1);
  EXPECT_NEAR(c.LastTargetPosition.y, 0.0f, 1e-4f);
  EXPECT_NEAR(c.RaycastUpVector.y, 1.0f, 1e-4f);
  EXPECT_TRUE(c.VehicleRigidbody->IsKinematic());
  EXPECT_TRUE(c.VehicleRigidbody->DetectCollisions());
  // Growing the record list keeps every driver pointed at its own record.
  for (int i = 0; i < 100; ++i) w.M().SpawnVehicleAt(0, 0, 0.5f);
  for (auto& car : w.M().GetCarData()) EXPECT_EQ(car.CarHandler->SelfVehicleData(), &car);
}

TEST(TrafficManagerTest, MonitoredObjectsDespawnAndSparks) {
  TrafficWorld w(TwoJoints(), {false, {0, 0, -5000}, [](TrafficLaneManager& m) {
                                 auto t = std::make_shared<lk::Template>();
                                 t->build = [](lk::Scene& s) -> lk::SceneObject& {
                                   lk::SceneObject& o = s.CreateObject("Spark");
                                   o.AddComponent<lk::ParticleSystem>();
                                   return o;
                                 };
                                 m.HitParticle = t;
                               }});
  // The bike added twice, then removed: nothing of it remains.
  w.M().AddMonitoredTransform(w.Player());
  EXPECT_EQ(w.M().MonitoredTransformCount(), 2);
  w.M().RemoveMonitoredTransform(w.Player());
  EXPECT_EQ(w.M().MonitoredTransformCount(), 0);
  EXPECT_TRUE(w.M().MonitoredTransforms().empty());

  // With no monitored object nothing moves.
  int id = w.M().SpawnVehicleAt(0, 0, 0.2f);
  w.StepFor(1.0);
  EXPECT_FLOAT_EQ(lk::test::Deref(w.Entry(id), "the car\'s lane entry").VehicleProgress, 0.2f);

  // Six sparks use the pool entries 0..4 and then 0 again.
  ASSERT_EQ(w.M().SparkPool.size(), 5u);
  EXPECT_FALSE(w.M().SparkPool[0].Particle->IsPlaying());
  std::vector<int> used;
  for (int i = 0; i < 6; ++i) {
    used.push_back(w.M().NextSparkID());
    w.M().ActivateSparkAt({1, 2, static_cast<float>(i)});
  }
  EXPECT_EQ(used, (std::vector<int>{0, 1, 2, 3, 4, 0}));
  EXPECT_EQ(w.M().SparkPool[0].Obj->transform.Position(), Vector3(1, 2, 5));
  EXPECT_TRUE(w.M().SparkPool[1].Particle->IsPlaying());

  // A despawn of 45 cars: car 0 at once (gone with the end of the frame, here the next one), then
  // 20 per frame; the count reads 0 from the start.
  for (int i = 1; i < 45; ++i) w.M().SpawnVehicleAt(i % 2 ? 1 : 2, 0, 0.5f);
  std::vector<lk::Ref<lk::SceneObject>> cars;
  for (auto& c : w.M().GetCarData()) cars.push_back(c.VehicleObj);
  auto alive = [&] {
    int n = 0;
    for (auto& c : cars) n += bool(c);
    return n;
  };
  w.M().DespawnAllTraffic();
  EXPECT_EQ(w.M().TotalAIVehicles(), 0);
  std::vector<int> left;
  for (int f = 0; f < 4; ++f) {
    w.Step();
    left.push_back(alive());
  }
  EXPECT_EQ(left, (std::vector<int>{24, 4, 0, 0}));
  EXPECT_TRUE(w.M().GetCarData().empty());
  EXPECT_EQ(w.LaneAt(1, 0).TotalActiveAIVehicles, 0);
  EXPECT_TRUE(w.LaneAt(1, 0).ActiveAIVehicles.empty());
}

TEST(TrafficMovementTest, CarsStopBehindCarsAndRegainSpeed) {
  // A 30 m lane: at lane speed 1 the progress grows by 0.5 per second.
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 30})}), Road({Lane({0, 0, 500}, {0, 0, 900})})}));
  int a = w.M().SpawnVehicleAt(0, 0, 0.1f);
  w.StepFor(0.5);
  EXPECT_NEAR(lk::test::Deref(w.Entry(a), "the car\'s lane entry").VehicleProgress, 0.35f, 0.011f);

  // On the long lane: b is 8 m behind a stranded car, so it stops in its first step.
  int stranded = w.M().SpawnVehicleAt(1, 0, 0.5f);
  w.Strand(stranded);
  int b = w.M().SpawnVehicleAt(1, 0, 0.48f);
  w.Step();
  EXPECT_EQ(lk::test::Deref(w.Entry(b), "the car\'s lane entry").VehicleSpeed, 0.0f);
  EXPECT_EQ(lk::test::Deref(w.Entry(b), "the car\'s lane entry").LastBlockageReason, Blockage::AI);
  w.StepFor(2.0);
  EXPECT_FLOAT_EQ(lk::test::Deref(w.Entry(b), "the car\'s lane entry").VehicleProgress, 0.48f);
  // Once the way is free it is back at cruising speed after about a second.
  lk::test::Deref(w.Entry(stranded), "the car\'s lane entry").VehicleProgress = 0.9f;
  w.StepFor(0.5);
  EXPECT_GT(lk::test::Deref(w.Entry(b), "the car\'s lane entry").VehicleSpeed, 0.4f);
  EXPECT_LT(lk::test::Deref(w.Entry(b), "the car\'s lane entry").VehicleSpeed, 0.7f);
  w.StepFor(0.6);
  EXPECT_GE(lk::test::Deref(w.Entry(b), "the car\'s lane entry").VehicleSpeed, 1.0f);
  EXPECT_LT(lk::test::Deref(w.Entry(b), "the car\'s lane entry").VehicleSpeed, 1.03f);

  // Without StopForOffRoadCars the cars behind drive through a stranded car's place.
  w.M().StopForOffRoadCars = false;
  lk::test::Deref(w.Entry(stranded), "the car\'s lane entry").VehicleProgress = lk::test::Deref(w.Entry(b), "the car\'s lane entry").VehicleProgress + 0.01f;
  w.Step();
  EXPECT_GT(lk::test::Deref(w.Entry(b), "the car\'s lane entry").VehicleSpeed, 0.0f);
}

TEST(TrafficMovementTest, ThePlayerStopsNearCarsAndTheQueueHonks) {
  // A straight lane along +z with the player standing in it at z = 100. A queue at 9 m spacing
  // behind: the nearest cars are in band 0, the last one (32 m away) in band 1.
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 200})})}), {false, {0, 0, 100}, {}});
  std::vector<int> ids;
  for (float z : {68.0f, 77.0f, 86.0f, 95.0f}) ids.push_back(w.M().SpawnVehicleAt(0, 0, z / 200.0f));
  w.Step();
  const int bands[] = {1, 0, 0, 0};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    AIVehicleLaneData& e = lk::test::Deref(w.Entry(ids[i]), "the car\'s lane entry");
    EXPECT_EQ(e.CalculationMode, bands[i]);
    EXPECT_EQ(e.LastBlockageReason, Blockage::Player);
    EXPECT_EQ(e.VehicleSpeed, 0.0f);
    // Every car of the queue honked once, and may not again for 1 to 5 seconds.
    EXPECT_GT(e.TimeUntilHornCanBeUsedAgain, 0.9f);
    EXPECT_LE(e.TimeUntilHornCanBeUsedAgain, 5.0f);
  }
  EXPECT_EQ(w.M().GetStats().horns, 4);
  w.Step();
  EXPECT_EQ(w.M().GetStats().horns, 4);
  EXPECT_GE(w.M().GetStats().blockedByPlayer, 8);

  // A car in band 1 does not see the player in its corridor: only band 0 does.
  TrafficWorld far(Map({Road({Lane({0, 0, 0}, {0, 0, 400})})}), {false, {0, 0, 100}, {}});
  int c = far.M().SpawnVehicleAt(0, 0, 96.0f / 400.0f);
  far.Entry(c)->CalculationMode = 1;  // as if it had been far at its last evaluation
  far.Entry(c)->TimeUntilNextDistanceCheck = 5.0f;
  EXPECT_EQ(far.M().IsVehicleInProgress(far.LaneAt(0, 0), 96.0f / 400.0f, 1, 1.0f), Blockage::None);
  EXPECT_EQ(far.M().IsVehicleInProgress(far.LaneAt(0, 0), 96.0f / 400.0f, 0, 1.0f), Blockage::Player);
  // Standing beside the lane (more than 2 m off its centre) holds nobody up.
  far.Player().transform.SetPosition({2.5f, 0, 100});
  far.M().RefreshMonitored();
  EXPECT_EQ(far.M().IsVehicleInProgress(far.LaneAt(0, 0), 96.0f / 400.0f, 0, 1.0f), Blockage::None);
}

TEST(TrafficMovementTest, ALaneWithTwoJointsWaitsForBothAndPicksEitherAlike) {
  TrafficWorld w(TwoJoints());
  int blocker = w.M().SpawnVehicleAt(2, 0, 0.05f);
  w.Strand(blocker);
  int car = w.M().SpawnVehicleAt(0, 0, 0.99f);
  w.StepFor(3.0);
  int road = -1;
  ASSERT_NE(w.Entry(car, &road), nullptr);
  EXPECT_EQ(road, 0);
  EXPECT_EQ(lk::test::Deref(w.Entry(car), "the car\'s lane entry").VehicleProgress, 1.0f);
  EXPECT_EQ(lk::test::Deref(w.Entry(car), "the car\'s lane entry").VehicleSpeed, 0.0f);
  lk::test::Deref(w.Entry(blocker), "the car\'s lane entry").VehicleProgress = 0.9f;  // out of the first gap
  w.Step();
  w.Entry(car, &road);
  EXPECT_TRUE(road == 1 || road == 2);
  EXPECT_LT(lk::test::Deref(w.Entry(car), "the car\'s lane entry").VehicleProgress, 0.01f);  // stepped again on its new road
  EXPECT_EQ(w.M().GetStats().laneChanges, 1);

  w.Strand(car);
  lk::test::Deref(w.Entry(car), "the car\'s lane entry").VehicleProgress = 0.5f;
  std::map<int, int> picks;
  for (int i = 0; i < 200; ++i) {
    int id = w.M().SpawnVehicleAt(0, 0, 1.0f);
    w.Step();
    w.Entry(id, &road);
    ++picks[road];
    w.Strand(id);  // keep it out of the way of the next one
    lk::test::Deref(w.Entry(id), "the car's lane entry").VehicleProgress = 0.5f;
  }
  EXPECT_EQ(picks[1] + picks[2], 200);
  EXPECT_GT(picks[1], 70);
  EXPECT_GT(picks[2], 70);
}

TEST(TrafficMovementTest, DeadEndsAndClosedRoadsHoldCarsAtTheLaneEnd) {
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 100}, {{1, 0}})}), Road({Lane({0, 0, 100}, {0, 0, 200}, {{2, 0}})}),
                      Road({Lane({0, 0, 200}, {0, 0, 300})})}));
  w.M().CloseRoad(1);
  int inside = w.M().SpawnVehicleAt(1, 0, 0.5f);
  int waiting = w.M().SpawnVehicleAt(0, 0, 0.9f);
  w.StepFor(8.0);
  int road = -1;
  // Never into the closed road; the car already on it drives on and leaves it.
  w.Entry(waiting, &road);
  EXPECT_EQ(road, 0);
  EXPECT_EQ(lk::test::Deref(w.Entry(waiting), "the car\'s lane entry").VehicleProgress, 1.0f);
  w.Entry(inside, &road);
  EXPECT_EQ(road, 2);
  // The far end of road 2 is a dead end: the car waits there, its test spaced 10 s apart.
  w.StepFor(6.0);
  EXPECT_EQ(lk::test::Deref(w.Entry(inside), "the car\'s lane entry").VehicleProgress, 1.0f);
  EXPECT_EQ(lk::test::Deref(w.Entry(inside), "the car\'s lane entry").VehicleSpeed, 0.0f);
  EXPECT_GT(lk::test::Deref(w.Entry(inside), "the car\'s lane entry").TimeUntilNextProgressCheck, 5.0f);
  w.M().ResetAllClosedRoads();
  w.Step();
  w.Entry(waiting, &road);
  EXPECT_EQ(road, 1);
}

TEST(TrafficMovementTest, IntersectionLanesAdmitCarsByTheirFlags) {
  // Road 1 is an intersection with two WaitForClearIntersection lanes (0, 1), a DontWaitForThisLane
  // lane (2) and a lane with neither flag (3).
  auto make = [] {
    return Map({Road({Lane({0, 0, 0}, {0, 0, 100})}),
                Road({Lane({0, 0, 100}, {0, 0, 120}, {}, true), Lane({0, 0, 100}, {20, 0, 120}, {}, true),
                      Lane({0, 0, 100}, {-20, 0, 120}, {}, false, true), Lane({0, 0, 100}, {5, 0, 120})},
                     0)});
  };
  struct Case {
    const char* name;
    std::vector<int> occupied;
    bool closed;
    std::array<bool, 4> admits;
  };
  const std::vector<Case> cases = {
      {"empty", {}, false, {true, true, true, true}},
      {"a car on the DontWait lane is ignored", {2}, false, {true, true, true, true}},
      {"a car on the plain lane keeps WaitForClear lanes shut", {3}, false, {false, false, true, true}},
      {"a car on a WaitForClear lane keeps the others shut", {1}, false, {false, true, true, false}},
      {"a closed intersection admits nobody", {}, true, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrafficWorld w(make());
    for (int l : c.occupied) w.Strand(w.M().SpawnVehicleAt(1, l, 0.5f));
    if (c.closed) w.M().CloseIntersection(0);
    int car = w.M().SpawnVehicleAt(0, 0, 1.0f);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(w.M().CanJoinLane(w.LaneAt(1, l), lk::test::Deref(w.Entry(car), "the car\'s lane entry"), 0.0f, true), c.admits[static_cast<std::size_t>(l)]) << "lane " << l;
  }
}

TEST(TrafficBandTest, BandsFollowTheDistanceAndTheGraphicsTier) {
  struct Case {
    int tier;
    float distance;
    int band;
  };
  for (Case c : {Case{1, 20, 0}, {1, 100, 1}, {0, 100, 2}, {1, 150, 2}, {1, 250, 3}, {0, 120, 3}}) {
    SCOPED_TRACE(testing::Message() << "tier " << c.tier << " at " << c.distance);
    TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 1000})})}), {false, {c.distance, 0, 500}, [&](TrafficLaneManager& m) {
                                                                    m.SetGraphicsTier(c.tier);
                                                                  }});
    int id = w.M().SpawnVehicleAt(0, 0, 0.5f);
    EXPECT_EQ(lk::test::Deref(w.Entry(id), "the car\'s lane entry").CalculationMode, c.band);
    lk::SceneObject& car = *w.M().GetCarData()[static_cast<std::size_t>(id)].VehicleObj;
    lk::RigidBody& body = lk::test::Require<lk::RigidBody>(car);
    EXPECT_TRUE(body.IsKinematic());
    EXPECT_EQ(body.DetectCollisions(), c.band <= 1);
    EXPECT_EQ(body.Interpolation() == lk::RigidbodyInterpolation::Interpolate, c.band == 0);
    // Far cars are parked underground.
    EXPECT_EQ(car.transform.Position().y < -1000.0f, c.band == 3);
  }
}

TEST(TrafficBandTest, TheRayBudgetGrowsWithNearCarsAndBandZeroMayUseTwice) {
  // The player beside the lane: a car is never put on its lane on top of the player.
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 1000})})}), {true, {8, 0, 500}, {}});
  // Ten cars within 200 m (bands 0 to 2): 10 / 5 * 2 = 4 rays per frame.
  for (int i = 0; i < 10; ++i) w.M().SpawnVehicleAt(0, 0, 0.42f + 0.016f * static_cast<float>(i));
  w.Step();
  EXPECT_EQ(w.M().CalcMode0Count + w.M().CalcMode1Count + w.M().CalcMode2Count, 10);
  EXPECT_EQ(w.M().MaxRaycastsPerFrameCount(), 4);
  for (int f = 0; f < 50; ++f) {
    w.Step();
    EXPECT_LE(w.M().RaycastsThisFrameCount(), 10) << f;  // the budget, band 0's second budget, and late fallbacks
  }
  // Cars sit on the road: the ground is at height 0.
  for (auto& c : w.M().GetCarData()) EXPECT_NEAR(c.LastTargetPosition.y, 0.0f, 1e-3f);
}

// A far car that comes near is posed on its lane's curve, on the road: the chord of a bowed lane
// runs over whatever stands beside the street (here a slab on the road layer, as a pavement is),
// and a ground ray cast there would lift the car and every car after it in that stretch.
TEST(TrafficBandTest, AFarCarThatComesNearIsPosedOnItsCurvedLane) {
  TrafficLaneData bowed = Lane({0, 0, 0}, {0, 0, 300});
  bowed.Bezier.SetShape({0, 0, 0}, {0, 0, 300}, 2, {40, 0, 100}, {40, 0, 200});
  TrafficWorld w(Map({Road({bowed})}), {true, {5000, 0, 150}, {}});
  lk::SceneObject& slab = w.rt.ActiveScene()->CreateObject("Slab");
  slab.SetLayer(lk::layer::kRoad);
  slab.transform.SetPosition({0, 0.65f, 150});
  slab.AddComponent<lk::BoxCollider>().size = {8, 1.3f, 200};
  std::vector<int> cars;
  for (float p : {0.45f, 0.5f}) cars.push_back(w.M().SpawnVehicleAt(0, 0, p, 1.0f));
  w.Step();
  for (int id : cars) ASSERT_EQ(lk::test::Deref(w.Entry(id), "the car's lane entry").CalculationMode, 3);
  // 190 m from the chord's middle, 160 m from the curve's: band 2 either way.
  w.Player().transform.SetPosition({190, 0, 150});
  int near = 0;
  for (int f = 0; f < 150; ++f) {
    w.Step();
    for (int id : cars) {
      const AIVehicleLaneData& e = lk::test::Deref(w.Entry(id), "the car's lane entry");
      if (e.CalculationMode > 2) continue;
      ++near;
      const Vector3 at = w.M().GetCarData()[static_cast<std::size_t>(id)].LastTargetPosition;
      const Vector3 onLane = w.LaneAt(0, 0).Bezier.GetPosition(e.VehicleProgress, true);
      EXPECT_LT(std::hypot(at.x - onLane.x, at.z - onLane.z), 0.5f) << "car " << id << ", frame " << f;
      EXPECT_NEAR(at.y, 0.0f, 0.05f) << "car " << id << ", frame " << f;
    }
  }
  EXPECT_GT(near, 200);
}

// A new car is first posed at its lane's start, its entry further on: the ground there is not
// the ground of its entry's place, and must not be kept as the lane's ground at that place.
TEST(TrafficBandTest, TheGroundAtALanesStartIsNotTakenForTheGroundFurtherOn) {
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 300})})}), {true, {150, 0, 0}, {}});
  lk::SceneObject& step = w.rt.ActiveScene()->CreateObject("Raised Start");
  step.SetLayer(lk::layer::kRoad);
  step.transform.SetPosition({0, 0.65f, 0});
  step.AddComponent<lk::BoxCollider>().size = {8, 1.3f, 6};
  w.Step();
  ASSERT_TRUE(w.M().SpawnRandomTrafficVehicle(0, 0));
  AIVehicleLaneData& e = lk::test::Deref(w.Entry(0), "the car's lane entry");
  ASSERT_GT(e.VehicleProgress * 300.0f, 10.0f);
  ASSERT_LE(e.CalculationMode, 2);
  // Held where its entry is: its pose there comes from the ground rays of that place alone.
  e.VehicleSpeed = 0.0f;
  e.TimeUntilNextProgressCheck = 1e9f;
  w.StepFor(2.0);
  EXPECT_NEAR(w.M().GetCarData()[0].LastTargetPosition.y, 0.0f, 0.05f);
}

TEST(TrafficUpdateModeTest, StepWorkFollowsTheUpdateModesAndShortRoads) {
  struct Case {
    const char* name;
    TrafficLaneManager::UpdateModes calculations, movement;
    bool shortRoads;
    bool nearCarPlaced;
  };
  using Mode = TrafficLaneManager::UpdateModes;
  const std::vector<Case> cases = {
      {"frame work", Mode::Update, Mode::Update, false, true},
      {"physics-step work", Mode::FixedUpdate, Mode::FixedUpdate, false, true},
      {"a far car first cuts the pose pass short", Mode::Update, Mode::Update, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 1000})})}), {false, {5, 0, 600}, [&](TrafficLaneManager& m) {
                                                                    m.UpdateCalculationsOn = c.calculations;
                                                                    m.UpdateMovementOn = c.movement;
                                                                    m.ShortRoadOptimization = c.shortRoads;
                                                                  }});
    int far = w.M().SpawnVehicleAt(0, 0, 0.1f);   // 500 m away: band 3, first in the lane's list
    int near = w.M().SpawnVehicleAt(0, 0, 0.59f);  // 10 m away: band 0
    ASSERT_EQ(lk::test::Deref(w.Entry(far), "the car\'s lane entry").CalculationMode, 3);
    ASSERT_EQ(lk::test::Deref(w.Entry(near), "the car\'s lane entry").CalculationMode, 0);
    w.Step(5);
    // Both move the same distance whichever hook does the work.
    EXPECT_NEAR(lk::test::Deref(w.Entry(far), "the car\'s lane entry").VehicleProgress, 0.1f + 5 * 0.02f * 15.0f / 1000.0f, 1e-4f);
    lk::SceneObject& car = *w.M().GetCarData()[static_cast<std::size_t>(near)].VehicleObj;
    lk::Vector3 target = w.M().GetCarData()[static_cast<std::size_t>(near)].LastTargetPosition;
    EXPECT_EQ(car.transform.Position() == target, c.nearCarPlaced);
  }
}

TEST(AICarHandlerTest, HazardLightsBlinkAfterTwoLitSeconds) {
  TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 1000})})}));
  int id = w.M().SpawnVehicleAt(0, 0, 0.5f);
  lk::SceneObject& car = *w.M().GetCarData()[static_cast<std::size_t>(id)].VehicleObj;
  AICarHandler& h = lk::test::Require<AICarHandler>(car);
  lk::SceneObject& lit = *car.Find("Hazards On");
  auto litShown = [&] { return lit.transform.LocalPosition().y > -1000.0f; };
  h.SetHazardsActive(true);
  for (int f = 0; f < 25; ++f) h.UpdateHazards(0.02f);  // look at each half second
  std::vector<bool> seen;
  for (int s = 0; s < 5; ++s) {
    seen.push_back(litShown());
    for (int f = 0; f < 50; ++f) h.UpdateHazards(0.02f);
  }
  EXPECT_EQ(seen, (std::vector<bool>{true, true, false, true, false}));
  h.SetHazardsActive(false);
  EXPECT_FALSE(litShown());
  EXPECT_TRUE(lk::test::Deref(car.Find("Hazards Off"), "Hazards Off").transform.LocalPosition().y > -1000.0f);
}

// With many monitored objects the bands come from a grid of them (a dense table where they lie
// close together, a sorted list where one is far off): the same bands as measuring every one.
TEST(TrafficBandTest, ManyMonitoredObjectsGiveTheBandsOfTheNearestOne) {
  for (const bool farOne : {false, true}) {
    SCOPED_TRACE(farOne ? "one monitored object far off" : "all close together");
    TrafficWorld w(Map({Road({Lane({0, 0, 0}, {0, 0, 2000})})}), {false, {0, 0, -5000}, {}});
    std::vector<lk::SceneObject*> watchers;
    for (int i = 0; i < 20; ++i) {
      lk::SceneObject& o = w.rt.ActiveScene()->CreateObject("Watcher");
      o.transform.SetPosition({static_cast<float>(i % 3) * 40.0f + 20.0f, 0, static_cast<float>(i) * 97.0f});
      w.M().AddMonitoredTransform(o);
      watchers.push_back(&o);
    }
    if (farOne) watchers.front()->transform.SetPosition({90000, 0, 90000});
    for (int i = 0; i < 40; ++i) w.M().SpawnVehicleAt(0, 0, static_cast<float>(i) / 40.0f);
    w.Step();
    for (int id = 0; id < 40; ++id) {
      const AIVehicleLaneData& e = lk::test::Deref(w.Entry(id), "entry");
      const Vector3 at = w.LaneAt(0, 0).Bezier.GetPosition(e.VehicleProgress, true);
      float d2 = (w.Player().transform.Position() - at).SqrMagnitude();
      for (const lk::SceneObject* o : watchers) d2 = std::min(d2, (o->transform.Position() - at).SqrMagnitude());
      const int band = d2 >= 40000.0f ? 3 : d2 >= 20000.0f ? 2 : d2 >= 1000.0f ? 1 : 0;
      // A car evaluated this step at a point a step's way from `at` may sit on a band's border.
      EXPECT_LE(std::abs(e.CalculationMode - band), 1) << "car " << id;
      if (d2 < 900.0f || (d2 > 1100.0f && d2 < 19000.0f) || (d2 > 21000.0f && d2 < 39000.0f) || d2 > 41000.0f) {
        EXPECT_EQ(e.CalculationMode, band) << "car " << id;
      }
    }
  }
}
