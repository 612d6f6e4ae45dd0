/*
 * Stores a rigid body's settings, velocities and pending forces until the physics world collects
 * them. Most setters follow one path: check the value, store it, then call Touch() with the bits
 * that tell the world what to take up. Forces add up in forces_ by kind until TakeForces() empties
 * it, and StoreState() brings back the velocities and sleep state a step produced. The pose is not
 * kept here: it is read from and written to the object's Transform.
 */
#include "engine/physics/RigidBody.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace lk {

namespace {
bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// The squared length must exceed 1e-12, a length of about 1e-6. A quaternion need not be unit
// length to pass, but a zero one has no direction to normalise and is refused.
bool Usable(Quaternion q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
         q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-12f;
}
}  // namespace

// Callers return on false before they write a field or set a dirty bit, so a refused call leaves
// the body as it was and does not wake it.
bool RigidBody::Check(bool ok, const char* what) const {
  if (ok) return true;
  // A caller's bug: one line in the log, a failed check in developer builds and tests, and the
  // body keeps its last good value in every build.
  GetLog().Error("RigidBody on \"" + GetObject().Name() + "\": " + what + "; ignored");
  LK_ASSERT(ok, what);
  return false;
}

RigidBody::~RigidBody() {
  if (slot_.World()) slot_.World()->Detach(*this);
}

void RigidBody::OnEnable() { GetRuntime().Physics().Attach(*this); }

void RigidBody::OnDisable() {
  if (slot_.World()) slot_.World()->Detach(*this);
}

// Wake and sleep requests exclude each other, and the later call wins: a change after Sleep()
// cancels the pending sleep. Touch(0) asks for a wake alone.
void RigidBody::Touch(std::uint32_t bits) {
  dirty_ |= bits | kDirtyWake;
  dirty_ &= ~kDirtySleep;
  sleeping_ = false;
}

void RigidBody::SetVelocity(Vector3 v) {
  if (!Check(Finite(v), "SetVelocity with a non-finite velocity")) return;
  velocity_ = v;
  Touch(kDirtyVelocity);
}

void RigidBody::SetAngularVelocity(Vector3 w) {
  if (!Check(Finite(w), "SetAngularVelocity with a non-finite velocity")) return;
  angularVelocity_ = w;
  Touch(kDirtyVelocity);
}

Vector3 RigidBody::GetPointVelocity(Vector3 p) const {
  // The spin adds angular velocity x arm, with the arm taken from the centre of mass and not the
  // object's origin. At 2 rad/s about y, a point 1 m out along x gains 2 m/s along -z.
  return velocity_ + Vector3::Cross(angularVelocity_, p - WorldCenterOfMass());
}

Vector3 RigidBody::Position() const { return GetTransform().Position(); }
Quaternion RigidBody::Rotation() const { return GetTransform().Rotation(); }

void RigidBody::SetPosition(Vector3 p) {
  if (!Check(Finite(p), "SetPosition with a non-finite position")) return;
  GetTransform().SetPosition(p);
  // No bit marks the new pose, because it already sits in the Transform; this only wakes the body.
  Touch(0);
}

void RigidBody::SetRotation(Quaternion q) {
  if (!Check(Usable(q), "SetRotation with a non-finite or zero rotation")) return;
  GetTransform().SetRotation(q);
  Touch(0);
}

void RigidBody::Teleport(Vector3 p, Quaternion q) {
  // Both parts are tested before either is written, so a bad rotation cannot leave the body half
  // moved.
  if (!Check(Finite(p) && Usable(q), "Teleport to a non-finite pose")) return;
  GetTransform().SetPositionAndRotation(p, q);
  Touch(kDirtyTeleport);
}

void RigidBody::MovePosition(Vector3 p) { SetPosition(p); }
void RigidBody::MoveRotation(Quaternion q) { SetRotation(q); }

void RigidBody::SetMass(float m) {
  // NaN fails the comparison with zero, and the second test refuses infinity.
  if (!Check(m > 0.0f && std::isfinite(m), "SetMass with a mass that is not positive and finite")) return;
  mass_ = m;
  Touch(kDirtyMass);
}

void RigidBody::SetCenterOfMass(Vector3 c) {
  if (!Check(Finite(c), "SetCenterOfMass with a non-finite centre")) return;
  // The equality test counts only once the centre is set by hand. Setting the very value that was
  // computed automatically must still clear the auto flag, or StoreAutoCenterOfMass() could
  // replace it later.
  if (!autoCenterOfMass_ && c == centerOfMass_) return;  // the bike sets it every step
  centerOfMass_ = c;
  autoCenterOfMass_ = false;
  Touch(kDirtyMass);
}

void RigidBody::ResetCenterOfMass() {
  // The old centre stays readable until the world stores a computed one.
  autoCenterOfMass_ = true;
  Touch(kDirtyMass);
}

Vector3 RigidBody::WorldCenterOfMass() const {
  const Transform& t = GetTransform();
  return t.Position() + t.Rotation() * centerOfMass_;
}

void RigidBody::SetDrag(float d) {
  if (!Check(d >= 0.0f && std::isfinite(d), "SetDrag with a negative or non-finite drag")) return;
  drag_ = d;
  Touch(kDirtyFlags);
}

void RigidBody::SetAngularDrag(float d) {
  if (!Check(d >= 0.0f && std::isfinite(d), "SetAngularDrag with a negative or non-finite drag")) return;
  angularDrag_ = d;
  Touch(kDirtyFlags);
}

