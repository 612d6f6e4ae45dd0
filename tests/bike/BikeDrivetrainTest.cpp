// The bike's physics step as logic: inputs, gears, brakes, nitro and engine speed, with the body's
// speed given by the test (no physics world: the velocity stays as set, the wheels never land).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BikeWorld.h"
#include "engine/render/ParticleSystem.h"

namespace bike_test {
namespace {

BikeOptions Logic(std::function<void(BikeControl&)> tune = {}) { return Options(false, {}, std::move(tune)); }

// Manual gears hold whatever gear a test puts in.
void Manual(BikeControl& b) { b.bikeSetting.automaticGear = false; }

TEST(BikeSetUpTest, WheelsAreBuiltOnTheCentreLineFromTheTuning) {
  BikeWorld w(Logic([](BikeControl& b) {
    // Off-centre meshes must not move the colliders off the centre line.
    b.bikeWheels.wheels.wheelFront->transform.SetLocalPosition(b.bikeWheels.wheels.wheelFront->transform.LocalPosition() +
                                                               lk::Vector3(0.2f, 0, 0));
    b.bikeSetting.stiffness = 1.7f;
  }));
  BikeControl& b = w.Bike();
  ASSERT_TRUE(b.IsSetUp());
  EXPECT_EQ(b.currentGear, 0);
  EXPECT_FALSE(b.NeutralGear);  // automatic bikes start in gear 0 without neutral
  const auto& front = b.Wheels()[0];
  const auto& rear = b.Wheels()[1];
  EXPECT_FALSE(front.drive);
  EXPECT_EQ(front.maxSteer, b.bikeSetting.maxSteerAngle);
  EXPECT_TRUE(rear.drive);
  EXPECT_EQ(rear.maxSteer, 0.0f);
  for (const auto& wc : b.Wheels()) {
    const lk::WheelCollider& c = *wc.collider;
    EXPECT_EQ(c.GetTransform().Parent(), &w.Root().transform);
    EXPECT_EQ(c.GetObject().Name(), wc.wheel->Name() + "WheelCollider");
    EXPECT_FLOAT_EQ(c.GetTransform().LocalPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(c.suspensionDistance, b.bikeWheels.setting.Distance);
    EXPECT_FLOAT_EQ(c.radius, b.bikeWheels.setting.Radius);
    EXPECT_FLOAT_EQ(c.suspensionSpring.spring, b.bikeSetting.springs);
    EXPECT_FLOAT_EQ(c.forwardFriction.asymptoteValue, 0.5f);
    EXPECT_FLOAT_EQ(c.forwardFriction.extremumSlip, 0.4f);
    EXPECT_FLOAT_EQ(c.forwardFriction.asymptoteSlip, 0.8f);
    EXPECT_FLOAT_EQ(c.sidewaysFriction.asymptoteValue, 0.75f);
    EXPECT_FLOAT_EQ(c.sidewaysFriction.extremumSlip, 0.2f);
    EXPECT_FLOAT_EQ(c.sidewaysFriction.asymptoteSlip, 0.5f);
    EXPECT_FLOAT_EQ(c.forwardFriction.extremumValue, 1.0f);  // left at the platform's value
  }
  EXPECT_FLOAT_EQ(front.collider->forwardFriction.stiffness, 1.7f);

  BikeWorld manual(Logic(Manual));
  EXPECT_EQ(manual.Bike().currentGear, 0);
  EXPECT_TRUE(manual.Bike().NeutralGear);
}

TEST(BikeSetUpTest, AMissingReferenceRefusesTheBikeWithALineNamingIt) {
  struct Case {
    const char* reference;
    std::function<void(BikeControl&)> drop;
  };
  const Case cases[] = {
      {"bikeSetting.MainBody", [](BikeControl& b) { b.bikeSetting.MainBody.Reset(); }},
      {"bikeWheels.wheels.AxleBack", [](BikeControl& b) { b.bikeWheels.wheels.AxleBack.Reset(); }},
      {"bikeSounds.switchGear", [](BikeControl& b) { b.bikeSounds.switchGear.Reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    BikeWorld w(Logic(c.drop));
    EXPECT_FALSE(w.Bike().IsSetUp());
    EXPECT_FALSE(w.Bike().Enabled());
    EXPECT_TRUE(w.rt.GetLog().Contains(std::string("BikeControl on \"Police Bike 0\": required reference ") + c.reference +
                                       " is missing; the bike is not set up"));
    w.Bike().accelFwd = 1.0f;
    w.Step(10);  // a refused bike stands still and never touches its missing parts
    EXPECT_EQ(w.Bike().currentGear, 0);
  }
}

TEST(BikeInputTest, ThrottleAndSteeringRamp) {
  BikeWorld w(Logic());
  BikeControl& b = w.Bike();
  b.accelFwd = 0.5f;
  b.accelBack = -1.0f;
  b.steerAmount = 1.0f;
  for (int step = 1; step <= 16; ++step) {
    w.Step();
    EXPECT_NEAR(b.steer, std::min(0.07f * static_cast<float>(step), 1.0f), 1e-5f) << "step " << step;
    EXPECT_FLOAT_EQ(b.Accel(), 0.5f);
  }
  b.accelFwd = 0.0f;
  w.Step();
  EXPECT_FLOAT_EQ(b.Accel(), -1.0f);  // the brake control drives when the throttle is off

  // Tilt: toward twice the sideways tilt at dt x 10 per step.
  b.useTilt = true;
  b.steer = 0.0f;
  w.rt.GetInput().SetAcceleration({0.25f, 0, -1});
  w.Step();
  EXPECT_NEAR(b.steer, 0.2f, 1e-5f);
  w.Step(2);
  EXPECT_NEAR(b.steer, 0.5f, 1e-5f);
}

TEST(BikeInputTest, WithoutControlTheInputsReadZeroAndTheBikeSlowsGeometrically) {
  BikeWorld w(Logic());
  BikeControl& b = w.Bike();
  b.activeControl = false;
  b.accelFwd = 1.0f;
  b.shift = true;
  b.brake = true;
  b.devices = {1.0f, 0.0f, 1.0f, true, true};
  w.SetSpeed(100.0f);
  const float v0 = w.Body().Velocity().z;
  w.Step(5);
  EXPECT_EQ(b.Accel(), 0.0f);
  EXPECT_EQ(b.steer, 0.0f);
  EXPECT_FALSE(b.shift);
  EXPECT_FALSE(b.brake);
  EXPECT_EQ(b.StepInput(), RideInput{});
  EXPECT_NEAR(w.Body().Velocity().z, v0 * std::pow(1.0f - 2.0f * 0.02f, 5.0f), 1e-3f);
}

// The on-screen controls and the devices are two sources of one step input: each axis the one
// pushed furthest, each button held by either; neither overwrites the other.
TEST(BikeInputTest, HudAndDeviceInputMergeIntoOneStepInput) {
  struct Case {
    const char* what;
    RideInput hud, devices, step;
  };
  const Case cases[] = {
      {"devices alone", {}, {0.6f, 0.0f, -1.0f, true, true}, {0.6f, 0.0f, -1.0f, true, true}},
      {"hud alone", {1.0f, -0.5f, 0.3f, false, true}, {}, {1.0f, -0.5f, 0.3f, false, true}},
      {"stronger of each", {0.5f, 0.0f, 1.0f, true, false}, {1.0f, -1.0f, -0.5f, false, true},
       {1.0f, -1.0f, 1.0f, true, true}},
      {"brake while no throttle", {0.0f, -0.4f, 0.0f, false, false}, {0.0f, -1.0f, 0.0f, false, false},
       {0.0f, -1.0f, 0.0f, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BikeWorld w(Logic());
    BikeControl& b = w.Bike();
    b.accelFwd = c.hud.throttle;
    b.accelBack = c.hud.brake;
    b.steerAmount = c.hud.steer;
    b.brake = c.hud.handBrake;
    b.shift = c.hud.nitro;
    b.devices = c.devices;
    w.Step();
    EXPECT_EQ(b.StepInput(), c.step);
    EXPECT_EQ(b.HudInput(), c.hud);  // the step writes neither source
    EXPECT_EQ(b.devices, c.devices);
  }
}

TEST(BikeGearTest, ShiftDelaysAndTheManualSequence) {
  // Manual gears: nothing but the calls below changes the gear.
  BikeWorld w(Logic(Manual));
  BikeControl& b = w.Bike();
  using State = std::pair<int, bool>;  // (currentGear, NeutralGear)
  struct Call {
    double wait;  // seconds since the previous call
    bool up;
    State after;
  };
  const Call calls[] = {
      {0.1, true, {1, false}},   // neutral -> first
      {0.5, true, {1, false}},   // 0.5 s after an up-shift: refused
      {0.6, true, {2, false}},
      {1.1, false, {1, false}},
      {0.2, false, {0, true}},   // down-shifts wait only 0.1 s
      {0.2, false, {0, false}},  // neutral -> reverse
      {0.2, false, {0, false}},  // the bottom
      {0.2, true, {0, true}},    // reverse -> neutral
  };
  for (const Call& c : calls) {
    w.StepFor(c.wait);
    c.up ? b.ShiftUp() : b.ShiftDown();
    EXPECT_EQ((State{b.currentGear, b.NeutralGear}), c.after) << (c.up ? "up" : "down") << " after " << c.wait << " s";
  }
  // The top gear refuses, silently.
  w.StepFor(1.1);
  lk::AudioSource& gearSound = *b.bikeSounds.switchGear;
  gearSound.Stop();
  b.currentGear = static_cast<int>(b.bikeSetting.gears.size()) - 1;
  b.ShiftUp();
  EXPECT_EQ(b.currentGear, 5);
  EXPECT_FALSE(gearSound.IsPlaying());
  b.ShiftDown();
  EXPECT_TRUE(gearSound.IsPlaying());
}

TEST(BikeGearTest, StandingStillTheBrakeShiftsIntoReverseAndDrivesBackwards) {
  BikeWorld w(Logic());
  BikeControl& b = w.Bike();
  b.accelFwd = 1.0f;
  w.Step();
  EXPECT_EQ(b.currentGear, 1);  // forward throttle below speed 5 engages first at once
  b.accelFwd = 0.0f;
  b.accelBack = -1.0f;
  w.StepFor(1.1);
  EXPECT_EQ(b.currentGear, 0);
  EXPECT_TRUE(b.Backward);
  w.SetSpeed(20.0f);
  w.Step();
  // In reverse below speed 100 the brake input drives: negative ratio, torque building up.
  EXPECT_GT(b.Accel(), 0.0f);
  EXPECT_LT(b.Wheels()[1].collider->motorTorque, 0.0f);
  w.SetSpeed(60.0f);  // the reverse limit
  w.Step();
  EXPECT_EQ(b.Wheels()[1].collider->motorTorque, 0.0f);
  EXPECT_EQ(b.Wheels()[1].collider->brakeTorque, 2000.0f);
}

TEST(BikeBrakeTest, HandBrakeBrakesOnlyTheRearWheel) {
  struct Case {
    const char* name;
    float before;       // throttle of the step before the hand brake
    float frontBrake;   // the front wheel keeps the previous step's torque
  };
  const Case cases[] = {{"after throttle", 1.0f, 0.0f}, {"after coasting", 0.0f, 3000.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BikeWorld w(Logic());
    BikeControl& b = w.Bike();
    b.accelFwd = c.before;
    w.Step();
    b.accelFwd = 1.0f;
    b.brake = true;
    w.Step();
    EXPECT_FLOAT_EQ(b.Wheels()[0].collider->brakeTorque, c.frontBrake);
    EXPECT_FLOAT_EQ(b.Wheels()[1].collider->brakeTorque, b.bikeSetting.brakePower);
    EXPECT_EQ(b.Wheels()[1].collider->motorTorque, 0.0f);
    EXPECT_EQ(b.WantedRPM(), 0.0f);
  }
}

TEST(BikeBrakeTest, BrakeInputBrakesBothWheelsAndSlipRelaxesSlowlyAtSpeed) {
  BikeWorld w(Logic(Manual));
  BikeControl& b = w.Bike();
  b.currentGear = 2;
  b.NeutralGear = false;
  w.SetSpeed(80.0f);
  b.accelFwd = 1.0f;
  w.Step(100);
  b.brake = true;
  w.Step(60);  // hand brake with throttle: the rear slip factor climbs toward slipBrake
  const float slip = b.Slip();
  EXPECT_GT(slip, 1.0f);
  EXPECT_NEAR(b.Wheels()[1].collider->sidewaysFriction.stiffness, b.bikeSetting.stiffness / slip, 1e-4f);
  b.brake = false;
  b.accelFwd = 0.0f;
  b.accelBack = -1.0f;
  w.Step();
  for (const auto& wc : b.Wheels()) EXPECT_FLOAT_EQ(wc.collider->brakeTorque, b.bikeSetting.brakePower);
  EXPECT_NEAR(b.Slip(), 1.0f + (slip - 1.0f) * 0.998f * 0.998f, 1e-4f);  // two passes of 0.002
}

TEST(BikeNitroTest, DrainsArmsAndRechargesAtThePerPassRates) {
  BikeWorld w(Logic(Manual));
  BikeControl& b = w.Bike();
  b.currentGear = 3;
  b.NeutralGear = false;
  b.accelFwd = 1.0f;
  w.SetSpeed(60.0f);
  w.Step();  // arms: the reserve is above 20
  ASSERT_TRUE(b.NitroArmed());
  ASSERT_FLOAT_EQ(b.powerShift, 100.0f);
  b.shift = true;
  w.Step(10);
  EXPECT_NEAR(b.powerShift, 96.0f, 1e-3f);  // 2 passes x 10 x 0.02 per step
  EXPECT_TRUE(b.Shifting());
  EXPECT_FLOAT_EQ(b.curTorque, b.bikeSetting.shiftPower);
  w.Step(240);  // 250 steps empty a full reserve
  EXPECT_NEAR(b.powerShift, 0.0f, 1e-3f);
  w.Step();
  EXPECT_FALSE(b.NitroArmed());
  EXPECT_FLOAT_EQ(b.curTorque, b.bikeSetting.bikePower);
  // Held on, the empty nitro recharges at 0.2 a step and burns again once above 20.
  int steps = 0;
  while (!b.NitroArmed() && steps < 1000) {
    w.Step();
    ++steps;
  }
  EXPECT_NEAR(static_cast<float>(steps), 101.0f, 2.0f);
  EXPECT_GT(b.powerShift, 19.5f);
  const float armedAt = b.powerShift;
  w.Step();
  EXPECT_LT(b.powerShift, armedAt);
  EXPECT_TRUE(b.Shifting());
}

TEST(BikeNitroTest, NeedsSecondGearAndSpeedStrictlyAbove50) {
  struct Case {
    int gear;
    float speed;
    bool burns;
  };
  const Case cases[] = {{2, 50.0f, false}, {2, 51.0f, true}, {1, 80.0f, false}, {5, 80.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("gear " + std::to_string(c.gear) + " speed " + std::to_string(c.speed));
    BikeWorld w(Logic(Manual));
    BikeControl& b = w.Bike();
    b.currentGear = c.gear;
    b.NeutralGear = false;
    b.shift = true;
    w.SetSpeed(c.speed);
    w.Step(3);
    EXPECT_EQ(b.Shifting(), c.burns);
    EXPECT_EQ(b.powerShift < 100.0f, c.burns);
    EXPECT_EQ(b.bikeSounds.nitro->IsPlaying(), c.burns);
    EXPECT_EQ(b.bikeParticles.shiftParticle1->emissionRate > 0.0f, c.burns);
  }
}

TEST(BikePostureTest, WheelieRisesWithNitroStaysBoundedAndFallsBack) {
  BikeWorld w(Logic(Manual));
  BikeControl& b = w.Bike();
  const BikeControl::BikeSetting& s = b.bikeSetting;
  b.currentGear = 3;
  b.NeutralGear = false;
  b.shift = true;
  w.SetSpeed(60.0f);
  const float perFrame = s.speedWheelie * 0.02f / (60.0f / 50.0f);
  float top = 0.0f;
  for (int i = 0; i < 150; ++i) {
    w.Step();
    top = std::max(top, b.Wheelie());
    EXPECT_LE(b.Wheelie(), s.maxWheelie + perFrame + 1e-4f);
  }
  EXPECT_GT(top, s.maxWheelie);  // one frame's rise over the limit, as the clamp comes first
  // The visible body pitches up by the wheelie; the physical body stays level.
  EXPECT_NEAR(lk::DeltaAngle(0.0f, s.MainBody->transform.LocalEulerAngles().x), -b.Wheelie(), 0.01f);
  b.shift = false;
  const float fall = s.speedWheelie * 2.0f * 0.02f * 1.3f;
  w.Step(2);  // the step after release stops the burn; the next frame starts the fall
  const float before = b.Wheelie();
  w.Step();
  EXPECT_NEAR(b.Wheelie(), std::max(std::min(before, s.maxWheelie) - fall, 0.0f), 1e-4f);
  w.StepFor(2.0);
  EXPECT_EQ(b.Wheelie(), 0.0f);
}

TEST(BikeEngineTest, EngineSpeedCeilingAndEfficiencyBands) {
  struct Band {
    float rpm;
    int band;
  };
  const Band bands[] = {{0, 0}, {249, 0}, {250, 1}, {5000, 20}, {5400, 21}, {9000, 21}, {-300, 0}};
  for (const Band& c : bands) EXPECT_EQ(BikeControl::EfficiencyBandOf(c.rpm), c.band) << c.rpm;
  EXPECT_FLOAT_EQ(BikeControl::EfficiencyTable()[20], 0.1f);
  EXPECT_FLOAT_EQ(BikeControl::EfficiencyTable()[0], 0.6f);

  BikeWorld w(Logic(Manual));
  BikeControl& b = w.Bike();
  b.motorRPM = 5790.0f;
  w.Step();
  // 0.95 x 5790 = 5500.5 is over the ceiling: the engine drops to 5200, not 5500.
  EXPECT_FLOAT_EQ(b.motorRPM, 5200.0f);
}

TEST(BikeEngineTest, SteeringShrinksAboveTheSteerLimitSpeed) {
  struct Case {
    float speed;
    float angle;  // at full steer, maxSteerAngle 30
  };
  const Case cases[] = {{15, 30}, {30, 30}, {60, 15}, {120, 7.5f}, {2000, 1}};
  for (const Case& c : cases) {
    BikeOptions o = Logic();
    o.tune = [](BikeControl& bike) { bike.bikeSetting.maxSteerAngle = 30.0f; };
    BikeWorld w(o);
    BikeControl& b = w.Bike();
    b.steerAmount = 1.0f;
    w.Step(20);
    w.SetSpeed(c.speed);
    w.Step();
    EXPECT_NEAR(b.Wheels()[0].collider->steerAngle, c.angle, 1e-3f) << c.speed;
    EXPECT_EQ(b.Wheels()[1].collider->steerAngle, 0.0f);
  }
}

}  // namespace
}  // namespace bike_test
