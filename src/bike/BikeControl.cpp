#include "bike/BikeControl.h"

#include <algorithm>
#include <cmath>

#include "bike/WheelSkidmarks.h"
#include "platform/Collider.h"
#include "platform/Light.h"
#include "platform/ParticleSystem.h"
#include "platform/RigidBody.h"
#include "platform/Runtime.h"
#include "platform/SceneObject.h"
#include "platform/WheelCollider.h"
#include "session/GameManager.h"

using lk::Clamp;
using lk::Lerp;
using lk::Quaternion;
using lk::Toward;
using lk::Vector3;

namespace {

constexpr float kSpeedFactor = 2.7f;  // body m/s to the game's speed unit
constexpr float kMaxWantedRPM = 5500.0f;
constexpr float kRpmCeiling = 5500.0f;
constexpr float kRpmAfterCeiling = 5200.0f;
constexpr float kIdleBrake = 3000.0f;
constexpr float kLimitBrake = 2000.0f;
constexpr float kAirDownForce = 10000.0f;  // [N]
constexpr std::size_t kFront = 0, kRear = 1;
constexpr float kRollTolerance = 0.01f;  // [deg]

// The engine-speed band of the rear wheel's rpm etc. is only meaningful for finite values; a
// NaN from a broken body must not reach an array index.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

const lk::OperationTable* BikeControl::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<BikeControl>()
                                              .Add("BikeAccelForward", &BikeControl::BikeAccelForward)
                                              .Add("BikeAccelBack", &BikeControl::BikeAccelBack)
                                              .Add("BikeBrake", &BikeControl::BikeBrake)
                                              .Add("BikeSteer", &BikeControl::BikeSteer)
                                              .Add("BikeShift", &BikeControl::BikeShift)
                                              .Add("ShiftUp", &BikeControl::ShiftUp)
                                              .Add("ShiftDown", &BikeControl::ShiftDown)
                                              .Add("Reset_bike", &BikeControl::Reset_bike)
                                              .Build();
  return &table;
}

const std::array<float, 22>& BikeControl::EfficiencyTable() {
  static const std::array<float, 22> table{0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 1.0f, 1.0f, 0.95f, 0.8f,
                                           0.7f, 0.6f,  0.5f, 0.45f, 0.4f, 0.36f, 0.33f, 0.3f, 0.2f,  0.1f, 0.05f};
  return table;
}

int BikeControl::EfficiencyBandOf(float rpm, float step) {
  if (!(step > 0.0f)) return 0;
  const float k = std::trunc(Finite(rpm) / step);
  return static_cast<int>(Clamp(k, 0.0f, 21.0f));
}

// ---------------------------------------------------------------------------------------------
// Set-up

void BikeControl::OnCreate() {
  if (!SetUp()) SetEnabled(false);
}

bool BikeControl::CheckReferences() {
  const BikeSetting& s = bikeSetting;
  const ConnectWheel& w = bikeWheels.wheels;
  const BikeSounds& a = bikeSounds;
  const std::pair<const char*, bool> required[] = {
      {"rigid body on the bike root", GetComponent<lk::RigidBody>() != nullptr},
      {"bikeWheels.wheels.wheelFront", static_cast<bool>(w.wheelFront)},
      {"bikeWheels.wheels.wheelBack", static_cast<bool>(w.wheelBack)},
      {"bikeWheels.wheels.AxleFront", static_cast<bool>(w.AxleFront)},
      {"bikeWheels.wheels.AxleBack", static_cast<bool>(w.AxleBack)},
      {"bikeSetting.MainBody", static_cast<bool>(s.MainBody)},
      {"bikeSetting.bikeSteer", static_cast<bool>(s.bikeSteer)},
      {"bikeSetting.bikerMan", static_cast<bool>(s.bikerMan)},
      {"bikeSounds.IdleEngine", static_cast<bool>(a.IdleEngine)},
      {"bikeSounds.LowEngine", static_cast<bool>(a.LowEngine)},
      {"bikeSounds.HighEngine", static_cast<bool>(a.HighEngine)},
      {"bikeSounds.lowCrash", static_cast<bool>(a.lowCrash)},
      {"bikeSounds.nitro", static_cast<bool>(a.nitro)},
      {"bikeSounds.switchGear", static_cast<bool>(a.switchGear)},
      {"bikeParticles.shiftParticle1", static_cast<bool>(bikeParticles.shiftParticle1)},
      {"bikeParticles.shiftParticle2", static_cast<bool>(bikeParticles.shiftParticle2)},
      {"bikeSetting.gears (at least reverse and one forward ratio)", s.gears.size() >= 2},
  };
  for (const auto& [name, present] : required) {
    if (present) continue;
    GetLog().Error("BikeControl on \"" + GetObject().Name() + "\": required reference " + name +
                   " is missing; the bike is not set up");
    return false;
  }
  return true;
}

