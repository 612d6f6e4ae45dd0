/*
 * Does the wheel's own arithmetic and hands its simulation to the physics world. OnEnable attaches
 * the wheel there, StoreResult copies in a step's outcome, and the queries below answer from that
 * copy combined with the live transform and steer angle.
 */
#include "engine/physics/WheelCollider.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace lk {

float WheelFrictionCurve::Evaluate(float s) const {
  s = std::fabs(s);
  if (!std::isfinite(s)) s = asymptoteSlip;
  // The floor avoids dividing by zero, and xa >= xe leaves the middle branch empty when they are
  // equal. With extremum (0.4, 1) and asymptote (0.8, 0.5), slips 0.2 and 0.6 both give 0.75.
  const float xe = std::max(extremumSlip, 1e-6f);
  const float xa = std::max(asymptoteSlip, xe);
  float y;
  if (s < xe) {
    const float u = s / xe;
    y = extremumValue * (2.0f * u - u * u);  // zero at rest, flat at the extremum
  } else if (s < xa) {
    const float u = (s - xe) / (xa - xe);
    y = extremumValue + (asymptoteValue - extremumValue) * (3.0f * u * u - 2.0f * u * u * u);
  } else {
    y = asymptoteValue;
  }
  return y * stiffness;
}

namespace wheel_model {

float SuspensionForce(const JointSpring& s, float travel, float sprungMass, float gravity, bool preload, float x, float xDot,
                      float dt, float effectiveMass) {
  const float m = effectiveMass >= 0.0f ? effectiveMass : sprungMass;
  const float rest = Clamp01(s.targetPosition) * travel;
  float damping = s.damper * xDot;
  // With damper 4500, dt 0.02 and m 90 the divisor is 2, halving the damping. A zero mass or step
  // leaves it undivided.
  if (m > 0.0f && dt > 0.0f) damping /= 1.0f + s.damper * dt / m;
  return std::max(0.0f, (preload ? sprungMass * gravity : 0.0f) + s.spring * (x - rest) + damping);
}

float IntegrateSpin(float w, float motorTorque, float tyreForce, float radius, float inertia, float dampingRate,
                    float brakeTorque, float dt) {
  // Written negated so that a NaN inertia also returns zero.
  if (!(inertia > 0.0f)) return 0.0f;
  w += (motorTorque - tyreForce * radius - dampingRate * w) * dt / inertia;
  // The brake last: applied before the tyre torque it leaves a locked wheel turning.
  const float brakeDw = std::max(0.0f, brakeTorque) * dt / inertia;
  if (std::fabs(w) <= brakeDw) return 0.0f;
  return w - std::copysign(brakeDw, w);
}

}  // namespace wheel_model

WheelCollider::~WheelCollider() {
  if (slot_.World()) slot_.World()->Detach(*this);
}

void WheelCollider::OnEnable() { GetRuntime().Physics().Attach(*this); }

void WheelCollider::OnDisable() {
  if (slot_.World()) slot_.World()->Detach(*this);
  // Clearing this makes GetGroundHit fail while disabled; spin and sprung mass keep their last
  // values.
  grounded_ = false;
  compression_ = 0.0f;
}

RigidBody* WheelCollider::AttachedRigidbody() const {
  // Inactive or disabled bodies are passed over, so a body further up can be chosen.
  for (const Transform* t = &GetTransform(); t; t = t->Parent())
    if (RigidBody* rb = t->Object().GetComponent<RigidBody>(); rb && rb->IsActiveAndEnabled()) return rb;
  return nullptr;
}

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
  if (!grounded_) return false;
  hit = hit_;
  return true;
}

void WheelCollider::GetWorldPose(Vector3& position, Quaternion& rotation) const {
  const Transform& t = GetTransform();
  const Quaternion q = t.Rotation();
  const Vector3 up = q * Vector3::Up();
  position = t.TransformPoint(center) - up * (suspensionDistance - compression_);
  // Spin applies first, about the unsteered axle, then steer; swapping them would make the axle
  // wobble as the wheel rolls.
  rotation = q * Quaternion::AngleAxis(steerAngle, Vector3::Up()) * Quaternion::AngleAxis(spinAngle_ * kRad2Deg, Vector3::Right());
}

void WheelCollider::StoreResult(const StepResult& r) {
  grounded_ = r.grounded;
  hit_ = r.hit;
  compression_ = r.compression;
  sprungMass_ = r.sprungMass;
  spin_ = r.spin;
  spinAngle_ = r.spinAngle;
}

}  // namespace lk
