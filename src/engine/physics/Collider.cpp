/*
 * Joins a collider to its runtime's physics world on enable, takes it out on disable or
 * destruction, and counts field changes both per collider and over all colliders.
 */
#include "engine/physics/Collider.h"

#include <atomic>

#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace lk {

namespace {
std::atomic<std::uint32_t> refreshes{0};
}  // namespace

void Collider::Refresh() {
  ++fieldsVersion_;
  refreshes.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t Collider::Refreshes() { return refreshes.load(std::memory_order_relaxed); }

Collider::~Collider() {
  if (slot_.World()) slot_.World()->Detach(*this);
}

RigidBody* Collider::AttachedRigidbody() const {
  // The walk starts at the collider's own object; a disabled body is passed over, so an enabled
  // one higher up can still be returned.
  for (const Transform* t = &GetTransform(); t; t = t->Parent())
    if (RigidBody* rb = t->Object().GetComponent<RigidBody>(); rb && rb->IsActiveAndEnabled()) return rb;
  return nullptr;
}

void Collider::OnEnable() { GetRuntime().Physics().Attach(*this); }

void Collider::OnDisable() {
  if (slot_.World()) slot_.World()->Detach(*this);
}

}  // namespace lk