bool BikeControl::SetUp() {
  if (!CheckReferences()) return false;
  const BikeSetting& s = bikeSetting;
  if (s.automaticGear) NeutralGear = false;
  myRigidbody_ = GetComponent<lk::RigidBody>();
  SteerRotation_ = s.bikeSteer->transform.LocalRotation();
  wheels_[kFront] = SetWheelComponent(*bikeWheels.wheels.wheelFront, *bikeWheels.wheels.AxleFront, false, s.maxSteerAngle);
  wheels_[kRear] = SetWheelComponent(*bikeWheels.wheels.wheelBack, *bikeWheels.wheels.AxleBack, true, 0.0f);
  // Both wheel colliders on the centre line, whatever the meshes' offsets.
  for (WheelComponent& w : wheels_) {
    lk::Transform& t = w.collider->GetTransform();
    Vector3 p = t.LocalPosition();
    p.x = 0.0f;
    t.SetLocalPosition(p);
  }
  const WheelSetting& ws = bikeWheels.setting;
  for (WheelComponent& w : wheels_) {
    lk::WheelCollider& c = *w.collider;
    c.suspensionDistance = ws.Distance;
    c.suspensionSpring.spring = s.springs;
    c.suspensionSpring.damper = s.dampers;
    c.radius = ws.Radius;
    c.mass = ws.Weight;
    c.forwardFriction.asymptoteValue = 0.5f;
    c.forwardFriction.extremumSlip = 0.4f;
    c.forwardFriction.asymptoteSlip = 0.8f;
    c.forwardFriction.stiffness = s.stiffness;
    c.sidewaysFriction.asymptoteValue = 0.75f;
    c.sidewaysFriction.extremumSlip = 0.2f;
    c.sidewaysFriction.asymptoteSlip = 0.5f;
    c.sidewaysFriction.stiffness = s.stiffness;
  }
  setUp_ = true;
  return true;
}

BikeControl::WheelComponent BikeControl::SetWheelComponent(lk::SceneObject& wheel, lk::SceneObject& axle, bool drive,
                                                           float maxSteer) {
  lk::SceneObject& root = GetObject();
  lk::SceneObject& o = root.GetScene().CreateObject(wheel.Name() + "WheelCollider", &root);
  o.SetLayer(root.Layer());
  o.transform.SetPosition(wheel.transform.Position());
  o.transform.SetEulerAngles(root.transform.EulerAngles());
  WheelComponent w;
  w.collider = o.AddComponent<lk::WheelCollider>();
  o.AddComponent<WheelSkidmarks>();
  w.wheel = wheel;
  w.axle = axle;
  w.drive = drive;
  w.maxSteer = maxSteer;
  w.startPos = axle.transform.LocalPosition();
  w.rotation = 0.0f;
  return w;
}

// ---------------------------------------------------------------------------------------------
// Physics step

