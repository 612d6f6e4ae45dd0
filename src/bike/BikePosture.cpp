// The per-frame posture: handlebar, visual lean and wheelie of the body over a physical body
// that is kept upright.
#include "bike/BikeControl.h"

#include <cmath>

#include "bike/BikeControlDetail.h"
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

constexpr float kRollTolerance = 0.01f;  // [deg]

}  // namespace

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
