// The physics step: inputs, the gearbox, engine speed, brakes and tyre slip, nitro, torques and
// steering. The gearbox and engine-speed rules themselves are in Drivetrain.h.
#include "bike/BikeControl.h"

#include <algorithm>
#include <cmath>

#include "bike/BikeControlDetail.h"
#include "bike/Drivetrain.h"
#include "engine/physics/Collider.h"
#include "engine/input/Input.h"
#include "engine/render/Light.h"
#include "engine/render/ParticleSystem.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/physics/WheelCollider.h"

using lk::Clamp;
using lk::Lerp;
using lk::Quaternion;
using lk::Toward;
using lk::Vector3;
using namespace bike_detail;

namespace {

constexpr float kMaxWantedRPM = 5500.0f;
constexpr float kIdleBrake = 3000.0f;
constexpr float kLimitBrake = 2000.0f;
// Leeway over the drivetrain's top speed before a bike on its wheels is held back.
constexpr float kTopSpeedLeeway = 1.05f;

}  // namespace

void BikeControl::PhysicsStep() {
  if (!setUp_ || !myRigidbody_) return;
  lk::RigidBody& rb = *myRigidbody_;
  const float dt = GetRuntime().GetTime().DeltaTime();
  const BikeSetting& s = bikeSetting;

  // 1. Speed. On its wheels the bike goes no faster along the ground than its drivetrain takes
  // it: anything more came from a shove (a car, a squeeze between bodies), not from the ride. A
  // fall keeps its speed, and so does a crashed bike.
  if (!crash && grounded) {
    const float top = std::max(s.LimitForwardSpeed, s.LimitBackwardSpeed) * kTopSpeedLeeway / kSpeedFactor;
    const Vector3 v = rb.Velocity();
    const float along = std::sqrt(v.x * v.x + v.z * v.z);
    if (along > top) rb.SetVelocity({v.x * top / along, v.y, v.z * top / along});
  }
  speed = Finite(rb.Velocity().Magnitude()) * kSpeedFactor;
  stats.topSpeed = std::max(stats.topSpeed, speed);
  stats.topGear = std::max(stats.topGear, currentGear);

  // 2. Body set-up: a crashed bike tumbles freely.
  const std::uint32_t constraints = crash ? lk::kConstraintsNone : lk::kFreezeRotationZ;
  if (rb.Constraints() != constraints) rb.SetConstraints(constraints);
  SetBodyCentre(crash ? Vector3::Zero() : s.shiftCentre);

  // 3. Inputs.
  InputStage(dt);

  // 4. Brake lights.
  const float lightTarget = (accel_ < 0.0f || speed < 1.0f) ? 8.0f : 0.0f;
  for (const lk::Ref<lk::Light>& l : bikeLights.brakeLights)
    if (l) l->intensity = Lerp(l->intensity, lightTarget, 0.1f);

  // 5. Automatic gearbox.
  if (s.automaticGear) AutomaticGear();

  // 6. Reverse bookkeeping.
  if (speed < 1.0f) Backward = true;
  if (currentGear != 0) Backward = false;
  if (currentGear == 0 && Backward && speed < -10.0f * s.gears[0]) accel_ = -accel_;

  // 7. Wheel speed asked for.
  wantedRPM_ = 0.1f * kMaxWantedRPM * accel_ + 0.9f * wantedRPM_;

  // 8. Per-wheel pass.
  float rpmSum = 0.0f;
  int driveCount = 0;
  for (std::size_t i = 0; i < wheels_.size(); ++i) WheelPass(i, dt, rpmSum, driveCount);

  // 9. Engine speed.
  const float a = driveCount > 1 ? rpmSum / static_cast<float>(driveCount) : rpmSum;
  const int gear = Clamp(currentGear, 0, static_cast<int>(s.gears.size()) - 1);
  motorRPM = drivetrain::NextMotorRpm(motorRPM, a, s.gears[static_cast<std::size_t>(gear)]);

  // 10. Efficiency band.
  band_ = drivetrain::EfficiencyBand(motorRPM, efficiencyTableStep_);

  // 11. Torques and steering.
  const float drive = curTorque * s.gears[static_cast<std::size_t>(gear)] * drivetrain::EfficiencyTable()[static_cast<std::size_t>(band_)];
  const float steerDivisor = Clamp(speed / s.maxSteerAngle, 1.0f, std::max(1.0f, s.maxSteerAngle));
  for (WheelComponent& w : wheels_) {
    lk::WheelCollider& c = *w.collider;
    if (w.drive) {
      if (std::fabs(c.Rpm()) > std::fabs(wantedRPM_)) {
        c.motorTorque = 0.0f;
      } else if (input_.handBrake || accel_ == 0.0f || NeutralGear) {
        c.motorTorque = 0.0f;
      } else if ((speed < s.LimitForwardSpeed && currentGear > 0) || (speed < s.LimitBackwardSpeed && currentGear == 0)) {
        c.motorTorque = drive + 0.9f * c.motorTorque;
      } else {
        c.motorTorque = 0.0f;
        c.brakeTorque = kLimitBrake;
      }
    }
    c.steerAngle = steer * w.maxSteer / steerDivisor;
  }

  // 12. Engine sound.
  EngineSound();
}