void BikeControl::PhysicsStep() {
  if (!setUp_ || !myRigidbody_) return;
  lk::RigidBody& rb = *myRigidbody_;
  const float dt = GetRuntime().GetTime().DeltaTime();
  const BikeSetting& s = bikeSetting;

  // 1. Speed.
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
  motorRPM = 0.95f * motorRPM + 0.05f * std::fabs(Finite(a * s.gears[static_cast<std::size_t>(gear)]));
  if (motorRPM > kRpmCeiling) motorRPM = kRpmAfterCeiling;

  // 10. Efficiency band.
  band_ = EfficiencyBandOf(motorRPM, efficiencyTableStep_);

  // 11. Torques and steering.
  const float drive = curTorque * s.gears[static_cast<std::size_t>(gear)] * EfficiencyTable()[static_cast<std::size_t>(band_)];
  const float steerDivisor = Clamp(speed / s.maxSteerAngle, 1.0f, std::max(1.0f, s.maxSteerAngle));
  for (WheelComponent& w : wheels_) {
    lk::WheelCollider& c = *w.collider;
    if (w.drive) {
      if (std::fabs(c.Rpm()) > std::fabs(wantedRPM_)) {
        c.motorTorque = 0.0f;
      } else if (brake || accel_ == 0.0f || NeutralGear) {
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
    myRigidbody_->SetVelocity(Vector3::Lerp(myRigidbody_->Velocity(), Vector3::Zero(), 2.0f * dt));
    return;
  }
  switch (controlMode) {
    case ControlMode::touch:
      accel_ = accelFwd != 0.0f ? accelFwd : accelBack;
      if (useTilt)
        steer = Toward(steer, 2.0f * GetRuntime().GetInput().Acceleration().x, dt * 10.0f);
      else
        steer = Toward(steer, steerAmount, 0.07f);
      break;
    case ControlMode::simple: {
      const lk::Input& in = GetRuntime().GetInput();
      accel_ = 0.0f;
      shift = false;
      brake = false;
      if (crash) {
        steer = 0.0f;
      } else {
        steer = Toward(steer, in.GetAxis("Horizontal"), 0.1f);
        accel_ = in.GetAxis("Vertical");
        brake = in.GetButton("Jump");
        shift = in.GetKey(lk::keys::kLeftShift) || in.GetKey(lk::keys::kRightShift);
      }
      break;
    }
  }
}

void BikeControl::AutomaticGear() {
  const BikeSetting& s = bikeSetting;
  if (currentGear == 0) {
    if (accel_ > 0.0f && speed < 5.0f) {
      ShiftUp();
      return;
    }
    if (accel_ > 0.0f) return;
  } else if (currentGear == 1) {
    if (accel_ < 0.0f && speed < 1.0f) {
      ShiftDown();
      return;
    }
    if (accel_ < 0.0f) return;
  }
  if (motorRPM > s.shiftUpRPM && accel_ > 0.0f && speed > 10.0f && !brake)
    ShiftUp();
  else if (motorRPM < s.shiftDownRPM && currentGear >= 2)
    ShiftDown();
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
    else if (brake && currentGear <= 1)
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
  if (!brake && accel_ == 0.0f) {
    c.brakeTorque = kIdleBrake;
    slip_ = Lerp(slip_, 1.0f, 0.02f);
    w_rotate_ = w.rotation;
  } else if (!brake && accel_ > 0.0f) {
    c.brakeTorque = 0.0f;
    slip_ = Lerp(slip_, 1.0f, 0.02f);
    w_rotate_ = w.rotation;
  } else if (brake && accel_ >= 0.0f) {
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
  if (shift && currentGear >= 2 && speed > 50.0f && shifmotor_) {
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

void BikeControl::GroundContact(std::size_t i, float dt) {
  const BikeSetting& s = bikeSetting;
  const float travel = bikeWheels.setting.Distance;
  WheelComponent& w = wheels_[i];
  lk::WheelCollider& c = *w.collider;
  lk::RigidBody& rb = *myRigidbody_;
  lk::Transform* axle = w.axle ? &w.axle->transform : nullptr;
  const Vector3 local = axle ? axle->LocalPosition() : w.startPos;
  float y = local.y;
  lk::WheelHit hit;
  const bool hasHit = c.IsActiveAndEnabled() && c.GetGroundHit(hit);
  const bool touching = hasHit && (i == kRear || Wheelie_ == 0.0f);
  auto* skid = c.GetObject().GetComponent<WheelSkidmarks>();

  if (!touching) {
    grounded = false;
    if (skid && skid->Enabled()) skid->SetEnabled(false);
    if (Particle_[i])
      if (auto* e = Particle_[i]->GetComponentInChildren<lk::ParticleSystem>()) e->emissionEnabled = false;
    y = w.startPos.y - travel;
    if (!wheels_[kFront].collider->IsGrounded() && !wheels_[kRear].collider->IsGrounded()) {
      SetBodyCentre({0.0f, 0.2f, 0.0f});
      SetAngularDrag(1.0f);
      rb.AddForce({0.0f, -kAirDownForce, 0.0f});
    }
  } else {
    if (bikeParticles.brakeParticlePrefab && w.wheel) {
      if (!Particle_[i]) {
        lk::SceneObject& root = GetObject();
        lk::SceneObject& p = GetRuntime().Instantiate(*bikeParticles.brakeParticlePrefab, w.wheel->transform.Position(),
                                                      Quaternion::Identity());
        p.SetName("WheelParticle");
        p.transform.SetParent(&root.transform, true);
        p.AddComponent<lk::AudioSource>();
        Particle_[i] = p;
      }
      // The emitter may sit on a child that carries its spray direction.
      lk::ParticleSystem* e = Particle_[i]->GetComponentInChildren<lk::ParticleSystem>();
      lk::AudioSource* a = Particle_[i]->GetComponent<lk::AudioSource>();
      const float side = std::fabs(Finite(hit.sidewaysSlip));
      bool dusty = false;
      if (a) {
        const std::string* groundTag = hit.collider ? &hit.collider->GetObject().Tag() : nullptr;
        for (const HitGround& h : s.hitGround) {
          if (!groundTag || h.tag != *groundTag) continue;
          dusty = h.grounded;
          if ((brake || side > 0.5f) && speed > 1.0f) {
            a->SetVolume(0.1f);
            a->clip = h.brakeSound;
          } else if (a->clip != h.groundSound && !a->IsPlaying()) {
            a->SetVolume(0.1f);
            a->clip = h.groundSound;
          }
          if (e) e->startColor = h.brakeColor;
        }
        if (dusty && speed > 5.0f && !brake) {
          if (e) e->emissionEnabled = true;
          a->SetVolume(0.5f);
          if (!a->IsPlaying()) a->Play();
        } else if ((brake || side > 0.6f) && speed > 1.0f) {
          if (accel_ < 0.0f || i == kRear) {
            if (!a->IsPlaying()) a->Play();
            if (e) e->emissionEnabled = true;
            a->SetVolume(Clamp(speed / 60.0f, 0.0f, 1.0f));
          }
        } else {
          if (e) e->emissionEnabled = false;
          a->SetVolume(Lerp(a->Volume(), 0.0f, dt * 10.0f));
        }
      }
    }
    if (w.wheel) {
      const Vector3 p = w.wheel->transform.Position();
      const Vector3 up = GetTransform().Up();
      const float above = Vector3::Dot(p - hit.point, up) - c.radius;
      y = Clamp(local.y - above, w.startPos.y - travel, w.startPos.y + travel);
    }
    SetAngularDrag(crash ? 0.0f : 10.0f);
    grounded = true;
    if (skid && !skid->Enabled()) skid->SetEnabled(true);
  }
  if (axle) axle->SetLocalPosition({local.x, y, local.z});
}

void BikeControl::EngineSound() {
  const BikeSetting& s = bikeSetting;
  lk::AudioSource& idle = *bikeSounds.IdleEngine;
  lk::AudioSource& low = *bikeSounds.LowEngine;
  lk::AudioSource& high = *bikeSounds.HighEngine;
  const float span = s.shiftUpRPM - s.idleRPM;
  Pitch_ = Clamp((span != 0.0f ? (motorRPM - s.idleRPM) / span : 0.0f) + 1.2f, 1.0f, 10.0f);
  shiftTime_ = Toward(shiftTime_, 0.0f, 0.1f);
  if (Pitch_ == 1.0f || currentGear == 0) {
    idle.SetVolume(Lerp(idle.Volume(), 0.1f, 0.1f));
    low.SetVolume(Lerp(low.Volume(), 0.1f, 0.1f));
    high.SetVolume(Lerp(high.Volume(), 0.0f, 0.1f));
    return;
  }
  idle.SetVolume(Lerp(idle.Volume(), 1.0f - 2.0f * Pitch_, 0.1f));
  if ((Pitch_ > PitchDelay_ || accel_ > 0.0f) && shiftTime_ == 0.0f) {
    low.SetVolume(Lerp(low.Volume(), 0.0f, 0.2f));
    high.SetVolume(Lerp(high.Volume(), 0.1f, 0.2f));
  } else {
    low.SetVolume(Lerp(low.Volume(), 0.1f, 0.2f));
    high.SetVolume(Lerp(high.Volume(), 0.0f, 0.2f));
  }
  high.pitch = Pitch_;
  low.pitch = Pitch_;
  PitchDelay_ = Pitch_;
}

void BikeControl::SetBodyCentre(Vector3 c) {
  lk::RigidBody& rb = *myRigidbody_;
  // Only real changes: each one rebuilds the body's mass properties in the world.
  if (rb.CenterOfMassIsAuto() || rb.CenterOfMass() != c) rb.SetCenterOfMass(c);
}

void BikeControl::SetAngularDrag(float d) {
  if (myRigidbody_->AngularDrag() != d) myRigidbody_->SetAngularDrag(d);
}

// ---------------------------------------------------------------------------------------------
// Per-frame posture

void BikeControl::Posture() {
  if (!setUp_ || !myRigidbody_) return;
  const BikeSetting& s = bikeSetting;
  const float dt = GetRuntime().GetTime().DeltaTime();
  steer2 = lk::LerpAngle(steer2, -(steer * s.maxSteerAngle), dt * 10.0f);
  MotorRotation_ = lk::LerpAngle(MotorRotation_, steer2 * s.maxTurn * Clamp(speed / 100.0f, 0.0f, 1.0f), dt * 5.0f);
  if (s.bikeSteer)
    s.bikeSteer->transform.SetLocalRotation(SteerRotation_ *
                                            Quaternion::AngleAxis(wheels_[kFront].collider->steerAngle, Vector3::Up()));
  if (crash) {
    if (s.MainBody) s.MainBody->transform.SetLocalRotation(Quaternion::Identity());
    Wheelie_ = 0.0f;
    return;
  }
  const lk::Transform& t = GetTransform();
  const float roll = t.EulerAngles().z;
  flipRotate_ = (roll > 90.0f && roll < 270.0f) ? 180.0f : 0.0f;
  Wheelie_ = Clamp(Wheelie_, 0.0f, s.maxWheelie);
  if (shifting_)
    Wheelie_ += speed > 0.0f ? s.speedWheelie * dt / (speed / 50.0f) : 0.0f;
  else
    Wheelie_ = Toward(Wheelie_, 0.0f, s.speedWheelie * 2.0f * dt * 1.3f);
  const float r = t.LocalEulerAngles().z;
  deltaRotation1_ = Quaternion::Euler(-Wheelie_, 0.0f, MotorRotation_ + flipRotate_ - r);
  deltaRotation2_ = Quaternion::Euler(0.0f, 0.0f, flipRotate_ - r);
  // A correction too small to see is skipped: every turn given to the body is a hand move that
  // restarts its motion blending, and the frozen roll mostly leaves nothing to correct.
  if (std::fabs(lk::DeltaAngle(0.0f, flipRotate_ - r)) > kRollTolerance) {
    lk::RigidBody& rb = *myRigidbody_;
    rb.MoveRotation(rb.Rotation() * deltaRotation2_);
  }
  if (s.MainBody) s.MainBody->transform.SetLocalRotation(deltaRotation1_);
}

// ---------------------------------------------------------------------------------------------
// Gears, contacts, reset

void BikeControl::PlayGearSound() {
  if (bikeSounds.switchGear) bikeSounds.switchGear->Play();
}

void BikeControl::ShiftUp() {
  const double now = GetRuntime().GetTime().LevelTime();
  if (now < shiftDelay_) return;
  if (currentGear >= static_cast<int>(bikeSetting.gears.size()) - 1) return;
  PlayGearSound();
  if (bikeSetting.automaticGear || currentGear != 0) {
    ++currentGear;
  } else if (NeutralGear) {
    currentGear = 1;
    NeutralGear = false;
  } else {
    NeutralGear = true;
  }
  shiftDelay_ = now + 1.0;
  shiftTime_ = 1.0f;
}

void BikeControl::ShiftDown() {
  const double now = GetRuntime().GetTime().LevelTime();
  if (now < shiftDelay_) return;
  if (currentGear <= 0 && !NeutralGear) return;
  PlayGearSound();
  if (bikeSetting.automaticGear) {
    --currentGear;
  } else if (currentGear == 0) {
    NeutralGear = false;
  } else if (currentGear == 1) {
    currentGear = 0;
    NeutralGear = true;
  } else {
    --currentGear;
  }
  shiftTime_ = 2.0f;
  shiftDelay_ = now + 0.1;
}

void BikeControl::OnCollisionEnter(const lk::Collision&) {
  if (!bikeSounds.lowCrash) return;
  bikeSounds.lowCrash->SetVolume(0.4f);
  bikeSounds.lowCrash->Play();
}

void BikeControl::OnTriggerEnter(lk::Collider& other) {
  lk::SceneObject& zone = other.GetObject();
  GameManager* gm = GameManager::Instance.Get();
  if (zone.CompareTag("Water")) {
    if (gm) gm->DroppedIntoWater();
  } else if (zone.CompareTag("Finish")) {
    if (gm) gm->Pickedup(zone);
  }
}

void BikeControl::Reset_bike() {
  lk::Transform& t = GetTransform();
  const Vector3 at = t.Position() + Vector3(0.0f, 1.5f, 0.0f);
  if (!myRigidbody_) {
    t.SetRotation(Quaternion::Euler(0.0f, 0.0f, 0.0f));
    t.SetPosition(at);
    return;
  }
  // Stood up where it is, keeping its run along the ground but no fall or tumble: a kept fall
  // speed would drive it back through the street.
  lk::RigidBody& rb = *myRigidbody_;
  rb.Teleport(at, Quaternion::Euler(0.0f, 0.0f, 0.0f));
  Vector3 v = rb.Velocity();
  v.y = std::max(v.y, 0.0f);
  rb.SetVelocity(v);
  rb.SetAngularVelocity(Vector3::Zero());
}
