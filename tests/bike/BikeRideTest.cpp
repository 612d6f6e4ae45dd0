// The ride bike on the Bullet world: the gearbox and top speed under a held throttle, the upright
// body, ground contact and surface effects, the crash into a wall and the recovery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BikeWorld.h"
#include "content/BikeTuning.h"
#include "engine/render/ParticleSystem.h"
#include "engine/scene/Animator.h"
#include "engine/physics/Ragdoll.h"
#include "support/Require.h"

namespace bike_test {
namespace {

float Roll(const lk::Transform& t) { return lk::DeltaAngle(0.0f, t.EulerAngles().z); }

// A wall across the street whose near face is at z - 1.
std::function<void(lk::Scene&)> WallAt(float z) {
  return [z](lk::Scene& s) {
    lk::SceneObject& wall = s.CreateObject("Wall");
    wall.transform.SetPosition({0, 1.5f, z});
    wall.AddComponent<lk::BoxCollider>().size = {20, 3, 2};
  };
}

TEST(BikeRideTest, ThrottleRunsThroughTheGearsToTheTunedTopSpeedUpright) {
  struct Case {
    int bike;
    float limit;  // LimitForwardSpeed, low enough to reach on the test street
  };
  const Case cases[] = {{0, 130.0f}, {9, 150.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("bike " + std::to_string(c.bike));
    BikeOptions o;
    o.bike = c.bike;
    o.streetLength = 1200.0f;
    o.tune = [&c](BikeControl& b) { b.bikeSetting.LimitForwardSpeed = c.limit; };
    BikeWorld w(o);
    BikeControl& b = w.Bike();
    w.StepFor(1.0);  // settle on the suspension
    b.accelFwd = 1.0f;
    std::vector<int> gears{b.currentGear};
    float worstRoll = 0.0f, top = 0.0f;
    for (int i = 0; i < 1250 && w.Body().Position().z < 1150.0f; ++i) {
      w.Step();
      if (b.currentGear != gears.back()) gears.push_back(b.currentGear);
      worstRoll = std::max(worstRoll, std::fabs(Roll(w.Root().transform)));
      top = std::max(top, b.speed);
      ASSERT_TRUE(b.grounded) << "left the ground at step " << i;
    }
    EXPECT_EQ(gears, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // No drive at or above the limit: the bike holds just under it.
    EXPECT_GT(top, c.limit - 3.0f);
    EXPECT_LT(top, c.limit + 3.0f);
    EXPECT_LT(worstRoll, 0.5f);
    EXPECT_LT(std::fabs(w.Body().Position().x), 0.5f);  // straight ahead
    EXPECT_GT(b.motorRPM, 1000.0f);
    EXPECT_LE(b.motorRPM, 5500.0f);
  }
}

// A shove (a car, a squeeze between bodies) that throws the bike along the street past its top
// speed is taken back at the next step while it is on its wheels; a fall keeps its speed.
TEST(BikeRideTest, OnItsWheelsTheBikeGoesNoFasterThanItsDrivetrain) {
  BikeWorld w;
  BikeControl& b = w.Bike();
  w.StepFor(1.0);
  ASSERT_TRUE(b.grounded);
  const float top = b.bikeSetting.LimitForwardSpeed;
  w.SetSpeed(top * 1.6f);
  w.Step();
  EXPECT_LE(b.speed, top * 1.06f);
  EXPECT_GT(b.speed, top * 0.9f);
  w.Body().Teleport({0, 30, 50}, lk::Quaternion::Identity());
  w.Step(2);
  ASSERT_FALSE(b.grounded);
  w.Body().SetVelocity({0, -top * 1.6f / 2.7f, 0});
  w.Step();
  EXPECT_GT(b.speed, top * 1.5f) << "falling is not the drivetrain's";
}

// Twelve seconds of full throttle from a standstill, with the nitro held or not: the nitro's
// torque shows as speed on every bike.
TEST(BikeRideTest, NitroAddsSpeedOnEveryBike) {
  for (int bike = 0; bike < content::kBikeCount; ++bike) {
    SCOPED_TRACE("bike " + std::to_string(bike));
    float end[2] = {};
    for (int nitro = 0; nitro < 2; ++nitro) {
      BikeOptions o;
      o.bike = bike;
      o.streetLength = 1500.0f;
      BikeWorld w(o);
      BikeControl& b = w.Bike();
      b.activeControl = true;
      w.StepFor(1.0);
      b.accelFwd = 1.0f;
      b.shift = nitro == 1;
      w.StepFor(12.0);
      end[nitro] = b.speed;
      ASSERT_LT(b.speed, b.bikeSetting.LimitForwardSpeed) << "still pulling, not at the limit";
    }
    EXPECT_GT(end[1], end[0] * 1.03f) << "without " << end[0] << ", with nitro " << end[1];
  }
}

TEST(BikeRideTest, GroundContactMovesTheAxlesAndPicksTheSurfaceEffect) {
  struct Case {
    const char* surface;
    bool dust;
  };
  const Case cases[] = {{"street", false}, {"grass", true}, {"sand", true}, {"ice", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surface);
    BikeOptions o;
    o.scene = [&c](lk::Scene& s) { s.FindRoot("Street")->SetTag(c.surface); };
    BikeWorld w(o);
    BikeControl& b = w.Bike();
    w.StepFor(1.0);
    ASSERT_TRUE(b.grounded);
    for (const auto& wc : b.Wheels()) {
      // The visible axle follows the suspension, within its travel of where it was built.
      const float y = wc.axle->transform.LocalPosition().y;
      EXPECT_LE(std::fabs(y - wc.startPos.y), b.bikeWheels.setting.Distance + 1e-4f);
      // The tyre's bottom rests on the ground.
      EXPECT_NEAR(wc.wheel->transform.Position().y - b.bikeWheels.setting.Radius, 0.0f, 0.03f);
    }
    b.accelFwd = 1.0f;
    w.StepFor(3.0);  // well above speed 5
    lk::SceneObject* fx = b.WheelParticle(1);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->Name(), "WheelParticle");
    EXPECT_EQ(fx->transform.Parent(), &w.Root().transform);
    const lk::ParticleSystem* spray = fx->GetComponentInChildren<lk::ParticleSystem>();
    ASSERT_NE(spray, nullptr);
    EXPECT_EQ(spray->emissionEnabled, c.dust);
    // Thrown up and back from the wheel, whatever rotation the copy was given.
    const lk::Vector3 out = spray->GetTransform().Forward();
    const lk::Vector3 ahead = w.Root().transform.Forward();
    EXPECT_LT(lk::Vector3::Dot(out, ahead), -0.5f);
    EXPECT_GT(out.y, 0.2f);
    const lk::AudioSource& a = lk::test::Require<lk::AudioSource>(*fx);
    if (std::string(c.surface) != "ice") {
      EXPECT_EQ(a.clip->name, "rolling");
    }
    EXPECT_EQ(a.IsPlaying(), c.dust);
  }
}

TEST(BikeRideTest, InTheAirTheBodyIsPulledDownAndTheAxlesHang) {
  BikeOptions o;
  o.start = {0, 6.0f, 0};
  BikeWorld w(o);
  BikeControl& b = w.Bike();
  w.Step(3);
  ASSERT_FALSE(w.Wheel(0).IsGrounded());
  EXPECT_FALSE(b.grounded);
  EXPECT_EQ(w.Body().CenterOfMass(), lk::Vector3(0, 0.2f, 0));
  EXPECT_FLOAT_EQ(w.Body().AngularDrag(), 1.0f);
  for (const auto& wc : b.Wheels())
    EXPECT_FLOAT_EQ(wc.axle->transform.LocalPosition().y, wc.startPos.y - b.bikeWheels.setting.Distance);
  // Gravity plus twice the 10000 N pull per step.
  const float vy = w.Body().Velocity().y;
  w.Step();
  const float a = (w.Body().Velocity().y - vy) / 0.02f;
  EXPECT_NEAR(a, -9.81f - 20000.0f / w.Body().Mass(), 1.0f);
  w.StepFor(2.0);
  EXPECT_TRUE(b.grounded);
  EXPECT_FLOAT_EQ(w.Body().AngularDrag(), 10.0f);
  EXPECT_EQ(w.Body().CenterOfMass(), b.bikeSetting.shiftCentre);
}

TEST(BikeCrashTest, AWallAboveSpeed120ThrowsTheRiderAndRecoveryRightsTheBike) {
  BikeWorld w(Options(true, WallAt(30)));
  BikeControl& b = w.Bike();
  BikeAnimation& rider = w.Rider();
  lk::SceneObject& man = *b.bikeSetting.bikerMan;
  const lk::Vector3 seatPose = man.transform.LocalPosition();
  w.StepFor(1.0);
  ASSERT_EQ(man.transform.Parent(), &b.bikeSetting.MainBody->transform);
  EXPECT_FALSE(rider.RagdollLive());
  // Launched at the wall at speed 140.
  w.SetSpeed(140.0f);
  for (int i = 0; i < 100 && !b.crash; ++i) w.Step();
  ASSERT_TRUE(b.crash);
  EXPECT_EQ(b.stats.crashes, 1);
  EXPECT_GT(b.stats.lastCrashSpeed, 120.0f);
  EXPECT_EQ(man.transform.Parent(), nullptr);
  EXPECT_TRUE(rider.RagdollLive());
  EXPECT_FALSE(lk::test::Require<lk::Animator>(man).Enabled());
  EXPECT_FALSE(man.GetComponentInChildren<lk::RigidBody>()->IsKinematic());
  EXPECT_TRUE(man.GetComponentInChildren<lk::Collider>()->Enabled());
  w.Step();  // the next physics step switches the bike to a plain tumbling body
  for (const auto& wc : b.Wheels()) {
    EXPECT_FALSE(wc.collider->Enabled());
    EXPECT_TRUE(lk::test::Require<lk::Collider>(*wc.wheel).Enabled());
  }
  EXPECT_EQ(w.Body().Constraints(), lk::kConstraintsNone);
  EXPECT_EQ(b.bikeSetting.MainBody->transform.LocalRotation(), lk::Quaternion::Identity());

  // Back on after the rest time, counted from the last probe hit.
  w.StepFor(static_cast<double>(rider.RestTime) + 0.5);
  EXPECT_FALSE(b.crash);
  EXPECT_EQ(b.stats.recoveries, 1);
  EXPECT_EQ(man.transform.Parent(), &b.bikeSetting.MainBody->transform);
  EXPECT_EQ(man.transform.LocalPosition(), seatPose);
  EXPECT_FALSE(rider.RagdollLive());
  EXPECT_TRUE(man.GetComponentInChildren<lk::RigidBody>()->IsKinematic());
  w.StepFor(1.0);
  EXPECT_LT(std::fabs(Roll(w.Root().transform)), 1.0f);
  EXPECT_LT(std::fabs(lk::DeltaAngle(0.0f, w.Root().transform.EulerAngles().x)), 5.0f);
  EXPECT_TRUE(b.grounded);
  for (const auto& wc : b.Wheels()) {
    EXPECT_TRUE(wc.collider->Enabled());
    EXPECT_FALSE(lk::test::Require<lk::Collider>(*wc.wheel).Enabled());
  }
  EXPECT_EQ(w.Body().Constraints(), static_cast<std::uint32_t>(lk::kFreezeRotationZ));
}

TEST(BikeCrashTest, BelowTheCrashSpeedTheWallOnlyStopsTheBike) {
  BikeWorld w(Options(true, WallAt(12)));
  BikeControl& b = w.Bike();
  w.StepFor(1.0);
  w.SetSpeed(60.0f);
  w.StepFor(2.0);
  EXPECT_FALSE(b.crash);
  EXPECT_EQ(b.stats.crashes, 0);
  EXPECT_LT(w.Body().Position().z, 11.0f);
  EXPECT_FLOAT_EQ(b.bikeSounds.lowCrash->Volume(), 0.4f);  // the collision sound played
}

}  // namespace
}  // namespace bike_test