void BikeControl::InputStage(float dt) {
  if (!activeControl) {
    accel_ = 0.0f;
    steer = 0.0f;
    shift = false;
    brake = false;
    input_ = {};
    myRigidbody_->SetVelocity(Vector3::Lerp(myRigidbody_->Velocity(), Vector3::Zero(), 2.0f * dt));
    return;
  }
  input_ = Merge(HudInput(), devices);
  accel_ = input_.throttle != 0.0f ? input_.throttle : input_.brake;
  if (useTilt)
    steer = Toward(steer, 2.0f * GetRuntime().GetInput().Acceleration().x, dt * 10.0f);
  else
    steer = Toward(steer, input_.steer, 0.07f);
}

void BikeControl::AutomaticGear() {
  const BikeSetting& s = bikeSetting;
  switch (drivetrain::AutomaticGearChange(currentGear, accel_, speed, motorRPM, input_.handBrake, s.shiftUpRPM, s.shiftDownRPM)) {
    case drivetrain::GearChange::up: ShiftUp(); break;
    case drivetrain::GearChange::down: ShiftDown(); break;
    case drivetrain::GearChange::none: break;
  }
}

void BikeControl::WheelPass(std::size_t i, float dt, float& rpmSum, int& driveCount) {
  const BikeSetting& s = bikeSetting;
  WheelComponent& w = wheels_[i];
  lk::WheelCollider& c = *w.collider;
  const bool rear = i == kRear;

  // 1. Engine-speed sample.
  if (w.drive) {
    if (NeutralGear)
      rpmSum += 2.0f * s.idleRPM * accel_;
    else if (input_.handBrake && currentGear <= 1)
      rpmSum += s.idleRPM * accel_;
    else
      rpmSum += Finite(c.Rpm());
    ++driveCount;
  }

  // 2. A crashed bike rolls on its plain wheel colliders.
  if (c.Enabled() == crash) c.SetEnabled(!crash);
  if (w.wheel)
    if (auto* plain = w.wheel->GetComponent<lk::Collider>(); plain && plain->Enabled() != crash) plain->SetEnabled(crash);

  // 3. Brakes, tyre slip and the held wheel spin.
  const float slowSlip = speed > 1.0f ? 0.002f : 0.02f;
  if (!input_.handBrake && accel_ == 0.0f) {
    c.brakeTorque = kIdleBrake;
    slip_ = Lerp(slip_, 1.0f, 0.02f);
    w_rotate_ = w.rotation;
  } else if (!input_.handBrake && accel_ > 0.0f) {
    c.brakeTorque = 0.0f;
    slip_ = Lerp(slip_, 1.0f, 0.02f);
    w_rotate_ = w.rotation;
  } else if (input_.handBrake && accel_ >= 0.0f) {
    if (rear) {
      if (accel_ > 0.0f)
        slip_ = Lerp(slip_, s.slipBrake, accel_ * 0.01f);
      else
        slip_ = Lerp(slip_, 1.0f, slowSlip);
      wantedRPM_ = 0.0f;
      c.brakeTorque = s.brakePower;
      w.rotation = w_rotate_;
    }
  } else {
    slip_ = Lerp(slip_, 1.0f, slowSlip);
    wantedRPM_ = 0.0f;
    c.brakeTorque = s.brakePower;
    w.rotation = w_rotate_;
  }

  // 4. The rear tyre's grip follows the slip factor.
  if (rear) {
    const float k = s.stiffness / std::max(slip_, 1e-3f);
    c.forwardFriction.stiffness = k;
    c.sidewaysFriction.stiffness = k;
  }

  // 5. Nitro (once per wheel pass, so its rates count twice per step on two wheels).
  Nitro(dt);

  // 6. Visual wheel spin.
  w.rotation = lk::Wrap360(w.rotation + dt * Finite(c.Rpm()) * 360.0f / 60.0f);
  if (w.wheel) w.wheel->transform.SetLocalRotation(Quaternion::Euler(w.rotation, 0.0f, 0.0f));

  // 7. Ground contact, surface effects, visual suspension.
  GroundContact(i, dt);
}

