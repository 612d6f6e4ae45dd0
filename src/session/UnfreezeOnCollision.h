// A physical prop that sleeps frozen in place, without gravity and invisible, until shown; once
// shown it takes part in collisions only while some camera sees it, and the first touch by the
// player's collider (tag "Player_collider") knocks it loose under full physics. Disabling and
// enabling its object puts a loose prop back, dormant, at its spawn pose.
#pragma once

#include "engine/scene/Component.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace lk {
class Collider;
class MeshRenderer;
class RigidBody;
}  // namespace lk

class UnfreezeOnCollision final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "UnfreezeOnCollision"; }

  /// Draws the prop.
  void Show();
  /// Stops drawing the prop.
  void Hide();
  /// Back to dormant; a dormant prop needs no reset unless `InitCall`.
  void ResetObj(bool InitCall);

  /// The player has knocked the prop loose.
  bool HasTriggered() const { return HasTriggered_; }

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnCollisionEnter(const lk::Collision& collision) override;
  void OnBecameVisible() override;
  void OnBecameInvisible() override;

 private:
  lk::Ref<lk::RigidBody> SelfRigidbody_;
  lk::Ref<lk::MeshRenderer> SelfRenderer_;
  lk::Ref<lk::Collider> SelfCollider_;
  lk::Vector3 SpawnPosition_{};
  lk::Quaternion SpawnRotation_{};
  bool HasTriggered_ = false;
  bool created_ = false;
};
