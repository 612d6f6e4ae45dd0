// The world-side members of rigid bodies and wheel colliders, for the physics world only: what
// changed since the world last looked, the forces waiting for the step, and what the step wrote
// back. Game code reaches bodies and wheels through their public faces; this header is the
// engine's and is not on any game folder's include path.
#pragma once

#include <cstdint>

#include "engine/physics/RigidBody.h"
#include "engine/physics/WheelCollider.h"

namespace lk::physics_internal {

struct BodyAccess {
  using PendingForces = RigidBody::PendingForces;
  static constexpr std::uint32_t kDirtyVelocity = RigidBody::kDirtyVelocity;
  static constexpr std::uint32_t kDirtyMass = RigidBody::kDirtyMass;
  static constexpr std::uint32_t kDirtyFlags = RigidBody::kDirtyFlags;
  static constexpr std::uint32_t kDirtyWake = RigidBody::kDirtyWake;
  static constexpr std::uint32_t kDirtySleep = RigidBody::kDirtySleep;
  static constexpr std::uint32_t kDirtyTeleport = RigidBody::kDirtyTeleport;

  static std::uint32_t TakeDirty(RigidBody& rb) { return rb.TakeDirty(); }
  static std::uint32_t PendingDirty(const RigidBody& rb) { return rb.PendingDirty(); }
  static PendingForces TakeForces(RigidBody& rb) { return rb.TakeForces(); }
  static void StoreState(RigidBody& rb, Vector3 v, Vector3 w, bool sleeping) { rb.StoreState(v, w, sleeping); }
  static void StoreAutoCenterOfMass(RigidBody& rb, Vector3 c) { rb.StoreAutoCenterOfMass(c); }
  static void StoreInertia(RigidBody& rb, Vector3 i) { rb.StoreInertia(i); }
};

struct WheelAccess {
  using StepResult = WheelCollider::StepResult;
  static void StoreResult(WheelCollider& w, const StepResult& r) { w.StoreResult(r); }
};

}  // namespace lk::physics_internal
