// The records of a car's driver (AICarHandler): its rejoin route state, its tuning and its inputs.
// Each driver owns exactly one of each, created with it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/scene/SceneObject.h"
#include "engine/physics/NavMesh.h"
#include "engine/core/Vector3.h"
#include "engine/physics/WheelCollider.h"

/// Result of a path query over the navigation mesh: a status and the corner points.
using AICarNavPath = lk::NavMeshPath;

/// The driver's route state while it drives back to its lane.
class AICarVehicleData {
 public:
  /// Path to the current waypoint; none until the driver asks for one.
  std::optional<AICarNavPath> Path;
  /// Waypoints of the current rejoin route, in driving order. [m]
  std::vector<lk::Vector3> GeneratedPath;
  /// Waypoint being driven to, and the corner of Path being steered at.
  std::int32_t CurPathId = 0;
  std::int32_t CornerId = 0;
  /// The rejoin has ended; the car goes back onto its lane.
  bool HasReachedDestination = false;
  /// A rejoin route exists and the car follows it.
  bool HasPathGenerated = false;
  /// Distance at which a path corner counts as reached. [m]
  float DistanceToReachWaypoint = 15.0f;
};

/// The driver's tuning; the values come from the car template.
class AICarVehicleConfig {
 public:
  /// Visible wheels; index 0 and (with 3 or more) 1 are the steered front wheels.
  std::vector<lk::Ref<lk::SceneObject>> WheelTransforms;
  /// Local Euler angles of each front wheel collider's object, taken at set-up. [deg]
  std::vector<lk::Vector3> FrontWheelsInitalRotations;
  /// Steered, driven at half torque.
  std::vector<lk::Ref<lk::WheelCollider>> FrontWheels;
  /// Driven at full torque.
  std::vector<lk::Ref<lk::WheelCollider>> RearWheels;
  /// Added once, at set-up, to the body's centre of mass. [m]
  lk::Vector3 CenterOfMass{};
  /// Tyre friction stiffness before the slip factor.
  float ForwardStiffness = 0.0f;
  float SidewaysStiffness = 0.0f;
  /// Body drag at drag factor 1.
  float RigidbodyDrag = 0.05f;
  /// Full steering angle. [deg]
  float MaxSteer = 20.0f;
  /// Speed (mph) at which acceleration is cut.
  float MaxSpeed = 80.0f;
  float SpeedPercentLimitSteer = 0.7f;
  float MaxSteerLimit = 0.9f;
  /// Current slip factor (stiffness is divided by it) and drag factor.
  float Slip = 1.0f;
  float Drag = 1.0f;
  /// Scale of motor and brake torque. [N m]
  float ForceAmount = 5500.0f;
};

/// The driver's inputs and derived values.
class AICarInputs {
 public:
  float InputAcceleration = 0.0f;  ///< -1..1, negative reverses
  float InputBrake = 0.0f;         ///< 0 or 1
  float InputHorizontal = 0.0f;    ///< -1 left .. 1 right
  bool IsHandbrakeActive = false;
  float Speed = 0.0f;         ///< smoothed forward speed [mph]
  float SpeedPercent = 0.0f;  ///< Speed / MaxSpeed, 0..1
  float WantedRPM = 0.0f;
  float RaycastHorizontalAdjustment = 0.0f;
  float RaycastSpeedAdjustment = 0.0f;
  bool WantToReverse = false;
  float WantToReverseTimer = 0.0f;  ///< [s]
};
