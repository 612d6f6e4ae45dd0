/*
 * Attaches a collider to the physics world while enabled, and finds the body it belongs to.
 */
#include "platform/Collider.h"

#include "platform/RigidBody.h"
#include "platform/Runtime.h"
#include "platform/SceneObject.h"

namespace lk {

Collider::~Collider() {
  if (slot_.World()) slot_.World()->Detach(*this);
}

RigidBody* Collider::AttachedRigidbody() const {
  // Starts at the collider's own object; a disabled body is passed over and the search continues
  // upward.
  for (const Transform* t = &GetTransform(); t; t = t->Parent())
    if (RigidBody* rb = t->Object().GetComponent<RigidBody>(); rb && rb->IsActiveAndEnabled()) return rb;
  return nullptr;
}

void Collider::OnEnable() { GetRuntime().Physics().Attach(*this); }

void Collider::OnDisable() {
  if (slot_.World()) slot_.World()->Detach(*this);
}

}  // namespace lk
