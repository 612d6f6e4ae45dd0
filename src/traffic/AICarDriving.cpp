// AICarHandler, driving itself: route following, steering, the obstacle fan, the reverse
// manoeuvre, and the wheel, drag and anti-roll physics of a car off its lane.
#include <cmath>

#include "engine/core/Mathf.h"
#include "engine/physics/NavMesh.h"
#include "engine/scene/Runtime.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficData.h"
#include "traffic/TrafficLaneManager.h"

using lk::Vector3;

namespace {

// Metres per second to the driver's speed unit (miles per hour).
constexpr float kSpeedUnit = 2.23694f;
// A nav-mesh point further than this from the car or its waypoint is not one to drive to.
constexpr float kPathSnapDistance = 150.0f;

// `v` turned about world up by `degrees`, positive clockwise seen from above (to the right).
Vector3 TurnAboutUp(Vector3 v, float degrees) { return lk::Quaternion::AngleAxis(degrees, Vector3::Up()) * v; }

}  // namespace

// Rounds up, so a partial step still gets a ray: 80 degrees in steps of 20 gives 4 rays, at -40,
// -20, 0 and 20 degrees from straight ahead.
int AICarHandler::ObstacleRayCount() const { return static_cast<int>(std::ceil(VisionAngle / AngleInc)); }

// Swaps a bearing for its opposite: 170 becomes -10, -170 becomes 10 and 0 becomes -180.
float AICarHandler::FixDegrees(float Input) { return Input >= 0.0f ? Input - 180.0f : Input + 180.0f; }

// Keeps the surface once found; until then each call searches again. The result is null without a
// surface or mesh, so callers must test it.
lk::NavMesh* AICarHandler::SceneNavMesh() {
  if (!NavSurface_) NavSurface_ = GetRuntime().FindObjectOfType<lk::NavMeshSurface>(true);
  return NavSurface_ ? NavSurface_->mesh.get() : nullptr;
}

// The lookup is called just to fill NavSurface_; without a surface the answer is false.
bool AICarHandler::SceneNavMeshBaking() {
  (void)SceneNavMesh();
  return NavSurface_ && NavSurface_->baking;
}

// Works in stages: finish the drive once the destination flag is set, else steer along the current
// path, else query a path to the current waypoint. Steering along a new path starts one update
// after its query. A failed query sets HasReachedDestination, so the next update tries to put the
// car back from wherever it stands.
void AICarHandler::UpdateAIInputs(float dt) {
  if (!PathData.HasPathGenerated) return;
  lk::RigidBody* body = SelfRigidbody_.Get();
  if (!body) return;
  // Routes are planned again and again towards the lane entry, which moves on; without this the
  // car would circle its place for ever, since only a failed query ends the drive.
  if (SelfVehicleData_ &&
      Vector3::Distance(body->Position(), SelfVehicleData_->LastTargetPosition) < TrafficLaneManager::kRejoinWaitDistance)
    PathData.HasReachedDestination = true;
  if (PathData.HasReachedDestination) {
    // Back on rails only where the place is clear of other bodies; until then the car keeps
    // driving (or standing) and tries again at the next update.
    TrafficLaneManager* m = TrafficLaneManager::Instance.Get();
    if (m && SelfVehicleData_) {
      if (!m->PutBackOnLane(*SelfVehicleData_)) {
        Inputs.InputAcceleration = 0.0f;
        Inputs.InputBrake = 1.0f;
        return;
      }
    } else {
      body->SetKinematic(true);
      if (SelfVehicleData_) SelfVehicleData_->IsOnRoad = true;
      StopDrivingBack();
    }
    ++Rejoined;
    return;
  }
  if (PathData.Path) {
    const lk::NavMeshPath& path = *PathData.Path;
    if (path.status != lk::NavMeshPathStatus::PathComplete || path.corners.empty()) return;
    // CornerId starts at 1, past the path's start point; the clamp lets a path with a single
    // corner steer at corner 0.
    const int corner = lk::Clamp(PathData.CornerId, 0, static_cast<int>(path.corners.size()) - 1);
    float distance = 0.0f;
    AIInputCalculation(body->Position(), path.corners[static_cast<std::size_t>(corner)], distance, dt);
    // On the last waypoint neither index moves on; ending the drive is left to the distance test
    // above.
    if (PathData.CurPathId == static_cast<int>(PathData.GeneratedPath.size()) - 1) return;
    if (distance <= PathData.DistanceToReachWaypoint) {
      ++PathData.CornerId;
      // UpdateDestination resets PathData.Path, which `path` refers to, so `path` must not be used
      // after this call.
      if (PathData.CornerId >= static_cast<int>(path.corners.size())) UpdateDestination();
    }
    return;
  }
  PathData.Path.emplace();
  lk::NavMesh* mesh = SceneNavMesh();
  const bool haveWaypoint =
      PathData.CurPathId >= 0 && PathData.CurPathId < static_cast<int>(PathData.GeneratedPath.size());
  lk::NavMeshHit from, to;
  if (!mesh || !haveWaypoint || !mesh->SamplePosition(body->Position(), from, kPathSnapDistance) ||
      !mesh->SamplePosition(PathData.GeneratedPath[static_cast<std::size_t>(PathData.CurPathId)], to,
                            kPathSnapDistance) ||
      std::isinf(from.position.x) || std::isinf(to.position.x)) {
    PathData.HasReachedDestination = true;
    return;
  }
  if (mesh->CalculatePath(from.position, to.position, *PathData.Path)) {
    PathData.CornerId = 1;
  } else {
    PathData.HasReachedDestination = true;
  }
}

