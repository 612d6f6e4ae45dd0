/*
 * Implements what physics worlds share: gravity, the layer collision matrix and access to each
 * component's slot, plus a null world whose casts find nothing. The matrix has one 32-bit row per
 * layer, where a set bit means that the two layers collide. Gravity and matrix changes end in
 * SettingsChanged(), through which a derived world learns of them.
 */
#include "engine/physics/PhysicsWorld.h"

#include "engine/physics/Collider.h"
#include "engine/physics/Ragdoll.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/SceneObject.h"
#include "engine/physics/WheelCollider.h"

namespace lk {

namespace {
class NullWorld final : public PhysicsWorld {
 public:
  bool Raycast(Vector3, Vector3, RaycastHit&, float, LayerMask, QueryTriggers) override { return false; }
  bool SphereCast(Vector3, float, Vector3, RaycastHit&, float, LayerMask, QueryTriggers) override { return false; }
  int OverlapSphere(Vector3, float, std::vector<Collider*>& out, LayerMask, QueryTriggers) override {
    out.clear();
    return 0;
  }
};
}  // namespace

PhysicsWorld& NullPhysicsWorld() {
  // One instance serves all callers, so gravity or matrix changes made on it are seen by each of
  // them.
  static NullWorld world;
  return world;
}

SceneObject* Collision::OtherObject() const {
  Collider* c = collider.Get();
  return c ? &c->GetObject() : nullptr;
}

PhysicsWorld::PhysicsWorld() { matrix_.fill(0xffffffffu); }

void PhysicsWorld::SetGravity(Vector3 g) {
  gravity_ = g;
  SettingsChanged();
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) return;
  // Ignoring layers 2 and 5 clears bit 5 in row 2, and the second call clears bit 2 in row 5. Both
  // writes are needed, since CollisionMask() reads a single row.
  auto set = [&](int row, int col) {
    if (ignore)
      matrix_[static_cast<std::size_t>(row)] &= ~(1u << col);
    else
      matrix_[static_cast<std::size_t>(row)] |= 1u << col;
  };
  const auto before = matrix_;
  set(a, b);
  set(b, a);
  // A change regroups every collider in the engine world; asking again for what holds costs nothing.
  if (matrix_ != before) SettingsChanged();
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
  if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) return false;
  return (matrix_[static_cast<std::size_t>(a)] & (1u << b)) == 0;
}

LayerMask PhysicsWorld::CollisionMask(int layer) const {
  if (layer < 0 || layer >= kLayerCount) return {};
  return matrix_[static_cast<std::size_t>(layer)];
}

PhysicsWorld::Slot& PhysicsWorld::SlotOf(RigidBody& c) { return c.slot_; }
PhysicsWorld::Slot& PhysicsWorld::SlotOf(Collider& c) { return c.slot_; }
PhysicsWorld::Slot& PhysicsWorld::SlotOf(WheelCollider& c) { return c.slot_; }
PhysicsWorld::Slot& PhysicsWorld::SlotOf(Joint& c) { return c.slot_; }

}  // namespace lk
