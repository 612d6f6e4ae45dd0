/*
 * Keeps a joint in the physics world while it is enabled, and switches a whole figure between
 * dynamic bodies with colliders on and kinematic bodies with colliders off.
 */
#include "engine/physics/Ragdoll.h"

#include "engine/physics/Collider.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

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