// Dropping the path makes the next UpdateAIInputs query one to the new waypoint, which also sets
// CornerId again.
void AICarHandler::UpdateDestination() {
  ++PathData.CurPathId;
  PathData.Path.reset();
}

// The order matters: the reverse decision reads the throttle left by the previous call, and the
// new steering and throttle depend on that decision.
void AICarHandler::AIInputCalculation(Vector3 SourcePos, Vector3 TargetPos, float& Distance, float dt) {
  const Vector3& S = SourcePos;
  const Vector3& T = TargetPos;
  // Leads to e, the angle to the target, positive to the right. At yaw 0 a target due right (+x)
  // gives 180 - 90 = 90, which FixDegrees turns into -90, so e is 90; one straight ahead gives
  // -180, wrapped to 180, and e is 0.
  float a = std::atan2(S.z - T.z, S.x - T.x) * 57.29578f + (GetTransform().LocalEulerAngles().y - 90.0f);
  while (a < 0.0f) a += 360.0f;
  while (a > 360.0f) a -= 360.0f;
  while (a > 180.0f) a -= 360.0f;
  const float e = -FixDegrees(a);
  Distance = Vector3::Distance(S, T);

  Inputs.RaycastSpeedAdjustment = 1.0f;
  float sum = 0.0f;
  bool tooClose = false;
  for (int k = 0; k < static_cast<int>(RaycastHitDistance.size()); ++k) {
    const float h = RaycastHitDistance[static_cast<std::size_t>(k)];
    if (h < 0.0f) continue;
    // Place of the ray in the fan, 0 being straight ahead: the 4 rays give -1, -0.5, 0 and 0.5.
    const float g = 2.0f * static_cast<float>(k) * AngleInc / VisionAngle - 1.0f;
    if (std::fabs(g) < 1e-4f) {
      // A hit at 15 m gives 0.5 and one at 7.5 m gives 0. Below that 0.25 is added back, up to 0
      // at most, so the value stays negative just for hits nearer than 3.75 m: 3 m gives -0.3,
      // then -0.05.
      Inputs.RaycastSpeedAdjustment = lk::Clamp(h / 15.0f - 0.5f, -1.0f, 1.0f);
      if (Inputs.RaycastSpeedAdjustment <= 0.0f) {
        Inputs.RaycastSpeedAdjustment += 0.25f;
        if (Inputs.RaycastSpeedAdjustment >= 0.0f) Inputs.RaycastSpeedAdjustment = 0.0f;
      }
      tooClose = h <= 10.0f;
      // A car already turning keeps turning away, less so the farther the obstacle.
      sum += ((Inputs.InputHorizontal > 0.0f ? 0.25f : -0.25f) - g) * (1.0f - h / 30.0f);
    } else if (g > 0.0f) {
      // Hits on one side steer to the other, harder the closer the ray is to the centre: g = 0.5
      // adds -0.6, while g = -1 adds 0.1.
      sum += lk::Clamp(g - 1.1f, -1.0f, 0.0f);
    } else {
      sum += lk::Clamp(g + 1.1f, 0.0f, 1.0f);
    }
  }

  // Blocked or stuck time has to build up to 2 s before reversing starts; the 5 set then is the
  // clear time needed to end it.
  if (Inputs.RaycastSpeedAdjustment < 0.0f || tooClose ||
      (Inputs.InputAcceleration >= 0.1f && std::fabs(Inputs.Speed) < 5.0f)) {
    Inputs.WantToReverseTimer += dt;
    if (Inputs.WantToReverseTimer >= 2.0f) {
      Inputs.WantToReverse = true;
      Inputs.WantToReverseTimer = 5.0f;
    }
  } else if (Inputs.WantToReverse) {
    Inputs.WantToReverseTimer -= dt;
    if (Inputs.WantToReverseTimer < 0.0f) {
      Inputs.WantToReverse = false;
      // Holds off the next reversal: a blockage right after this one must last 10 s to bring the
      // timer up to 2.
      Inputs.WantToReverseTimer = -8.0f;
    }
  } else {
    Inputs.WantToReverseTimer = lk::Toward(Inputs.WantToReverseTimer, 0.0f, dt);
  }

  Inputs.RaycastHorizontalAdjustment = lk::Clamp(sum, -1.0f, 1.0f);
  Inputs.InputHorizontal = lk::Clamp(
      e / Config.MaxSteer + (Inputs.WantToReverse ? 0.0f : Inputs.RaycastHorizontalAdjustment), -1.0f, 1.0f);
  if (Inputs.WantToReverse) {
    Inputs.InputAcceleration = -0.2f;
    // Going backwards, the opposite lock swings the nose towards the target.
    Inputs.InputHorizontal = -Inputs.InputHorizontal;
  } else {
    // The floor keeps the factor positive, so a close obstacle weakens the throttle without
    // flipping its sign.
    Inputs.RaycastSpeedAdjustment = lk::Clamp(Inputs.RaycastSpeedAdjustment, 0.1f, 1.0f);
    const float hi = Inputs.Speed > Config.MaxSpeed ? 0.0f : 1.0f;
    // Throttle falls with steering times speed: half lock at 40 of 80 mph gives 0.5, full lock at
    // 80 gives -1. Above MaxSpeed it cannot be positive.
    Inputs.InputAcceleration =
        lk::Clamp(1.0f - std::fabs(Inputs.InputHorizontal * Inputs.Speed / Config.MaxSpeed * 2.0f), -1.0f, hi) *
        Inputs.RaycastSpeedAdjustment;
  }
}

