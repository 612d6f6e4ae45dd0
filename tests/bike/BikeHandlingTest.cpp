// How the bike answers the physics layer as a rider feels it: turning, braking and holding still.
#include <gtest/gtest.h>

#include <cmath>

#include "bike/BikeWorld.h"
#include "engine/core/Mathf.h"

namespace bike_test {
namespace {

// Records the body's heading and its yaw rate at the end of every physics step.
class HeadingProbe final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "HeadingProbe"; }
  HeadingTrace trace;

 protected:
  void FixedUpdate() override { trace.Record(GetTransform(), lk::test::Require<lk::RigidBody>(*this)); }
};

// The ratio of the heading's turn to what the body's angular velocity commands, over a second at
// full lock. The posture routine turns the body by hand every frame; that turn must add to the
// physics pose, not replace it with the blended one the frame showed.
float HeadingRatio(float speed, double frame) {
  BikeWorld w;
  BikeControl& b = w.Bike();
  auto& probe = w.Root().AddComponent<HeadingProbe>();
  w.StepFor(1.0);
  w.SetSpeed(speed);
  b.steerAmount = 1.0f;
  b.accelFwd = 0.3f;
  for (double t = 0; t < 0.6; t += frame) w.rt.Frame(frame);
  probe.trace.Clear();
  for (double t = 0; t < 1.0; t += frame) w.rt.Frame(frame);
  return static_cast<float>(probe.trace.Ratio());
}

TEST(BikeHandlingTest, AtFullLockTheHeadingFollowsTheAngularVelocity) {
  for (float speed : {30.0f, 60.0f, 100.0f})
    for (double frame : {0.02, 1.0 / 60.0}) {
      const float ratio = HeadingRatio(speed, frame);
      EXPECT_NEAR(ratio, 1.0f, 0.1f) << "speed " << speed << ", frame " << frame;
    }
}

}  // namespace
}  // namespace bike_test

namespace bike_test {
namespace {

std::function<void(lk::Scene&)> WallAcross(float z) {
  return [z](lk::Scene& s) {
    lk::SceneObject& wall = s.CreateObject("Wall");
    wall.transform.SetPosition({0, 1.5f, z + 1.0f});
    wall.AddComponent<lk::BoxCollider>().size = {20, 3, 2};
  };
}

TEST(BikeHandlingTest, AWallHitThrowsTheRiderOffAtAnyFrameRate) {
  for (double frame : {0.02, 1.0 / 30.0, 0.12, 0.2}) {
    BikeWorld w(Options(true, WallAcross(12.0f)));
    w.StepFor(0.5);
    w.SetSpeed(145.0f);
    for (double t = 0; t < 1.5; t += frame) w.rt.Frame(frame);
    EXPECT_EQ(w.Bike().stats.crashes, 1) << "frame " << frame;
    EXPECT_GT(w.Bike().stats.lastCrashSpeed, 120.0f) << "frame " << frame;
    EXPECT_LT(w.Body().Position().z, 12.0f) << "frame " << frame;
  }
}

}  // namespace
}  // namespace bike_test

namespace bike_test {
namespace {

constexpr float kSlope = 7.0f;  // [deg], the test ground's ramp

// A 7 degree slope rising along +z from z = 100, as a two-triangle mesh, with the bike on it
// facing uphill.
BikeOptions OnTheSlope() {
  BikeOptions o;
  o.streetLength = 1.0f;
  const float rise = std::tan(kSlope * lk::kDeg2Rad);
  o.start = {0, 100.0f * rise + 0.25f, 200.0f};
  o.scene = [rise](lk::Scene& s) {
    lk::SceneObject& slope = s.CreateObject("Slope");
    slope.SetTag("street");
    slope.SetLayer(lk::layer::kRoad);
    auto mesh = std::make_shared<lk::Mesh>();
    mesh->positions = {{-20, 0, 100}, {20, 0, 100}, {20, 200 * rise, 300}, {-20, 200 * rise, 300}};
    mesh->indices = {0, 2, 1, 0, 3, 2};
    slope.AddComponent<lk::MeshCollider>().mesh = mesh;
  };
  o.tune = [](BikeControl& b) { b.GetTransform().SetRotation(lk::Quaternion::Euler(-kSlope, 0, 0)); };
  return o;
}

TEST(BikeHandlingTest, ABrakedBikeHoldsOnTheSlope) {
  BikeWorld w(OnTheSlope());
  BikeControl& b = w.Bike();
  b.accelBack = -1.0f;  // the brake button with the hand brake: both wheels braked, no drive
  b.brake = true;
  w.StepFor(3.0);
  const float z = w.Body().Position().z;
  w.StepFor(2.0);
  EXPECT_LT(std::fabs(w.Body().Position().z - z) / 2.0f, 0.02f);  // [m/s]
  EXPECT_TRUE(b.grounded);
}


TEST(BikeHandlingTest, AHardStopKeepsItsGripToTheEnd) {
  // Braked from speed 60 on the flat, the last 20 units of speed go about as fast as the first
  // ones, at the tyres' grip.
  BikeWorld w;
  BikeControl& b = w.Bike();
  w.StepFor(1.0);
  w.SetSpeed(60.0f);
  b.currentGear = 2;
  b.accelBack = -1.0f;
  double at40 = -1, at20 = -1, at1 = -1, t = 0;
  while (t < 10.0 && at1 < 0) {
    w.Step();
    t += kFrame;
    if (at40 < 0 && b.speed <= 40.0f) at40 = t;
    if (at20 < 0 && b.speed <= 20.0f) at20 = t;
    if (at1 < 0 && b.speed <= 1.0f) at1 = t;
  }
  ASSERT_GT(at1, 0.0) << "never stopped";
  const double early = 20.0 / 2.7 / (at20 - at40), late = 19.0 / 2.7 / (at1 - at20);  // [m/s^2]
  EXPECT_GT(late, 0.7 * early) << "early " << early << " late " << late;
  EXPECT_GT(early, 6.0);
}

}  // namespace
}  // namespace bike_test
