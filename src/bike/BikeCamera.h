// Chase camera of the ride. Once given a bike (SetTarget) it follows it every frame in one of the
// views that CameraSwitch cycles through: 0 near chase, 1 the bike's first fixed viewpoint, 2 far
// chase, 3 and above (with more viewpoints) still. While the rider is off the bike the camera
// stays put and watches the rider. Switching the component off freezes the camera where it is.
//
// The chase keeps its view clear: when something on `lineOfSightMask` stands between the pivot
// over the bike and the chase point, the camera comes in along that line to a sphere's radius in
// front of it, at once, and goes back out smoothly once the way is clear, so it never sits inside
// a wall or a house.
#pragma once

#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Layers.h"
#include "engine/scene/SceneObject.h"

class BikeControl;
namespace lk {
class RigidBody;
}

class BikeCamera final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "BikeCamera"; }
  const lk::OperationTable* Operations() const override;

  lk::Ref<lk::SceneObject> target;    ///< the bike root followed (empty until a ride starts)
  lk::Ref<lk::SceneObject> BikerMan;  ///< the rider, watched while crashed
  float smooth = 0.3f;    ///< yaw smoothing time [s]
  float distance = 5.0f;  ///< chase distance behind the pivot [m]
  float height = 1.0f;    ///< pivot height above the bike root [m]
  float Angle = 20.0f;    ///< chase pitch, looking down [deg]
  lk::LayerMask lineOfSightMask{};  ///< layers that pull the camera in when they block the view
  float collisionRadius = 0.35f;  ///< clearance the chase camera keeps from what it meets [m]
  float releaseSpeed = 6.0f;      ///< how fast the chase goes back out once clear [m/s]
  int Switch = 0;         ///< current view

  /// Follows the bike whose root is `Mytarget`.
  void SetTarget(lk::SceneObject& Mytarget);
  /// Next view.
  void CameraSwitch();
  /// Kicks the followed bike up and upright, at most once every 2 s.
  void RestBike();
  /// Chase distance that keeps the view from `pivot` along unit `direction` clear: `distance`, or
  /// less by what a sphere of `collisionRadius` cast along the line meets first. [m]
  float AdjustLineOfSight(lk::Vector3 pivot, lk::Vector3 direction);
  /// The chase distance in use (pulled in, or easing back out). [m]
  float ChaseDistance() const { return chaseDistance_; }

  // Forwarding setters for scene controls.
  void BikeAccelForward(float amount);
  void BikeAccelBack(float amount);
  void BikeSteer(float amount);
  void BikeHandBrake(bool HBrakeing);
  void BikeShift(bool Shifting);

  /// Seconds until RestBike may act again.
  float RestTime() const { return restTime_; }

 protected:
  void LateUpdate() override;

 private:
  std::vector<lk::Ref<lk::SceneObject>> cameraSwitchView_;
  float yVelocity_ = 0.0f;
  float restTime_ = 0.0f;
  float chaseDistance_ = -1.0f;  // below 0: not placed yet
  lk::Ref<lk::RigidBody> myRigidbody_;
  lk::Ref<BikeControl> bikeScript_;
};