// Casts one ray per update, so with 4 rays a distance can be four updates old when
// AIInputCalculation reads it. The list is sized on first use, so the ray count must not grow
// afterwards.
void AICarHandler::UpdateRaycasts() {
  const int n = ObstacleRayCount();
  if (RaycastHitDistance.empty()) RaycastHitDistance.assign(static_cast<std::size_t>(n), -1.0f);
  if (CurRaycastId < 0 || CurRaycastId >= n) CurRaycastId = 0;
  TrafficLaneManager* manager = TrafficLaneManager::Instance.Get();
  const lk::LayerMask mask = manager ? manager->ObstacleLayer : lk::kDefaultRaycastLayers;
  const lk::Transform& t = GetTransform();
  const Vector3 dir =
      TurnAboutUp(t.Forward(), AngleInc * static_cast<float>(CurRaycastId) - VisionAngle / 2.0f).Normalized();
  lk::RaycastHit hit;
  const bool found = GetRuntime().Physics().SphereCast(t.Position(), 1.0f, dir, hit, 15.0f, mask);
  RaycastHitDistance[static_cast<std::size_t>(CurRaycastId)] = found ? hit.distance : -1.0f;
  CurRaycastId = (CurRaycastId + 1) % n;
}

// Turns the inputs into the torque, brake and slip values that the two wheel methods apply in the
// physics step. It reads the throttle and steering of UpdateAIInputs, so it runs after it.
void AICarHandler::UpdateVehicle(float dt) {
  lk::RigidBody* body = SelfRigidbody_.Get();
  if (!body) return;
  lk::Transform& t = GetTransform();
  if (body->Constraints() == lk::kFreezeRotationZ) {
    const Vector3 e = t.LocalEulerAngles();
    t.SetLocalEulerAngles({e.x, e.y, 0.0f});
  }
  Inputs.Speed = lk::Toward(Inputs.Speed, Vector3::Dot(body->Velocity(), t.Forward()) * kSpeedUnit, 50.0f * dt);

  for (auto& wheel : Config.WheelTransforms) {
    if (wheel) wheel->transform.Rotate({Inputs.Speed * 70.0f * dt, 0.0f, 0.0f});
  }
  const std::size_t steered = Config.WheelTransforms.size() >= 3 ? 2 : 1;
  for (std::size_t i = 0; i < steered && i < Config.WheelTransforms.size(); ++i) {
    lk::SceneObject* wheel = Config.WheelTransforms[i].Get();
    if (!wheel || i >= Config.FrontWheelsInitalRotations.size()) continue;
    lk::Transform& wt = wheel->transform;
    // Keeping the current x angle leaves the rolling spin alone while the wheel steers.
    const lk::Quaternion target = lk::Quaternion::Euler(
        wt.LocalEulerAngles().x, Config.FrontWheelsInitalRotations[i].y + Inputs.InputHorizontal * Config.MaxSteer, 0.0f);
    wt.SetLocalRotation(lk::Quaternion::Lerp(wt.LocalRotation(), target, lk::Clamp01(5.0f * dt)));
  }

  // The exact comparison can hold because the throttle is clamped to -1 and the ray factor is 1
  // when nothing is straight ahead; a hit there scales it away from -1.
  Inputs.IsHandbrakeActive = Inputs.Speed > 30.0f && Inputs.InputAcceleration == -1.0f;
  Inputs.InputBrake = Inputs.IsHandbrakeActive ? 1.0f : 0.0f;
  const bool sameSign = (Inputs.InputAcceleration > 0.0f && Inputs.WantedRPM >= 0.0f) ||
                        (Inputs.InputAcceleration < 0.0f && Inputs.WantedRPM <= 0.0f);
  // Closes a tenth of the gap to throttle times ForceAmount per update: at full throttle and 5500
  // it goes 550, 1045 and on towards 5500. Zero throttle or a change of direction drops it to 0
  // first.
  Inputs.WantedRPM = sameSign ? Inputs.InputAcceleration * Config.ForceAmount * 0.1f + Inputs.WantedRPM * 0.9f : 0.0f;
  if ((Inputs.Speed > 1.0f && Inputs.InputAcceleration < 0.0f) ||
      (Inputs.Speed < -1.0f && Inputs.InputAcceleration > 0.0f)) {
    // Braking against the direction of travel loosens the tyres.
    Inputs.InputBrake = 1.0f;
    Config.Slip = 0.35f;
  }
  Inputs.SpeedPercent = lk::Clamp01(Inputs.Speed / Config.MaxSpeed);
  body->SetDrag(Config.Drag * Config.RigidbodyDrag);
  Config.Drag = lk::Lerp(Config.Drag, 1.0f, dt);
  if (Config.FrontWheels.size() >= 2 && Config.RearWheels.size() >= 2) CalculateAntiRoll();
}

