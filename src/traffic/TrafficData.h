// The traffic records: the road network (maps of roads of lanes joined to the lanes that may follow
// them), a car's lane entry and its vehicle record, and the spark-pool entry.
//
// Ownership: the traffic manager owns its maps, its vehicle records (one per created car, indexed
// by vehicle id) and its spark pool; a lane owns its entries. A car changes lane only by a new
// entry (same vehicle id) being appended to the target lane and the old one removed in the same
// step. Scene objects named here are owned by the scene; the records hold handles to them.
//
// Invariants the traffic logic keeps and relies on:
// - every lane's TotalActiveAIVehicles equals ActiveAIVehicles.size();
// - every created car has exactly one entry, in one lane of the active map, whose VehicleID is the
//   car's index in the manager's vehicle records;
// - RoadCount, LaneCount and JointLaneCount equal the lengths of their lists; a lane's RoadID is
//   its road's index; every joint names an existing road and lane of the same map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/render/ParticleSystem.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/SceneObject.h"
#include "traffic/LaneBezierHandler.h"

class AICarHandler;

/// The enumerations of the traffic manager; TrafficLaneManager inherits them, so they read as
/// TrafficLaneManager::ActionWhenHit and so on.
struct TrafficEnums {
  /// What a car does when it is hit.
  enum class ActionWhenHit : std::int32_t {
    NothingIgnoreCollisions = 0,   ///< stays on its lane
    StopBecomePhysical = 1,        ///< leaves its lane as a free body with hazard lights on
    SmartAIDynamicallyRejoin = 2,  ///< leaves its lane and drives itself back to it
  };
  /// What happens to a car in the far band.
  enum class ActionWhenFar : std::int32_t {
    MoveInactiveUnderground = 0,  ///< parked at the manager's despawn position
    DisableGameObject = 1,        ///< frozen where it is
  };
  /// When a piece of the manager's work runs.
  enum class UpdateModes : std::int32_t {
    Update = 0,       ///< once per rendered frame
    FixedUpdate = 1,  ///< once per physics step
  };
  /// What stops a car.
  enum class BlockageType : std::int32_t {
    Player = 0,       ///< a monitored object, directly or through a queue it holds up
    AI = 1,           ///< another car
    PlayerSiren = 2,  ///< declared; nothing produces it
    None = 3,         ///< nothing
  };
};

/// A following lane: road and lane index in the active map.
class JointLaneData {
 public:
  std::int32_t RoadID = 0;
  std::int32_t LaneID = 0;

  JointLaneData() = default;
  JointLaneData(std::int32_t InRoadID, std::int32_t InLaneID) : RoadID(InRoadID), LaneID(InLaneID) {}
  bool operator==(const JointLaneData&) const = default;
};

/// A car's entry in the lane it occupies.
class AIVehicleLaneData {
 public:
  /// Index of the car's vehicle record.
  std::int32_t VehicleID = 0;
  /// Position along the lane, 0 (start) to 1 (end).
  float VehicleProgress = 0.0f;
  /// Lane speed: 1 is 15 length units per second, 0 standing.
  float VehicleSpeed = 0.0f;
  /// Distance band 0 (nearest) .. 3 (farthest); 4 for a car that has none yet.
  std::int32_t CalculationMode = 4;
  /// Seconds until the blockage test runs again. [s]
  float TimeUntilNextProgressCheck = 0.0f;
  /// Seconds until the band is evaluated again. [s]
  float TimeUntilNextDistanceCheck = 0.0f;
  /// Seconds until the horn may sound again. [s]
  float TimeUntilHornCanBeUsedAgain = 0.0f;
  /// Result of the latest blockage test (a car behind reads it).
  TrafficEnums::BlockageType LastBlockageReason = TrafficEnums::BlockageType::None;

  AIVehicleLaneData() = default;
  AIVehicleLaneData(std::int32_t InVehicleID, float InVehicleProgress, float InSpeed, std::int32_t InCalculationMode)
      : VehicleID(InVehicleID), VehicleProgress(InVehicleProgress), VehicleSpeed(InSpeed), CalculationMode(InCalculationMode) {}
};