void BikeControl::Nitro(float dt) {
  const BikeSetting& s = bikeSetting;
  lk::AudioSource& sound = *bikeSounds.nitro;
  lk::ParticleSystem* exhausts[] = {bikeParticles.shiftParticle1.Get(), bikeParticles.shiftParticle2.Get()};
  if (input_.nitro && currentGear >= 2 && speed > 50.0f && shifmotor_) {
    shifting_ = true;
    if (powerShift == 0.0f) shifmotor_ = false;
    powerShift = Toward(powerShift, 0.0f, dt * 10.0f);
    sound.SetVolume(Lerp(sound.Volume(), 0.2f, dt * 10.0f));
    if (!sound.IsPlaying()) sound.Play();
    curTorque = powerShift > 0.0f ? s.shiftPower : s.bikePower;
    const float rate = powerShift > 0.0f ? 50.0f : 0.0f;
    for (lk::ParticleSystem* e : exhausts)
      if (e) e->emissionRate = Lerp(e->emissionRate, rate, dt * 10.0f);
  } else {
    shifting_ = false;
    if (powerShift > 20.0f) shifmotor_ = true;
    sound.SetVolume(Toward(sound.Volume(), 0.0f, dt * 2.0f));
    if (sound.Volume() == 0.0f && sound.IsPlaying()) sound.Stop();
    powerShift = Toward(powerShift, 100.0f, dt * 5.0f);
    curTorque = s.bikePower;
    for (lk::ParticleSystem* e : exhausts)
      if (e) e->emissionRate = Lerp(e->emissionRate, 0.0f, dt * 10.0f);
  }
}

// A refused shift, too early or already in top gear, makes no sound and leaves the timers alone.
void BikeControl::ShiftUp() {
  const double now = GetRuntime().GetTime().LevelTime();
  if (now < shiftDelay_) return;
  const auto box = drivetrain::ShiftedUp({currentGear, NeutralGear}, bikeSetting.automaticGear,
                                         static_cast<int>(bikeSetting.gears.size()));
  if (!box) return;
  PlayGearSound();
  currentGear = box->gear;
  NeutralGear = box->neutral;
  // Blocks shifts both ways for a second, so the automatic box cannot run through several gears
  // while the engine speed is still settling.
  shiftDelay_ = now + 1.0;
  shiftTime_ = 1.0f;
}

void BikeControl::ShiftDown() {
  const double now = GetRuntime().GetTime().LevelTime();
  if (now < shiftDelay_) return;
  const auto box = drivetrain::ShiftedDown({currentGear, NeutralGear}, bikeSetting.automaticGear);
  if (!box) return;
  PlayGearSound();
  currentGear = box->gear;
  NeutralGear = box->neutral;
  // EngineSound takes 0.1 off per step, so the low loop is favoured for about 20 steps after a
  // shift down, against 10 after a shift up.
  shiftTime_ = 2.0f;
  shiftDelay_ = now + 0.1;
}