void AICarHandler::UpdateFrontWheels(float dt) {
  const float limit = Config.SpeedPercentLimitSteer;
  const float f =
      lk::Clamp((Inputs.SpeedPercent - limit) * (1.0f / (1.0f - limit)) - 1.0f, Config.MaxSteerLimit, 1.0f);
  for (auto& ref : Config.FrontWheels) {
    lk::WheelCollider* w = ref.Get();
    if (!w) continue;
    w->motorTorque = Inputs.WantedRPM * 0.5f;
    // With the handbrake on, the front wheels are released and the rear ones do the braking.
    w->brakeTorque = Inputs.IsHandbrakeActive ? 0.0f : Inputs.InputBrake * Config.ForceAmount;
    w->steerAngle = lk::TowardAngle(w->steerAngle, Inputs.InputHorizontal * Config.MaxSteer * f, 50.0f * dt);
    w->forwardFriction.stiffness = Config.ForwardStiffness / Config.Slip;
    w->sidewaysFriction.stiffness = Config.SidewaysStiffness / Config.Slip;
  }
}

void AICarHandler::UpdateRearWheels() {
  for (auto& ref : Config.RearWheels) {
    lk::WheelCollider* w = ref.Get();
    if (!w) continue;
    w->motorTorque = Inputs.WantedRPM;
    // A brake input of 1 clears the shared torque, so UpdateVehicle has to build it up from 0
    // again.
    Inputs.WantedRPM *= 1.0f - Inputs.InputBrake;
    w->brakeTorque = Inputs.InputBrake * Config.ForceAmount;
    if (Inputs.IsHandbrakeActive) {
      Config.Slip = lk::Lerp(Config.Slip, 3.0f, Inputs.InputAcceleration * 0.9f);
    } else {
      // Slip eases back to 1 once per rear wheel, not once per step; at 0.02 a slip of 0.35
      // becomes 0.363.
      Config.Slip = lk::Lerp(Config.Slip, 1.0f, Inputs.Speed > 1.0f ? 0.002f : 0.02f);
    }
    w->forwardFriction.stiffness = Config.ForwardStiffness / Config.Slip;
    w->sidewaysFriction.stiffness = Config.SidewaysStiffness / Config.Slip;
  }
}