void RigidBody::SetMaxAngularVelocity(float w) {
  if (!Check(w > 0.0f && std::isfinite(w), "SetMaxAngularVelocity with a speed that is not positive and finite")) return;
  maxAngularVelocity_ = w;
  Touch(kDirtyFlags);
}

void RigidBody::SetConstraints(std::uint32_t flags) {
  // Bits outside the freeze flags are dropped before the comparison, so a stray bit alone does not
  // count as a change or wake the body.
  flags &= kFreezeAll;
  if (flags == constraints_) return;
  constraints_ = flags;
  Touch(kDirtyMass);
}

void RigidBody::SetKinematic(bool k) {
  if (k == kinematic_) return;
  kinematic_ = k;
  Touch(kDirtyMass);
}

void RigidBody::SetUseGravity(bool g) {
  if (g == useGravity_) return;
  useGravity_ = g;
  Touch(kDirtyFlags);
}

void RigidBody::SetDetectCollisions(bool d) {
  if (d == detectCollisions_) return;
  detectCollisions_ = d;
  Touch(kDirtyFlags);
}

// Stored without Touch(), so this sets no dirty bit and leaves a sleeping body asleep.
void RigidBody::SetInterpolation(RigidbodyInterpolation i) { interpolation_ = i; }

void RigidBody::SetCollisionDetection(CollisionDetectionMode m) {
  if (m == collisionDetection_) return;
  collisionDetection_ = m;
  Touch(kDirtyFlags);
}

void RigidBody::SetSolverIterations(int n) {
  if (!Check(n >= 1, "SetSolverIterations below 1")) return;
  solverIterations_ = n;
  Touch(kDirtyFlags);
}

void RigidBody::SetSolverVelocityIterations(int n) {
  if (!Check(n >= 1, "SetSolverVelocityIterations below 1")) return;
  solverVelocityIterations_ = n;
  Touch(kDirtyFlags);
}

void RigidBody::SetSleepThreshold(float s) {
  if (!Check(s >= 0.0f && std::isfinite(s), "SetSleepThreshold with a negative or non-finite threshold")) return;
  sleepThreshold_ = s;
  Touch(kDirtyFlags);
}

void RigidBody::Sleep() {
  velocity_ = {};
  angularVelocity_ = {};
  // Forces added earlier and not yet collected are dropped too; otherwise they would still be
  // waiting for the next step.
  forces_ = {};
  sleeping_ = true;
  // Other pending bits, such as a new mass, survive so that the world still takes them up.
  dirty_ = (dirty_ & ~kDirtyWake) | kDirtySleep;
}

void RigidBody::WakeUp() { Touch(0); }

void RigidBody::AddForce(Vector3 f, ForceMode mode) {
  if (!Check(Finite(f), "AddForce with a non-finite force")) return;
  // Each mode has its own sum because each scales differently with mass and step; calls before the
  // next step add up.
  switch (mode) {
    case ForceMode::Force: forces_.force += f; break;
    case ForceMode::Acceleration: forces_.acceleration += f; break;
    case ForceMode::Impulse: forces_.impulse += f; break;
    case ForceMode::VelocityChange: forces_.velocityChange += f; break;
  }
  forces_.any = true;
  Touch(0);
}

void RigidBody::AddForceAtPosition(Vector3 f, Vector3 p, ForceMode mode) {
  if (!Check(Finite(f) && Finite(p), "AddForceAtPosition with a non-finite force or point")) return;
  // This also sets forces_.any and wakes the body, which is why the torque below needs neither.
  AddForce(f, mode);
  const Vector3 torque = Vector3::Cross(p - WorldCenterOfMass(), f);
  // The torque scales with the step and the mass like the force does; the world applies the
  // impulse kinds through the inverse inertia.
  switch (mode) {
    case ForceMode::Force: forces_.torque += torque; break;
    // An acceleration is turned into the force that would cause it. With a mass of 2 kg, 3 m/s^2
    // at a 1 m arm gives 6 N m, the same torque as a 6 N force there.
    case ForceMode::Acceleration: forces_.torque += torque * mass_; break;
    case ForceMode::Impulse: forces_.angularImpulse += torque; break;
    case ForceMode::VelocityChange: forces_.angularImpulse += torque * mass_; break;
  }
}

void RigidBody::AddTorque(Vector3 t, ForceMode mode) {
  if (!Check(Finite(t), "AddTorque with a non-finite torque")) return;
  switch (mode) {
    case ForceMode::Force: forces_.torque += t; break;
    // Unlike the off-centre case above, this is already an angular acceleration, so it gets its
    // own sum and no mass factor.
    case ForceMode::Acceleration: forces_.angularAcceleration += t; break;
    case ForceMode::Impulse: forces_.angularImpulse += t; break;
    case ForceMode::VelocityChange: forces_.angularVelocityChange += t; break;
  }
  forces_.any = true;
  Touch(0);
}

// The direction is turned into world axes at the time of the call; if the body turns before the
// next step, the stored force does not turn with it.
void RigidBody::AddRelativeForce(Vector3 f, ForceMode mode) { AddForce(GetTransform().TransformDirection(f), mode); }
void RigidBody::AddRelativeTorque(Vector3 t, ForceMode mode) { AddTorque(GetTransform().TransformDirection(t), mode); }

}  // namespace lk
