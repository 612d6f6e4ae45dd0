// The tuning as a rider meets it on the test ground: the game's fixed forces (the air pull, the
// recovery kick) against the bikes' masses, suspension and grip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bike/BikeControl.h"
#include "bike/Skidmarks.h"
#include "content/Scenes.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/physics/WheelCollider.h"
#include "session/GameManager.h"
#include "support/Require.h"

namespace {

// Rides the bikes through the test ground with the Bullet world attached and measures how they
// jump, skid and settle. Each measurement builds its own Ride, so no state carries over between
// bikes or cases. RampJump and MarksLeft let the game run, place the bike by teleport, give it a
// velocity and throttle, then read results frame by frame or at the end. The spawn test skips that
// wait, because the first moments are what it measures.
constexpr double kFrame = 0.02;

struct Ride {
  explicit Ride(int bike = 0) {
    physics.Attach();
    content::RegisterScenes(rt);
    rt.LoadSceneNow("TestGround");
    rt.Frame(kFrame);
    // The garage must be open before Next can step the choice, and Play comes last because it
    // starts the ride with the bike chosen by then.
    Gm().CallGarage();
    for (int i = 0; i < bike; ++i) Gm().Next();
    Gm().Play();
  }
  GameManager& Gm() { return *GameManager::Instance; }
  BikeControl& Bike() { return *Gm().bikeScript; }
  lk::RigidBody& Body() { return lk::test::Require<lk::RigidBody>(*Gm().Player); }
  const lk::WheelCollider& Wheel(int i) { return *Bike().Wheels()[static_cast<std::size_t>(i)].collider; }
  lk::Runtime rt;
  lk::BulletPhysicsWorld physics{rt};  // after rt: goes first
};

struct Jump {
  double airTime = 0;      // [s] both wheels off
  float lift = 0;          // [m] highest root above the ramp's top
  float landingForce = 0;  // [N] largest wheel load after touching down
  bool bottomed = false;   // a suspension fully compressed on landing
  float landingSpeed = 0;  // [m/s] downward at touch-down
};

Jump RampJump(int bike, float speed) {
  Ride ride(bike);
  ride.rt.RunFor(2.5);
  ride.Body().Teleport({7.0f, 0.15f, 160.0f}, lk::Quaternion::Identity());
  // Velocity is in m/s while speeds here are in the bike's own units, 2.7 to one m/s: 100 becomes
  // about 37 m/s.
  ride.Body().SetVelocity({0, 0, speed / 2.7f});
  ride.Bike().accelFwd = 1.0f;
  Jump j;
  bool flown = false, landed = false;
  float lastVy = 0;
  for (int i = 0; i < 250 && !landed; ++i) {
    ride.rt.Frame(kFrame);
    const bool air = !ride.Wheel(0).IsGrounded() && !ride.Wheel(1).IsGrounded();
    if (ride.Body().Position().z > 200.0f) j.lift = std::max(j.lift, ride.Body().Position().y - 1.0f);
    // Hops before z = 195 are ignored, so only flight from the ramp's end onwards counts as the
    // jump.
    if (air && ride.Body().Position().z > 195.0f) {
      flown = true;
      j.airTime += kFrame;
      lastVy = ride.Body().Velocity().y;
    } else if (flown && !air) {
      // Taken from the last airborne frame, since on the contact frame the suspension may already
      // have slowed the fall.
      j.landingSpeed = -lastVy;
      // The peak load and compression come after first contact, so both wheels are followed for 30
      // more frames (0.6 s). Reading before stepping includes the contact frame itself.
      for (int k = 0; k < 30; ++k) {
        for (int w = 0; w < 2; ++w) {
          lk::WheelHit hit;
          if (ride.Wheel(w).GetGroundHit(hit)) j.landingForce = std::max(j.landingForce, hit.force);
          // Compression within 1 mm of full travel counts as bottomed, as a float may stop just
          // short of the limit.
          if (ride.Wheel(w).Compression() >= ride.Wheel(w).suspensionDistance - 1e-3f) j.bottomed = true;
        }
        ride.rt.Frame(kFrame);
      }
      landed = true;
    }
  }
  return j;
}

struct Manoeuvre {
  const char* what;
  float speed;  // at the start, along the street
  float fwd, back, steer;
  bool handBrake;
  bool marks;  // leaves skid marks
  int gear;    // the gear the gearbox would be in at that speed
};

int MarksLeft(int bike, const Manoeuvre& m) {
  Ride ride(bike);
  ride.rt.RunFor(2.5);
  ride.Body().Teleport({0, 0.21f, 100.0f}, lk::Quaternion::Identity());
  ride.Body().SetVelocity({0, 0, m.speed / 2.7f});
  // The teleport skips the acceleration through the gears, so the gear is set to match the speed.
  ride.Bike().currentGear = m.gear;
  ride.rt.RunFor(0.5);
  const Skidmarks* marks = ride.rt.FindObjectOfType<Skidmarks>();
  // Counted after the half second of settling, so marks from the drop onto the street are not
  // blamed on the manoeuvre.
  const int before = marks ? marks->NumMarks() : 0;
  ride.Bike().accelFwd = m.fwd;
  ride.Bike().accelBack = m.back;
  ride.Bike().steerAmount = m.steer;
  ride.Bike().brake = m.handBrake;
  ride.rt.RunFor(2.5);
  return (marks ? marks->NumMarks() : 0) - before;
}

TEST(BikeTuningRideTest, HardBrakingAndSlidesLeaveMarksSteadyRidingDoesNot) {
  const Manoeuvre cases[] = {
      {"steady at 100", 100, 0.6f, 0, 0, false, false, 4},
      {"gentle curve at 80", 80, 0.5f, 0, 0.15f, false, false, 3},
      {"braking hard into a curve from 177", 177, 0, -1, 0.6f, false, true, 5},
      {"hand-brake slide at 120", 120, 1, 0, 0.5f, true, true, 4},
      {"hand-brake drift at full lock from 100", 100, 1, 0, 1, true, true, 4},
      {"full lock at 60 on the throttle", 60, 1, 0, 1, false, false, 2},
  };
  // The first and last of the ten bikes, the two ends of the tuning table.
  for (int bike : {0, 9})
    for (const Manoeuvre& m : cases) {
      const int n = MarksLeft(bike, m);
      if (m.marks)
        EXPECT_GT(n, 5) << "bike " << bike << ", " << m.what;
      else
        EXPECT_EQ(n, 0) << "bike " << bike << ", " << m.what;
    }
}

TEST(BikeTuningRideTest, TheRampJumpFliesAndLandsOnItsSprings) {
  for (int bike : {0, 4, 9}) {
    const Jump j = RampJump(bike, 100.0f);
    EXPECT_GT(j.airTime, 0.4) << "bike " << bike;
    EXPECT_GT(j.lift, 0.4f) << "bike " << bike;
    EXPECT_FALSE(j.bottomed) << "bike " << bike << ", landing at " << j.landingSpeed << " m/s";
  }
}

TEST(BikeTuningRideTest, ASpawnedBikeStandsWhereItIsPut) {
  for (int bike : {0, 9}) {
    Ride ride(bike);
    float lowest = 1e9f, highest = -1e9f, fastest = 0;
    for (int i = 0; i < 150; ++i) {
      ride.rt.Frame(kFrame);
      // Body and Bike dereference what the game manager holds, so frames before the bike exists
      // are skipped.
      if (!ride.Gm().bikeScript) continue;
      const float y = ride.Body().Position().y;
      lowest = std::min(lowest, y);
      highest = std::max(highest, y);
      fastest = std::max(fastest, ride.Bike().speed);
    }
    EXPECT_LT(highest - lowest, 0.05f) << "bike " << bike;
    EXPECT_LT(fastest, 2.0f) << "bike " << bike;  // the HUD shows no flash of speed
  }
}

}  // namespace