void AICarHandler::CalculateAntiRoll() {
  lk::RigidBody* body = SelfRigidbody_.Get();
  if (!body || Config.FrontWheels.size() < 2 || Config.RearWheels.size() < 2) return;
  // cL and cR carry over from the front pair to the rear one when a rear wheel is in the air.
  float cL = 0.0f, cR = 0.0f;
  // Gives 0 with the suspension fully pressed in and 1 fully extended: ground 0.5 m below the
  // wheel's origin, radius 0.35 and travel 0.3 give 0.5.
  auto compression = [](lk::WheelCollider& w, const lk::WheelHit& hit) {
    const float travel = w.suspensionDistance > 0.0f ? w.suspensionDistance : 1.0f;
    return (-w.GetTransform().InverseTransformPoint(hit.point).y - w.radius) / travel;
  };
  const std::pair<lk::WheelCollider*, lk::WheelCollider*> pairs[] = {
      {Config.FrontWheels[0].Get(), Config.FrontWheels[1].Get()},
      {Config.RearWheels[0].Get(), Config.RearWheels[1].Get()}};
  for (const auto& [L, R] : pairs) {
    if (!L || !R) continue;
    lk::WheelHit hitL, hitR;
    const bool groundL = L->GetGroundHit(hitL);
    const bool groundR = R->GetGroundHit(hitR);
    if (groundL) cL = compression(*L, hitL);
    if (groundR) cR = compression(*R, hitR);
    // The more extended side is pulled down and the other pushed up, against the roll: 0.8 left
    // and 0.5 right give 30. A wheel in the air gets no force.
    const float F = (cL - cR) * 100.0f;
    if (groundL) body->AddForceAtPosition(L->GetTransform().Up() * -F, L->GetTransform().Position());
    if (groundR) body->AddForceAtPosition(R->GetTransform().Up() * F, R->GetTransform().Position());
  }
}
