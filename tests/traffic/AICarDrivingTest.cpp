/*
 * Calls one traffic car's driver by hand and checks what it leaves in its inputs, its wheels and
 * its road record. The steering and throttle tests pass a position, a target and a time step
 * straight to AIInputCalculation, so time there is the number of calls times 0.02 s and the scene
 * is not stepped. Obstacles are injected as hit distances. The wheel test presets the inputs and
 * reads the torques back, and the rejoin test lets world time run.
 */
#include <gtest/gtest.h>

#include <memory>

#include "backends/nav/RecastNavMesh.h"
#include "engine/physics/RigidBody.h"
#include "engine/physics/WheelCollider.h"
#include "support/TestWorld.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficData.h"
#include "traffic/TrafficLaneManager.h"

namespace {

using lk::Vector3;

// A manager with the rejoin policy and one car at the origin facing +z, in a world without an
// engine physics world (casts hit nothing).
struct DrivingWorld {
  // Declared before the world, whose scene build fills them.
  TrafficLaneManager* manager = nullptr;
  lk::RigidBody* body = nullptr;
  AICarHandler* driver = nullptr;
  // The lambda writes through this while the struct is still being constructed. Pointers placed
  // after the world would have their nullptr initialisers run later and wipe what it stored.
  lk::test::TestWorld world{[this](lk::Scene& scene) {
    lk::SceneObject& m = scene.CreateObject("Traffic");
    manager = &m.AddComponent<TrafficLaneManager>();
    manager->TrafficActionWhenHit = TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin;
    lk::SceneObject& car = scene.CreateObject("Car");
    body = &car.AddComponent<lk::RigidBody>();
    driver = &car.AddComponent<AICarHandler>();
  }};
};

TEST(AICarSteering, HeadingErrorSteersTowardsTheTarget) {
  struct Case {
    Vector3 target;
    float yaw;
    float horizontal;
  };
  // Steering is the signed heading error over the 20-degree lock, clamped to -1..1, positive to
  // the right: 90 / 20 = 4.5 becomes 1, while 5.71 / 20 stays 0.2855.
  const Case cases[] = {
      {{0, 0, 10}, 0, 0.0f},     // straight ahead
      {{10, 0, 0}, 0, 1.0f},     // 90 degrees right: full right lock
      {{-10, 0, 0}, 0, -1.0f},   // left
      {{2, 0, 20}, 0, 0.2855f},  // atan(2/20) = 5.71 degrees of the 20-degree lock
      {{10, 0, 0}, 90, 0.0f},    // facing the target already
  };
  for (const Case& c : cases) {
    // A new world per case keeps one case's inputs and timers out of the next.
    DrivingWorld w;
    w.driver->GetTransform().SetLocalEulerAngles({0, c.yaw, 0});
    float distance = 0;
    w.driver->AIInputCalculation({0, 0, 0}, c.target, distance, 0.02f);
    EXPECT_NEAR(w.driver->Inputs.InputHorizontal, c.horizontal, 1e-3f) << c.target.x << "," << c.target.z << " yaw " << c.yaw;
    EXPECT_NEAR(distance, c.target.Magnitude(), 1e-4f);
  }
}

TEST(AICarSteering, CentreRayCloseAheadStopsThenReversesWithMirroredSteering) {
  DrivingWorld w;
  const int centre = 2;  // -40, -20, 0, 20 degrees
  ASSERT_EQ(w.driver->ObstacleRayCount(), 4);
  w.driver->SetObstacleHit(centre, 5.0f);
  float d = 0;
  w.driver->AIInputCalculation({0, 0, 0}, {10, 0, 10}, d, 0.02f);
  EXPECT_FLOAT_EQ(w.driver->Inputs.RaycastSpeedAdjustment, 0.1f) << "0 before the forward clamp to 0.1";
  EXPECT_FALSE(w.driver->Inputs.WantToReverse);
  // With the call above this makes 101 steps of 0.02 s, 2.02 s in all, just past the two-second
  // hold.
  for (int i = 0; i < 100; ++i) w.driver->AIInputCalculation({0, 0, 0}, {10, 0, 10}, d, 0.02f);
  EXPECT_TRUE(w.driver->Inputs.WantToReverse) << "two seconds held";
  EXPECT_FLOAT_EQ(w.driver->Inputs.InputAcceleration, -0.2f);
  // Driving forward, a target 45 degrees to the right would give full right lock, so a negative
  // value shows the flipped sign.
  EXPECT_LT(w.driver->Inputs.InputHorizontal, 0.0f) << "target to the right, steering mirrored";

  DrivingWorld closer;
  closer.driver->SetObstacleHit(centre, 3.0f);
  closer.driver->Inputs.InputAcceleration = 0.0f;
  closer.driver->AIInputCalculation({0, 0, 0}, {0, 0, 10}, d, 0.02f);
  // -0.25 * (1 - 3 / 30) = -0.225, so the clamp does not bite here.
  EXPECT_FLOAT_EQ(closer.driver->Inputs.RaycastHorizontalAdjustment,
                  lk::Clamp((-0.25f - 0.0f) * (1.0f - 3.0f / 30.0f), -1.0f, 1.0f));
}

TEST(AICarSteering, ThrottleNeverAboveTheRayFactorAndCutAboveTopSpeed) {
  DrivingWorld w;
  float d = 0;
  w.driver->Inputs.Speed = 90.0f;  // above MaxSpeed 80
  w.driver->AIInputCalculation({0, 0, 0}, {5, 0, 10}, d, 0.02f);
  EXPECT_LE(w.driver->Inputs.InputAcceleration, 0.0f);
  w.driver->Inputs.Speed = 20.0f;
  w.driver->AIInputCalculation({0, 0, 0}, {0, 0, 10}, d, 0.02f);
  EXPECT_LE(w.driver->Inputs.InputAcceleration, w.driver->Inputs.RaycastSpeedAdjustment);
  // Together with the cap checked above, this also needs the ray factor itself to exceed 0.9 when
  // no hit is injected.
  EXPECT_GT(w.driver->Inputs.InputAcceleration, 0.9f);

  // Throttle on but standing still for two seconds backs the car out.
  DrivingWorld stuck;
  stuck.driver->Inputs.InputAcceleration = 0.5f;
  for (int i = 0; i < 101; ++i) stuck.driver->AIInputCalculation({0, 0, 0}, {0, 0, 10}, d, 0.02f);
  EXPECT_TRUE(stuck.driver->Inputs.WantToReverse);
}

TEST(AICarWheels, HandBrakeHoldsOnlyTheRearWheelsAndOneRearWheelGetsNoAntiRoll) {
  DrivingWorld w;
  lk::SceneObject& car = w.driver->GetObject();
  auto wheel = [&](const char* name) {
    lk::SceneObject& o = w.world.ActiveScene().CreateObject(name, &car);
    return lk::Ref<lk::WheelCollider>(&o.AddComponent<lk::WheelCollider>());
  };
  w.driver->Config.FrontWheels = {wheel("FL"), wheel("FR")};
  // A single rear wheel leaves that axle without a pair for CalculateAntiRoll to compare.
  w.driver->Config.RearWheels = {wheel("RL")};
  w.driver->Inputs.IsHandbrakeActive = true;
  w.driver->Inputs.InputBrake = 1.0f;
  w.driver->Inputs.WantedRPM = 300.0f;
  w.driver->UpdateFrontWheels(0.02f);
  w.driver->UpdateRearWheels();
  // With the handbrake on, full brake input reaches the rear wheel only, and the front wheel keeps
  // its motor torque.
  EXPECT_EQ(w.driver->Config.FrontWheels[0]->brakeTorque, 0.0f);
  EXPECT_EQ(w.driver->Config.FrontWheels[0]->motorTorque, 150.0f);
  EXPECT_EQ(w.driver->Config.RearWheels[0]->brakeTorque, 5500.0f);
  EXPECT_EQ(w.driver->Inputs.WantedRPM, 0.0f) << "the brake clears the request";
  const Vector3 before = w.body->Velocity();
  w.driver->CalculateAntiRoll();
  EXPECT_EQ(w.body->Velocity().x, before.x);
}

TEST(AICarRejoin, FirstRouteStartsTwoSecondsAfterTheHitAndFailsWithoutAMesh) {
  DrivingWorld w;
  VehicleTrafficData record(&w.driver->GetObject(), {}, {}, w.body, w.driver);
  w.driver->Setup(w.body, &record, nullptr, nullptr);
  // The counter is static and outlives a single test, so only its change counts.
  const int before = AICarHandler::RouteGenerations;
  w.driver->TrafficAIUpdate(0.2f);  // past the impact timer's 0.1 s
  w.driver->DebugBringOffRoad();
  EXPECT_FALSE(record.IsOnRoad);
  w.world.StepFor(1.9);
  EXPECT_EQ(AICarHandler::RouteGenerations, before);
  // 1.9 s falls short of the two-second delay and 2.1 s is past it. The counter rises with the
  // attempt, although no path comes out of it.
  w.world.StepFor(0.2);
  EXPECT_EQ(AICarHandler::RouteGenerations, before + 1);
  EXPECT_FALSE(w.driver->PathData.HasPathGenerated) << "no navigation mesh in this scene";
}

}  // namespace
