/*
 * Holds a prop frozen at its spawn pose until the player's collider hits it, then hands it over to
 * gravity and the solver. HasTriggered_ separates the two states: while it is false, camera
 * visibility switches collisions and kinematic mode; once it is true, visibility switches
 * interpolation alone. OnCreate records the pose that ResetObj later restores.
 */
#include "session/UnfreezeOnCollision.h"

#include "engine/physics/Collider.h"
#include "engine/core/Log.h"
#include "engine/render/Mesh.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/SceneObject.h"

void UnfreezeOnCollision::OnCreate() {
  SelfRigidbody_ = GetComponent<lk::RigidBody>();
  SelfRenderer_ = GetComponent<lk::MeshRenderer>();
  SelfCollider_ = GetComponent<lk::Collider>();
  if (!SelfRigidbody_) GetLog().Warning("UnfreezeOnCollision on \"" + GetObject().Name() + "\": no rigid body; the prop stays put");
  SpawnPosition_ = GetTransform().Position();
  SpawnRotation_ = GetTransform().Rotation();
  Hide();
  ResetObj(true);
  created_ = true;
}

void UnfreezeOnCollision::OnEnable() {
  // Until OnCreate has finished there is no recorded pose to return to, so an earlier enable does
  // nothing.
  if (created_) ResetObj(false);
}

void UnfreezeOnCollision::Show() {
  if (SelfRenderer_) SelfRenderer_->SetEnabled(true);
}

void UnfreezeOnCollision::Hide() {
  if (SelfRenderer_) SelfRenderer_->SetEnabled(false);
}

void UnfreezeOnCollision::ResetObj(bool InitCall) {
  if (!HasTriggered_ && !InitCall) return;
  HasTriggered_ = false;
  lk::RigidBody* rb = SelfRigidbody_.Get();
  if (!rb) return;
  rb->SetUseGravity(false);
  rb->SetConstraints(lk::kFreezeAll);
  if (InitCall) {
    rb->SetSolverIterations(1);
    rb->SetSolverVelocityIterations(1);
  } else {
    // Only a knocked-loose prop has to be moved back; on the first call it already stands at the
    // spawn pose.
    rb->Teleport(SpawnPosition_, SpawnRotation_);
  }
  rb->Sleep();
}

void UnfreezeOnCollision::OnCollisionEnter(const lk::Collision& collision) {
  if (HasTriggered_ || !SelfRigidbody_) return;
  const lk::SceneObject* other = collision.OtherObject();
  if (!other || !other->CompareTag("Player_collider")) return;
  lk::RigidBody& rb = *SelfRigidbody_;
  rb.SetConstraints(lk::kConstraintsNone);
  rb.SetInterpolation(lk::RigidbodyInterpolation::Interpolate);
  rb.SetUseGravity(true);
  HasTriggered_ = true;
}

void UnfreezeOnCollision::OnBecameVisible() {
  lk::RigidBody* rb = SelfRigidbody_.Get();
  if (!rb) return;
  // A loose prop keeps its collisions and stays dynamic out of view, so it can finish its fall
  // there.
  if (HasTriggered_) {
    rb->SetInterpolation(lk::RigidbodyInterpolation::Interpolate);
    return;
  }
  rb->SetDetectCollisions(true);
  if (SelfCollider_) SelfCollider_->SetEnabled(true);
  rb->SetKinematic(false);
}

void UnfreezeOnCollision::OnBecameInvisible() {
  lk::RigidBody* rb = SelfRigidbody_.Get();
  if (!rb) return;
  if (HasTriggered_) {
    rb->SetInterpolation(lk::RigidbodyInterpolation::None);
    return;
  }
  rb->SetDetectCollisions(false);
  if (SelfCollider_) SelfCollider_->SetEnabled(false);
  rb->SetKinematic(true);
}
