#include <gtest/gtest.h>

#include <cmath>

#include "PhysicsFixture.h"

namespace lk::test {
namespace {

constexpr float kRadius = 0.3f;
constexpr float kTravel = 0.2f;

// A body on one wheel over a flat floor, turning locked so each test sees one wheel's physics.
struct WheelRig : PhysicsFixture {
  explicit WheelRig(float mass, std::uint32_t locks = kFreezeRotation) {
    floor = &Floor(200.0f);
    body = &Box("Body", {0, kTravel + kRadius + 0.5f, 0}, {0.2f, 0.2f, 0.2f});
    rb = &Body(*body, mass);
    rb->SetConstraints(locks);
    SceneObject& w = S().CreateObject("WheelCollider", body);
    w.transform.SetLocalPosition({0, -0.5f, 0});
    wheel = &w.AddComponent<WheelCollider>();
    wheel->radius = kRadius;
    wheel->mass = 20.0f;
    wheel->suspensionDistance = kTravel;
    wheel->suspensionSpring = {35000.0f, 4000.0f, 0.5f};
  }
  WheelHit Hit() const {
    WheelHit h;
    EXPECT_TRUE(wheel->GetGroundHit(h));
    return h;
  }
  SceneObject* floor;
  SceneObject* body;
  RigidBody* rb;
  WheelCollider* wheel;
};

TEST(WheelFrictionCurve, Shape) {
  const WheelFrictionCurve c{0.4f, 1.0f, 0.8f, 0.5f, 2.0f};
  EXPECT_EQ(c.Evaluate(0.0f), 0.0f);
  EXPECT_NEAR(c.Evaluate(0.4f), 2.0f, 1e-6f);  // the peak, times stiffness
  EXPECT_NEAR(c.Evaluate(0.8f), 1.0f, 1e-6f);
  EXPECT_NEAR(c.Evaluate(1.6f), 1.0f, 1e-6f);  // flat beyond the asymptote
  EXPECT_NEAR(c.Evaluate(-0.4f), 2.0f, 1e-6f);
  float last = 0.0f;
  for (float s = 0.01f; s <= 0.4f; s += 0.01f) {
    EXPECT_GE(c.Evaluate(s), last);
    last = c.Evaluate(s);
  }
  for (float s = 0.41f; s <= 0.8f; s += 0.01f) {
    EXPECT_LE(c.Evaluate(s), last + 1e-6f);
    last = c.Evaluate(s);
  }
  EXPECT_NEAR(c.Evaluate(0.4f - 1e-4f), c.Evaluate(0.4f + 1e-4f), 1e-3f);  // continuous at the joins
  EXPECT_NEAR(c.Evaluate(0.8f - 1e-4f), c.Evaluate(0.8f + 1e-4f), 1e-3f);
}

TEST(WheelModel, SuspensionForceLaw) {
  const JointSpring s{35000.0f, 4000.0f, 0.5f};
  const float dt = 0.02f, heavy = 1e9f;
  auto force = [&](bool preload, float x, float xDot, float mass) {
    return wheel_model::SuspensionForce(s, 0.2f, 100.0f, 9.81f, preload, x, xDot, dt, mass);
  };
  // On a heavy body: m g + k (x - t D) + c x'; never negative.
  EXPECT_NEAR(force(true, 0.1f, 0.0f, heavy), 981.0f, 1e-2f);
  EXPECT_NEAR(force(true, 0.15f, 0.0f, heavy), 981.0f + 1750.0f, 0.1f);
  EXPECT_NEAR(force(false, 0.15f, 0.0f, heavy), 1750.0f, 0.1f);
  EXPECT_NEAR(force(true, 0.1f, 0.1f, heavy), 981.0f + 400.0f, 0.1f);
  EXPECT_EQ(force(true, 0.0f, -1.0f, heavy), 0.0f);
  EXPECT_EQ(force(false, 0.0f, 0.0f, heavy), 0.0f);
  EXPECT_EQ(force(true, 0.13f, 0.0f, heavy), force(true, 0.13f, 0.0f, 10.0f));  // at rest the mass does not matter
  // On a light one the damper never reverses the compression rate within the step.
  for (float m : {5.0f, 20.0f, 60.0f}) {
    const float damping = force(false, 0.1f, 1.0f, m) - force(false, 0.1f, 0.0f, m);
    EXPECT_GT(damping, 0.0f) << m;
    EXPECT_LT(damping * dt / m, 1.0f) << m;
  }
}

TEST(WheelModel, BrakeActsAfterTheOtherTorques) {
  // A brake strong enough to hold the wheel stops it outright, whatever the tyre did.
  EXPECT_EQ(wheel_model::IntegrateSpin(10.0f, 0.0f, -300.0f, 0.3f, 0.9f, 0.25f, 8000.0f, 0.02f), 0.0f);
  EXPECT_EQ(wheel_model::IntegrateSpin(0.0f, 500.0f, 0.0f, 0.3f, 0.9f, 0.0f, 8000.0f, 0.02f), 0.0f);
  EXPECT_NEAR(wheel_model::IntegrateSpin(0.0f, 90.0f, 0.0f, 0.3f, 0.9f, 0.0f, 0.0f, 0.02f), 2.0f, 1e-5f);
  EXPECT_NEAR(wheel_model::IntegrateSpin(10.0f, 0.0f, 0.0f, 0.3f, 0.9f, 0.0f, 45.0f, 0.02f), 9.0f, 1e-5f);
}

TEST(WheelCollider, SettlesAtTheCompressionThatCarriesItsLoad) {
  struct Case {
    float mass;
    bool preload;
  };
  for (const Case c : {Case{25, true}, Case{25, false}, Case{100, true}, Case{100, false}}) {
    WheelRig rig(c.mass, kFreezeRotation | kFreezePositionX | kFreezePositionZ);
    rig.wheel->suspensionPreload = c.preload;
    const float expected = 0.5f * kTravel + (c.preload ? 0.0f : c.mass * 9.81f / 35000.0f);
    rig.Step(2);
    ASSERT_TRUE(rig.wheel->IsGrounded());
    for (int i = 0; i < 60; ++i) {
      rig.Step();
      EXPECT_TRUE(rig.wheel->IsGrounded()) << c.mass << " step " << i;
    }
    EXPECT_NEAR(rig.wheel->Compression(), expected, 1e-3f) << c.mass << (c.preload ? " preload" : "");
    EXPECT_NEAR(rig.wheel->SprungMass(), c.mass, 1e-3f);
    // At rest: no bounce left.
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < 20; ++i) {
      rig.Step();
      lo = std::min(lo, rig.wheel->Compression());
      hi = std::max(hi, rig.wheel->Compression());
    }
    EXPECT_LT(hi - lo, 2e-4f) << c.mass;
    EXPECT_NEAR(rig.Hit().force, c.mass * 9.81f, c.mass * 0.2f);
  }
}

TEST(WheelCollider, RollingStraightHasNoSidewaysSlipAndSpinsAtRoadSpeed) {
  WheelRig rig(100.0f);
  rig.wheel->wheelDampingRate = 0.0f;  // its drag would need a little braking slip
  rig.Step(30);
  rig.rb->SetVelocity({0, 0, 20});
  rig.Step(100);
  const WheelHit h = rig.Hit();
  const float v = rig.rb->Velocity().z;
  EXPECT_GT(v, 15.0f);  // the stopped wheel took some momentum to spin up
  EXPECT_LT(std::fabs(h.sidewaysSlip), 1e-3f);
  EXPECT_LT(std::fabs(h.forwardSlip), 2e-3f);
  EXPECT_NEAR(rig.wheel->Rpm(), v / kRadius * 60.0f / (2.0f * kPi), 1.0f);
  EXPECT_NEAR(h.forwardDir.z, 1.0f, 1e-4f);
  EXPECT_NEAR(h.sidewaysDir.x, 1.0f, 1e-4f);
  EXPECT_NEAR(h.normal.y, 1.0f, 1e-4f);
  EXPECT_EQ(h.collider.Get(), rig.floor->GetComponent<Collider>());
}

TEST(WheelCollider, TouchdownShareOfMomentumAndNoSlipChatter) {
  // A stopped wheel touching down at v0 ends with the body at m v0 / (m + I / r^2).
  WheelRig rig(100.0f);
  rig.wheel->wheelDampingRate = 0.0f;
  rig.Step(30);
  rig.rb->SetVelocity({0, 0, 3});
  int flips = 0;
  float lastSlip = 0.0f;
  for (int i = 0; i < 100; ++i) {
    rig.Step();
    const float s = rig.Hit().forwardSlip;
    if (s * lastSlip < 0.0f && std::fabs(s) > 1e-4f) ++flips;
    lastSlip = s;
  }
  const float inertia = 0.5f * 20.0f * kRadius * kRadius;
  EXPECT_NEAR(rig.rb->Velocity().z, 100.0f * 3.0f / (100.0f + inertia / (kRadius * kRadius)), 0.05f);
  EXPECT_LE(flips, 1);
}

TEST(WheelCollider, APitchedBodyAtSpeedFeelsNoDamperOnFlatGround) {
  // Riding along flat ground compresses nothing, however the body is pitched: the steady
  // compression and load at 40 m/s match those at walking pace.
  struct Result {
    float compression, force;
  };
  auto ride = [](float speed, float pitch) {
    WheelRig rig(100.0f, kFreezeRotation | kFreezePositionX);
    rig.body->transform.SetRotation(Quaternion::Euler(pitch, 0, 0));
    rig.wheel->wheelDampingRate = 0.0f;
    Result r{0, 0};
    for (int i = 0; i < 120; ++i) {
      rig.rb->SetVelocity({0, rig.rb->Velocity().y, speed});
      rig.Step();
      if (i >= 80) {
        r.compression += rig.wheel->Compression() / 40.0f;
        r.force += rig.Hit().force / 40.0f;
      }
    }
    return r;
  };
  for (float pitch : {-4.0f, 3.0f}) {
    const Result slow = ride(0.5f, pitch), fast = ride(40.0f, pitch);
    EXPECT_NEAR(fast.compression, slow.compression, 5e-4f) << pitch;
    EXPECT_NEAR(fast.force, slow.force, 10.0f) << pitch;
    EXPECT_NEAR(slow.force, 100.0f * 9.81f, 30.0f) << pitch;
  }
}

TEST(WheelCollider, ABrakedWheelLocksAndSlowsTheBody) {
  WheelRig rig(100.0f);
  rig.Step(30);
  rig.rb->SetVelocity({0, 0, 20});
  rig.Step(60);
  rig.wheel->brakeTorque = 8000.0f;
  rig.Step(5);
  EXPECT_EQ(rig.wheel->Rpm(), 0.0f);
  EXPECT_GT(rig.Hit().forwardSlip, 0.9f);  // braking slip is positive; locked is 1
  const float v0 = rig.rb->Velocity().z;
  rig.Step(50);  // 1 s sliding on the asymptote: deceleration y_a g
  EXPECT_EQ(rig.wheel->Rpm(), 0.0f);
  EXPECT_NEAR(v0 - rig.rb->Velocity().z, 0.5f * 9.81f, 0.6f);
  rig.Step(300);
  EXPECT_NEAR(rig.rb->Velocity().z, 0.0f, 0.01f);
  EXPECT_EQ(rig.wheel->Rpm(), 0.0f);
}

TEST(WheelCollider, MotorTorqueDrivesForwardWithNegativeSlip) {
  WheelRig rig(100.0f);
  rig.Step(30);
  rig.wheel->motorTorque = 150.0f;
  rig.Step(50);
  EXPECT_GT(rig.rb->Velocity().z, 1.0f);
  EXPECT_LT(rig.Hit().forwardSlip, 0.0f);
  EXPECT_GT(rig.Hit().forwardForce, 0.0f);
  EXPECT_GT(rig.wheel->Rpm(), 0.0f);
}

// A motor torque the tyre can hold (60 % of its peak grip) on a light wheel: the wheel rolls on
// the grip side of its curve and passes the torque to the ground. A light wheel gains far more
// spin from one step of torque than the tyre's grip range, and a force read off that overshoot
// would leave it spinning on the curve's sliding tail.
TEST(WheelCollider, ATorqueTheTyreCanHoldIsPassedOnWithoutWheelspin) {
  WheelRig rig(2000.0f);
  rig.Step(30);
  rig.rb->SetVelocity({0, 0, 5});
  rig.Step(10);
  const float load = rig.Hit().force;
  rig.wheel->motorTorque = 0.6f * rig.wheel->forwardFriction.extremumValue * load * kRadius;
  const float v0 = rig.rb->Velocity().z;
  rig.Step(50);
  const WheelHit h = rig.Hit();
  EXPECT_LT(h.forwardSlip, 0.0f);
  EXPECT_GT(h.forwardSlip, -rig.wheel->forwardFriction.extremumSlip) << "rolling on the grip side";
  EXPECT_NEAR(h.forwardForce / load, 0.6f, 0.05f);
  // The body takes what the tyre passes: about 0.6 g for a second.
  EXPECT_NEAR(rig.rb->Velocity().z - v0, 0.6f * 9.81f, 0.8f);
}

TEST(WheelCollider, SidewaysForcePeaksNearTheExtremumSlip) {
  // Roll straight, then slide sideways at slip angle b: the tyre's side force over its load follows
  // the sideways curve (extremum 0.2 rad, value 1; asymptote 0.5 rad, 0.75).
  float bestSlip = 0.0f, best = 0.0f, atAsymptote = 0.0f;
  for (float b = 0.05f; b < 0.9f; b += 0.05f) {
    WheelRig rig(2000.0f);  // heavy, so the step clamp never bites
    rig.Step(30);
    rig.rb->SetVelocity({0, 0, 10});
    rig.Step(60);
    rig.rb->SetVelocity({10.0f * std::tan(b), 0, 10});
    rig.Step();
    const WheelHit h = rig.Hit();
    EXPECT_NEAR(h.sidewaysSlip, b, 0.01f);
    EXPECT_LT(h.sidewaysForce, 0.0f);  // pushes back against the slide
    const float ratio = -h.sidewaysForce / h.force;
    if (ratio > best) {
      best = ratio;
      bestSlip = b;
    }
    if (std::fabs(b - 0.6f) < 0.01f) atAsymptote = ratio;
  }
  EXPECT_NEAR(bestSlip, 0.2f, 0.051f);
  EXPECT_NEAR(best, 1.0f, 0.05f);
  EXPECT_NEAR(atAsymptote, 0.75f, 0.05f);
}

TEST(WheelCollider, TwoWheelsShareTheLoadByTheLeverRule) {
  PhysicsFixture w;
  SceneObject& floor = w.Floor();
  SceneObject& bike = w.Box("Bike", {0, 1, 0}, {0.3f, 0.3f, 1.6f});
  RigidBody& rb = w.Body(bike, 200.0f);
  rb.SetCenterOfMass({0, 0, 0.4f});  // nearer the front wheel
  rb.SetConstraints(kFreezeRotationZ);
  WheelCollider* wheels[2];
  for (int i = 0; i < 2; ++i) {
    SceneObject& o = w.S().CreateObject(i == 0 ? "Front" : "Rear", &bike);
    o.transform.SetLocalPosition({0, -0.5f, i == 0 ? 1.0f : -1.0f});
    wheels[i] = &o.AddComponent<WheelCollider>();
    wheels[i]->radius = kRadius;
    wheels[i]->suspensionDistance = kTravel;
  }
  w.Step(100);
  EXPECT_NEAR(wheels[0]->SprungMass(), 200.0f * 1.4f / 2.0f, 0.01f);
  EXPECT_NEAR(wheels[1]->SprungMass(), 200.0f * 0.6f / 2.0f, 0.01f);
  EXPECT_TRUE(wheels[0]->IsGrounded() && wheels[1]->IsGrounded());
  for (WheelCollider* wc : wheels) EXPECT_NEAR(wc->Compression(), 0.5f * kTravel, 3e-3f);
  EXPECT_NEAR(bike.transform.Forward().y, 0.0f, 0.01f);  // level: both rest at the target
  WheelHit h;
  ASSERT_TRUE(wheels[0]->GetGroundHit(h));
  EXPECT_EQ(h.collider.Get(), floor.GetComponent<Collider>());
}

TEST(WheelCollider, DisabledWheelReportsNoGround) {
  WheelRig rig(50.0f);
  rig.Step(30);
  ASSERT_TRUE(rig.wheel->IsGrounded());
  rig.wheel->SetEnabled(false);
  WheelHit h;
  EXPECT_FALSE(rig.wheel->IsGrounded());
  EXPECT_FALSE(rig.wheel->GetGroundHit(h));
  rig.Step(60);  // the body drops onto its own box
  EXPECT_FALSE(rig.wheel->IsGrounded());
  EXPECT_LT(rig.body->transform.Position().y, 0.2f);
}

}  // namespace
}  // namespace lk::test
