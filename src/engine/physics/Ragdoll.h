// Joints between rigid bodies, and the ragdoll switch of an articulated figure.
//
// A joint sits on an object with a rigid body and ties that body to `connectedBody` at `anchor`
// (in the joint object's frame). The two bodies' relative pose when the joint enters the world
// is its rest pose; the bodies it joins do not collide with each other.
//
// A ragdoll is a tree of such bodies (a rider of boxes and capsules, say). Dormant, every body is
// kinematic and follows its animated Transform, and every collider is off; live, the bodies are
// dynamic, the colliders on, and the figure falls under gravity held together by its joints.
#pragma once

#include "engine/scene/Component.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/core/Vector3.h"

namespace lk {

class RigidBody;
class SceneObject;

class Joint : public Behaviour {
 public:
  ~Joint() override;
  std::string_view ClassName() const override { return "Joint"; }
  /// The other body (empty: the joint holds its body to the world).
  Ref<RigidBody> connectedBody;
  /// Pivot in this object's frame. [m]
  Vector3 anchor{};
  /// Main (twist or hinge) axis in this object's frame.
  Vector3 axis{1, 0, 0};
  bool InWorld() const { return slot_.World() != nullptr; }

 protected:
  Joint() = default;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  PhysicsWorld::Slot slot_;
};

/// Ball joint with a cone limit: twist about `axis`, swing about `swingAxis` and the third axis.
class CharacterJoint final : public Joint {
 public:
  std::string_view ClassName() const override { return "CharacterJoint"; }
  Vector3 swingAxis{0, 1, 0};
  float lowTwistLimit = -20.0f;  ///< [deg]
  float highTwistLimit = 70.0f;  ///< [deg]
  float swing1Limit = 40.0f;     ///< about swingAxis [deg] [Limit: 0..180]
  float swing2Limit = 40.0f;     ///< about axis x swingAxis [deg] [Limit: 0..180]
};

/// One rotational freedom about `axis`, optionally limited.
class HingeJoint final : public Joint {
 public:
  std::string_view ClassName() const override { return "HingeJoint"; }
  bool useLimits = true;
  float minAngle = -45.0f;  ///< [deg]
  float maxAngle = 45.0f;   ///< [deg]
};

/// Switches every rigid body and collider of `root` and its shown descendants: live (dynamic,
/// colliders on) or dormant (kinematic, colliders off). Velocities are kept from the animated
/// motion's last step when going live.
void SetRagdollLive(SceneObject& root, bool live);

}  // namespace lk
