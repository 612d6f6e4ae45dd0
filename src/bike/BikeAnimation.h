// The rider: feeds the rider's animator ("speed", "right", "grounded") every frame, pins hands
// and feet to the bike in the IK pass, and owns the crash. A short probe ray from the front of
// the bike that hits something above speed 120 throws the rider off as a live ragdoll and sets
// the bike's `crash`; RestTime seconds after the last hit the rider is put back on, the bike is
// kicked up and set upright, and `crash` clears.
#pragma once

#include "engine/audio/Audio.h"
#include "engine/scene/Component.h"
#include "engine/core/Quaternion.h"
#include "engine/scene/SceneObject.h"

class BikeControl;
class RiderPose;
namespace lk {
class Animator;
class RigidBody;
}  // namespace lk

class BikeAnimation final : public lk::Behaviour {
 public:
  struct IKPointsClass {
    lk::Ref<lk::SceneObject> rightHand, leftHand, rightFoot, leftFoot;
  };

  std::string_view ClassName() const override { return "BikeAnimation"; }

  bool ikActive = false;
  float RestTime = 5.0f;  ///< seconds off the bike after a crash [s]
  IKPointsClass IKPoints;
  lk::Ref<lk::SceneObject> myBike;      ///< bike root (BikeControl and rigid body)
  lk::Ref<lk::SceneObject> player;      ///< rider root (animator, ragdoll bodies and colliders)
  lk::Ref<lk::SceneObject> eventPoint;  ///< origin and frame of the crash probe
  lk::Ref<lk::AudioSource> crashSound;

  /// Live (dynamic bodies, colliders on) or dormant ragdoll of the rider.
  void DisableRagdoll(bool active);

  /// Seconds left before the rider is put back on.
  float Timer() const { return timer_; }
  bool RagdollLive() const { return ragdollLive_; }

 protected:
  void OnCreate() override;
  void Update() override;
  /// The crash probe also runs every physics step, so that a hit between two frames (a long
  /// frame at a low frame rate) is not missed; the frame acts on it.
  void FixedUpdate() override;
  void OnIK() override;

  lk::Ref<lk::Animator> animator;

 private:
  lk::Ref<lk::RigidBody> bikeRigidbody_;
  lk::Ref<BikeControl> BikeScript_;
  lk::Ref<RiderPose> pose_;
  lk::Vector3 myPosition_{};
  lk::Quaternion myRotation_{};
  float timer_ = 0.0f;
  float steer_ = 0.0f;
  float speed_ = 0.0f;
  float groundedTime_ = 0.0f;
  bool grounded_ = true;
  bool ragdollLive_ = false;
  bool ProbeHits(const BikeControl& bike);
  bool probeHit_ = false;   // a physics step's probe hit above the crash speed, not yet acted on
  float probeSpeed_ = 0.0f; // the bike's speed at that hit
};
