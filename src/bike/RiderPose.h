// The rider's procedural animation: poses an articulated figure of boxes and capsules from the
// rider animator's parameters ("speed" tucks the rider down, "right" leans the upper body into
// the turn, "grounded" false lets the legs hang) and from the IK goals of hands and feet, which
// turn each limb's upper segment toward its goal. It runs after the IK pass (late update) and
// only while the animator is enabled; a live ragdoll is left to the physics, and the next pose
// puts every part back in its place.
#pragma once

#include <array>

#include "engine/scene/Component.h"
#include "engine/core/Quaternion.h"
#include "engine/scene/SceneObject.h"

namespace lk {
class Animator;
}

class RiderPose final : public lk::Behaviour {
 public:
  enum class Goal { LeftFoot, RightFoot, LeftHand, RightHand };

  /// The parts the pose turns (all optional; set by the figure's builder).
  struct Parts {
    lk::Ref<lk::SceneObject> hips, torso, head;
    lk::Ref<lk::SceneObject> upperArmL, upperArmR, forearmL, forearmR;
    lk::Ref<lk::SceneObject> thighL, thighR, shinL, shinR;
  };

  std::string_view ClassName() const override { return "RiderPose"; }

  Parts parts;
  /// Forward pitch of the torso at full tuck, on top of its seated rest pose. [deg]
  float maxTuck = 28.0f;
  /// Speed at which the tuck is complete. [speed units]
  float tuckSpeed = 120.0f;
  /// Sideways lean of the torso at full "right". [deg]
  float maxLean = 14.0f;

  /// Goal position for this frame; a goal not set in a frame follows the animated pose.
  void SetIKPosition(Goal g, lk::Vector3 p) {
    goals_[Index(g)].position = p;
    goals_[Index(g)].fresh = true;
  }
  void SetIKRotation(Goal g, lk::Quaternion q) { goals_[Index(g)].rotation = q; }
  void SetIKPositionWeight(Goal g, float w) { goals_[Index(g)].positionWeight = lk::Clamp01(w); }
  void SetIKRotationWeight(Goal g, float w) { goals_[Index(g)].rotationWeight = lk::Clamp01(w); }
  lk::Vector3 IKPosition(Goal g) const { return goals_[Index(g)].position; }
  float IKPositionWeight(Goal g) const { return goals_[Index(g)].positionWeight; }
  float IKRotationWeight(Goal g) const { return goals_[Index(g)].rotationWeight; }

  /// Poses the figure now (late update does this).
  void Apply();

 protected:
  void OnCreate() override;
  void LateUpdate() override { Apply(); }

 private:
  struct IKGoal {
    lk::Vector3 position{};
    lk::Quaternion rotation{};
    float positionWeight = 0.0f;
    float rotationWeight = 0.0f;
    bool fresh = false;  ///< position set since the last pose
  };
  static std::size_t Index(Goal g) { return static_cast<std::size_t>(g); }
  void Aim(const lk::Ref<lk::SceneObject>& segment, lk::Quaternion rest, const IKGoal& goal);

  std::array<IKGoal, 4> goals_{};
  std::array<lk::Quaternion, 11> rest_{};
  std::array<lk::Vector3, 11> restPosition_{};
  std::array<lk::Ref<lk::SceneObject>, 11> all_{};
  lk::Ref<lk::Animator> animator_;
};
