// Position, rotation and scale of a scene object, relative to its parent, with the world pose
// derived on demand and cached until something above it moves.
//
// Every scene object has exactly one Transform (the public field `SceneObject::transform`).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace lk {

class SceneObject;
class Transform;

enum class Space { World, Self };

/// Hears that a transform's world pose may have changed, so a system that keeps something per
/// transform (a collider's pose in the physics world) visits only what moved instead of asking
/// every transform each step. Several watches may follow one transform.
class TransformWatch {
 public:
  TransformWatch() = default;
  TransformWatch(const TransformWatch&) = delete;
  TransformWatch& operator=(const TransformWatch&) = delete;
  virtual ~TransformWatch() { Unwatch(); }

  /// Follows `t` (and stops following any other).
  void Watch(Transform& t);
  void Unwatch();
  const Transform* Watched() const { return watched_; }

 protected:
  /// The world version of the watched transform changed (called from inside the move, so it may
  /// only take note), or the transform is being destroyed (Watched() is then null). A transform
  /// counts a change only when it goes from clean to changed: whoever handles the note reads the
  /// pose, or the next move goes unheard.
  virtual void Moved() = 0;

 private:
  friend class Transform;
  Transform* watched_ = nullptr;
  TransformWatch* next_ = nullptr;
  TransformWatch* prev_ = nullptr;
};

class Transform {
 public:
  explicit Transform(SceneObject& owner) : owner_(&owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  ~Transform();

  /// The scene object this transform belongs to.
  SceneObject& Object() const { return *owner_; }

  // -- local pose (relative to the parent) --
  Vector3 LocalPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 p);
  Quaternion LocalRotation() const { return localRotation_; }
  void SetLocalRotation(Quaternion q);
  Vector3 LocalScale() const { return localScale_; }
  void SetLocalScale(Vector3 s);
  /// Local rotation as Euler angles, each in [0, 360). [deg]
  Vector3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }

  // -- world pose --
  Vector3 Position() const;
  void SetPosition(Vector3 p);
  Quaternion Rotation() const;
  void SetRotation(Quaternion q);
  /// World rotation as Euler angles, each in [0, 360). [deg]
  Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
  /// Product of the scales up the hierarchy (exact for unrotated or uniform scales).
  Vector3 LossyScale() const;
  /// Sets world position and rotation together.
  void SetPositionAndRotation(Vector3 p, Quaternion q);

  /// World direction of the local +z, +x, +y axes.
  Vector3 Forward() const { return Rotation() * Vector3::Forward(); }
  Vector3 Right() const { return Rotation() * Vector3::Right(); }
  Vector3 Up() const { return Rotation() * Vector3::Up(); }
  /// Turns the object so its +z points along `forward` (up kept near `up`).
  void SetForward(Vector3 forward, Vector3 up = Vector3::Up());

  /// Local point to world point (scale, rotation, position).
  Vector3 TransformPoint(Vector3 p) const;
  Vector3 InverseTransformPoint(Vector3 p) const;
  /// Local direction to world direction (rotation only).
  Vector3 TransformDirection(Vector3 d) const { return Rotation() * d; }
  Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(Rotation()) * d; }
  /// Local vector to world vector (scale and rotation).
  Vector3 TransformVector(Vector3 v) const { return Rotation() * Vector3::Scale(LossyScale(), v); }

  /// Rotates by Euler angles, about local axes (Space::Self) or world axes. [deg]
  void Rotate(Vector3 euler, Space space = Space::Self);
  /// Rotates by `angle` about `axis`, in local or world axes. [deg]
  void Rotate(Vector3 axis, float angle, Space space);
  /// Moves by `delta`, in local axes (Space::Self) or world axes.
  void Translate(Vector3 delta, Space space = Space::Self);
  /// Turns +z toward the world point `target`.
  void LookAt(Vector3 target, Vector3 up = Vector3::Up());

  // -- hierarchy --
  Transform* Parent() const { return parent_; }
  /// Re-parents (nullptr: to the scene root). With `worldPositionStays` the world pose is kept,
  /// otherwise the local pose is kept and the world pose follows the new parent.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int ChildCount() const { return static_cast<int>(children_.size()); }
  /// Child number `i` in sibling order. [Limit: 0 <= i < ChildCount()]
  Transform& GetChild(int i) const { return *children_.at(static_cast<std::size_t>(i)); }
  const std::vector<Transform*>& Children() const { return children_; }
  /// Descendant by name, or a '/'-separated path of names; nullptr when absent.
  Transform* Find(std::string_view path) const;
  /// True when `ancestor` is this transform or above it.
  bool IsChildOf(const Transform& ancestor) const;
  Transform& Root();
  int SiblingIndex() const;
  /// Changes whenever the world pose may have changed (this transform or a parent moved), so
  /// derived data (a drawn mesh's world bounds) is recomputed only then.
  std::uint32_t WorldVersion() const { return worldVersion_; }
  /// Changes whenever this transform's own local pose is set (not when a parent moves).
  std::uint32_t LocalVersion() const { return localVersion_; }
  /// Changes whenever any transform anywhere is re-parented (or the runtime says the shape of a
  /// tree changed otherwise), so what was found by walking up a tree is looked for again only then.
  static std::uint64_t HierarchyEpoch() { return hierarchyEpoch_.load(std::memory_order_relaxed); }
  static void BumpHierarchyEpoch() { hierarchyEpoch_.fetch_add(1, std::memory_order_relaxed); }

 private:
  friend class SceneObject;
  friend class TransformWatch;
  void MarkDirty();
  void UpdateWorld() const;
  void DetachFromParent();

  SceneObject* owner_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_{};
  Quaternion localRotation_{};
  Vector3 localScale_{1, 1, 1};
  mutable Vector3 worldPosition_{};
  mutable Quaternion worldRotation_{};
  mutable Vector3 worldScale_{1, 1, 1};
  mutable bool dirty_ = true;
  std::uint32_t worldVersion_ = 0;
  std::uint32_t localVersion_ = 0;
  TransformWatch* watches_ = nullptr;
  static inline std::atomic<std::uint64_t> hierarchyEpoch_{1};
};

}  // namespace lk
