/*
 * Ties joints to the physics world for as long as they are enabled, with the slot's world pointer
 * guarding each detach, and flips a figure's bodies and colliders between simulated and animated.
 */
#include "platform/Ragdoll.h"

#include "platform/Collider.h"
#include "platform/RigidBody.h"
#include "platform/Runtime.h"
#include "platform/SceneObject.h"

namespace lk {

Joint::~Joint() {
  if (slot_.World()) slot_.World()->Detach(*this);
}

void Joint::OnEnable() { GetRuntime().Physics().Attach(*this); }

void Joint::OnDisable() {
  if (slot_.World()) slot_.World()->Detach(*this);
}

void SetRagdollLive(SceneObject& root, bool live) {
  for (RigidBody* rb : root.GetComponentsInChildren<RigidBody>()) rb->SetKinematic(!live);
  for (Collider* c : root.GetComponentsInChildren<Collider>()) c->SetEnabled(live);
}

}  // namespace lk
