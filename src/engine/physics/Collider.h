// Colliders: the shapes a scene object collides or triggers with.
//
// A collider moves with the nearest enabled rigid body on its object or above it (its attached
// rigid body), as one part of that body's compound shape; without one it is static. Shapes are in
// the object's local frame and scaled by the object's world scale (spheres and capsules by the
// largest relevant axis). The world reads the fields when the collider joins it (set them on
// creation, before its first step); after changing them on a collider that is already in a world,
// call Refresh(), and the world takes them up before its next step or cast (it does not compare
// them every step; builds with checks on report a change made without Refresh()). Moves, scale
// and layer changes need no call. Disabling a collider (SetEnabled(false), or hiding its object) takes it
// out of the world. Contacts between bodies are filtered by the layer of the rigid body's object;
// casts by the layer of each collider's own object.
#pragma once

#include <cstdint>

#include "engine/scene/Component.h"
#include "engine/render/Mesh.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/core/Vector3.h"

namespace lk {

class RigidBody;

/// What kind of shape a collider is, so the world need not test its type.
enum class ColliderShape { Box, Sphere, Capsule, Mesh };

class Collider : public Behaviour {
 public:
  ~Collider() override;
  std::string_view ClassName() const override { return "Collider"; }
  virtual ColliderShape Shape() const = 0;
  /// A trigger reports entries and does not push.
  bool isTrigger = false;

  /// The rigid body this collider moves with, or nullptr when static.
  RigidBody* AttachedRigidbody() const;
  /// True while the collider is part of a physics world.
  bool InWorld() const { return slot_.World() != nullptr; }
  /// Tells the world that the shape fields (or isTrigger) changed.
  void Refresh();
  /// Counts Refresh() calls, so the world rebuilds a shape only when asked.
  std::uint32_t FieldsVersion() const { return fieldsVersion_; }
  /// Counts Refresh() calls on every collider: while it stands, the world need not ask each one.
  static std::uint32_t Refreshes();

 protected:
  Collider() = default;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  PhysicsWorld::Slot slot_;
  std::uint32_t fieldsVersion_ = 0;
};

class BoxCollider final : public Collider {
 public:
  std::string_view ClassName() const override { return "BoxCollider"; }
  ColliderShape Shape() const override { return ColliderShape::Box; }
  Vector3 center{};
  Vector3 size{1, 1, 1};  ///< [m]
};

class SphereCollider final : public Collider {
 public:
  std::string_view ClassName() const override { return "SphereCollider"; }
  ColliderShape Shape() const override { return ColliderShape::Sphere; }
  Vector3 center{};
  float radius = 0.5f;  ///< [m] [Limit: > 0]
};

class CapsuleCollider final : public Collider {
 public:
  std::string_view ClassName() const override { return "CapsuleCollider"; }
  ColliderShape Shape() const override { return ColliderShape::Capsule; }
  Vector3 center{};
  float radius = 0.5f;  ///< [m] [Limit: > 0]
  float height = 2.0f;  ///< end to end, caps included; at least 2 x radius [m]
  int direction = 1;    ///< axis of the capsule: 0 x, 1 y, 2 z
};

/// A triangle mesh. A static one (no rigid body) collides with the triangles themselves; on a
/// rigid body, or with `convex`, the mesh stands in as its convex hull.
class MeshCollider final : public Collider {
 public:
  std::string_view ClassName() const override { return "MeshCollider"; }
  ColliderShape Shape() const override { return ColliderShape::Mesh; }
  /// The triangles (positions and indices are read; bump `mesh->version` after changing them).
  MeshRef mesh;
  bool convex = false;
};

}  // namespace lk