class alignas(64) TrafficLaneData {
 public:
  // What the movement step reads for every occupied lane (the entries, the counts, the flags and
  // the curve's cached length) fills the lane's first cache line.
  /// Entries of the cars on this lane, in the order they entered it.
  std::vector<AIVehicleLaneData> ActiveAIVehicles;
  /// Number of entries (== ActiveAIVehicles.size()).
  std::int32_t TotalActiveAIVehicles = 0;
  /// Number of following lanes (== JointLanes.size()); 0 is a dead end.
  std::int32_t JointLaneCount = 0;
  /// Index of the road that holds this lane.
  std::int32_t RoadID = 0;
  /// Intersection lane: enter only while every other lane of the road, except DontWaitForThisLane
  /// ones, is empty.
  bool WaitForClearIntersection = false;
  /// Intersection lane (not WaitForClearIntersection): always enterable, and ignored by cars
  /// waiting for a WaitForClearIntersection lane.
  bool DontWaitForThisLane = false;
  /// The lane's curve (positions, headings and length by progress).
  LaneCurve Bezier;
  std::vector<JointLaneData> JointLanes;
  /// Cleared when all traffic is despawned; nothing else uses it.
  std::int32_t TotalInactiveAIVehicles = 0;
  /// Authoring references to the lane's start and end point objects (not read at run time).
  lk::Ref<lk::SceneObject> StartLane;
  lk::Ref<lk::SceneObject> EndLane;
  /// The lane-curve component the curve was taken from, when the lane was authored in the scene.
  lk::Ref<LaneBezierHandler> BezierHandler;
  /// Intersection lanes only: the lanes of the same road whose curves cross or merge with this one
  /// (what the flags keep from being used at once). Filled by the network builder.
  std::vector<std::int32_t> ConflictingLanes;

  TrafficLaneData() = default;
};

class TrafficRoadData {
 public:
  /// Authoring reference to the road's scene object (not read at run time).
  lk::Ref<lk::SceneObject> RoadObj;
  /// Number of lanes (== Lanes.size()).
  std::int32_t LaneCount = 0;
  /// -1 for an ordinary road; >= 0 marks a connector road of that intersection (no car spawns there).
  std::int32_t IntersectionID = -1;
  /// A closed road's lanes cannot be entered from a joint; cleared when a map is selected.
  bool RoadClosed = false;
  std::vector<TrafficLaneData> Lanes;
  /// A name for log lines and reports ("Harbour Road", "junction 12").
  std::string Name;
  /// The street plan's street (ordinary road) or node (intersection road) it was built from; -1
  /// when authored by hand.
  std::int32_t SourceIndex = -1;

  TrafficRoadData() = default;
};

/// One map of the road network.
class MapTrafficData {
 public:
  /// Number of roads (== RoadData.size()).
  std::int32_t RoadCount = 0;
  /// The roads; a road's index is its road id.
  std::vector<TrafficRoadData> RoadData;

  MapTrafficData() = default;
};

/// A car's vehicle record.
class VehicleTrafficData {
 public:
  // The fields the movement step touches for every car come first (one cache line).
  /// On its lane, moved by the manager (false while a free body after a hit).
  bool IsOnRoad = true;
  /// Copy of the lane entry's speed, refreshed at every movement step of a near car (bands 0 to 2;
  /// a far car's when it comes near).
  float Speed = 0.0f;
  /// Seconds since the last ground ray that hit the road. [s]
  float TimeSinceLastValidRaycast = 0.0f;
  /// Smoothed height the car is given, the road height of the last hit and the lane curve's height
  /// at the latest wanted position. [m]
  float LastYPoint = 0.0f;
  float RaycastYPoint = 0.0f;
  float LastYBezierPos = 0.0f;
  /// Road normal of the last ground ray that hit.
  lk::Vector3 RaycastUpVector{};
  /// Pose the lane logic last computed (lane point at the road height). [m]
  lk::Vector3 LastTargetPosition{};

  /// The car's root object (for a template: the object to copy).
  lk::Ref<lk::SceneObject> VehicleObj;
  /// The car's body; its transform is what the manager moves.
  lk::Ref<lk::RigidBody> VehicleRigidbody;
  /// Visible wheel objects, spun in band 0.
  std::vector<lk::Ref<lk::SceneObject>> Wheels;
  lk::Ref<lk::AudioSource> HornAudio;
  /// The car's driver component.
  lk::Ref<AICarHandler> CarHandler;

  VehicleTrafficData() = default;
  VehicleTrafficData(lk::Ref<lk::SceneObject> InObj, std::vector<lk::Ref<lk::SceneObject>> InWheels,
                     lk::Ref<lk::AudioSource> InHornAudio, lk::Ref<lk::RigidBody> InRigidbody,
                     lk::Ref<AICarHandler> InCarHandler)
      : VehicleObj(std::move(InObj)),
        VehicleRigidbody(std::move(InRigidbody)),
        Wheels(std::move(InWheels)),
        HornAudio(std::move(InHornAudio)),
        CarHandler(std::move(InCarHandler)) {}
};

/// One spark effect of the manager's pool.
class SparkData {
 public:
  lk::Ref<lk::SceneObject> Obj;
  lk::Ref<lk::ParticleSystem> Particle;

  SparkData() = default;
  /// Takes the object's particle emitter (on it or below it) and stops it with its children.
  explicit SparkData(lk::SceneObject& InObj);
};
