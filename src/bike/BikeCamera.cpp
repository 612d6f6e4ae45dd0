/*
 * Places a camera behind, or at a fixed point on, the bike handed to SetTarget, and passes control
 * input on to that bike. LateUpdate does the placing: a crash replaces the chase with watching the
 * rider, otherwise `Switch` picks the view. CameraSwitch changes `distance` and `height`, which
 * AdjustLineOfSight then shortens when something blocks the view. chaseDistance_ and yVelocity_
 * carry the smoothing from one frame to the next.
 */
#include "bike/BikeCamera.h"

#include "bike/BikeControl.h"
#include <algorithm>

#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"

using lk::Quaternion;
using lk::Vector3;

// Built on the first call and then shared by all instances; the entries are member pointers, so no
// object is bound in the table.
const lk::OperationTable* BikeCamera::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<BikeCamera>()
                                              .Add("CameraSwitch", &BikeCamera::CameraSwitch)
                                              .Add("RestBike", &BikeCamera::RestBike)
                                              .Add("BikeAccelForward", &BikeCamera::BikeAccelForward)
                                              .Add("BikeAccelBack", &BikeCamera::BikeAccelBack)
                                              .Add("BikeSteer", &BikeCamera::BikeSteer)
                                              .Add("BikeHandBrake", &BikeCamera::BikeHandBrake)
                                              .Add("BikeShift", &BikeCamera::BikeShift)
                                              .Build();
  return &table;
}

// The viewpoints and the rider are replaced only when the new target has a BikeControl.
void BikeCamera::SetTarget(lk::SceneObject& Mytarget) {
  target = Mytarget;
  myRigidbody_ = Mytarget.GetComponent<lk::RigidBody>();
  bikeScript_ = Mytarget.GetComponent<BikeControl>();
  if (bikeScript_) {
    cameraSwitchView_ = bikeScript_->bikeSetting.cameraSwitchView;
    BikerMan = bikeScript_->bikeSetting.bikerMan;
  }
}

// The highest view is the number of viewpoints plus 1. With one viewpoint the cycle is 0, 1, 2, 0;
// with none it is 0, 1, 0. The chase views overwrite `distance` and `height`, so values configured
// beforehand last only until the cycle reaches one of them.
void BikeCamera::CameraSwitch() {
  ++Switch;
  if (Switch > static_cast<int>(cameraSwitchView_.size()) + 1) Switch = 0;
  if (Switch == 0) {
    distance = 5.0f;
    height = 1.5f;
  } else if (Switch == 2) {
    distance = 12.0f;
    height = 3.0f;
  }
}

// Takes the nearer of two casts. With distance 5, radius 0.35, a sphere hit at 3.2 and a ray hit
// at 3.4, the ray allows 3.05 and wins. An empty mask turns the check off.
float BikeCamera::AdjustLineOfSight(Vector3 pivot, Vector3 direction) {
  if (lineOfSightMask.value == 0) return distance;
  lk::PhysicsWorld& physics = GetRuntime().Physics();
  float clear = distance;
  lk::RaycastHit hit;
  // The sphere keeps the lens off the surface; it does not see what it starts in (a wall right
  // behind the pivot), which the ray, starting outside it, still meets.
  if (collisionRadius > 0.0f && physics.SphereCast(pivot, collisionRadius, direction, hit, distance, lineOfSightMask))
    clear = std::min(clear, hit.distance);
  // The floor of 0 matters close up: a wall 0.2 away would give -0.15 and put the camera on the
  // far side of the pivot.
  if (physics.Raycast(pivot, direction, hit, distance, lineOfSightMask))
    clear = std::min(clear, std::max(0.0f, hit.distance - collisionRadius));
  return clear;
}

void BikeCamera::RestBike() {
  // Not while the game is paused: the kick would wait and land on the resume.
  if (restTime_ != 0.0f || !myRigidbody_ || GetRuntime().GetTime().TimeScale() == 0.0f) return;
  myRigidbody_->AddForce({0.0f, 500000.0f, 0.0f});
  // The yaw is the camera's own, so the bike ends up facing the way the camera looks.
  myRigidbody_->MoveRotation(Quaternion::Euler(0.0f, GetTransform().EulerAngles().y, 0.0f));
  restTime_ = 2.0f;
}

void BikeCamera::LateUpdate() {
  if (!target) return;
  // Fetched again each frame, so RestBike works on the body the target has now.
  myRigidbody_ = target->GetComponent<lk::RigidBody>();
  const float dt = GetRuntime().GetTime().DeltaTime();
  if (GetRuntime().GetInput().GetKeyDown("G")) RestBike();
  if (restTime_ != 0.0f) restTime_ = lk::Toward(restTime_, 0.0f, dt);
  lk::Transform& cam = GetTransform();
  if (bikeScript_ && bikeScript_->crash) {
    if (BikerMan) {
      const Vector3 look = BikerMan->transform.Position() - cam.Position();
      // A vector of almost no length has no direction to look along, so the old rotation stays.
      if (look.SqrMagnitude() > 1e-8f) cam.SetRotation(Quaternion::LookRotation(look));
    }
    return;
  }
  const lk::Transform& bike = target->transform;
  switch (Switch) {
    case 0:
    case 2: {
      const float yaw = lk::SmoothDampAngle(cam.EulerAngles().y, bike.EulerAngles().y, yVelocity_, smooth, dt);
      cam.SetEulerAngles({Angle, yaw, 0.0f});
      // Taken after the new rotation is set, so that the camera, moved back along this line, looks
      // straight at the pivot.
      const Vector3 back = cam.Rotation() * Vector3(0.0f, 0.0f, -1.0f);
      const Vector3 pivot = bike.Position() + Vector3(0.0f, height, 0.0f);
      // In at once when something is in the way; back out at a walk, so a post passing by does
      // not make the view jump.
      const float clear = AdjustLineOfSight(pivot, back);
      // A negative value marks the first placement, which is taken directly. Going from 2 back to
      // 5 at 6 m/s takes 0.5 s, and switching from near to far chase eases out the same way.
      if (chaseDistance_ < 0.0f || clear < chaseDistance_)
        chaseDistance_ = clear;
      else
        chaseDistance_ = lk::Toward(chaseDistance_, clear, releaseSpeed * dt);
      cam.SetPosition(pivot + back * chaseDistance_);
      break;
    }
    // The position snaps to the viewpoint while the rotation closes a share of the gap each frame,
    // about a twelfth at 60 frames per second.
    case 1:
      if (!cameraSwitchView_.empty() && cameraSwitchView_[0]) {
        const lk::Transform& view = cameraSwitchView_[0]->transform;
        cam.SetPosition(view.Position());
        cam.SetRotation(Quaternion::Lerp(cam.Rotation(), view.Rotation(), dt * 5.0f));
      }
      break;
    default: break;
  }
}

// This and the setters below store the input on the bike, and do nothing until SetTarget has found
// a BikeControl.
void BikeCamera::BikeAccelForward(float amount) {
  if (bikeScript_) bikeScript_->accelFwd = amount;
}
void BikeCamera::BikeAccelBack(float amount) {
  if (bikeScript_) bikeScript_->accelBack = amount;
}
void BikeCamera::BikeSteer(float amount) {
  if (bikeScript_) bikeScript_->steerAmount = amount;
}
void BikeCamera::BikeHandBrake(bool HBrakeing) {
  if (bikeScript_) bikeScript_->brake = HBrakeing;
}
void BikeCamera::BikeShift(bool Shifting) {
  if (bikeScript_) bikeScript_->shift = Shifting;
}
