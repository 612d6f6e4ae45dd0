// The driver component on every traffic car. While the car is on its lane the traffic manager moves
// it and the driver keeps its side effects current: the impact timer, the blinking hazard lights and
// the damage state. It plays the sparks and crash sounds of a hit and leaves the lane as the
// manager's hit policy says.
//
// Lifecycle: created with the car from its template; `Setup` is called once by the manager right
// after; lives as long as the car.
#pragma once

#include <vector>

#include "engine/audio/Audio.h"
#include "engine/render/Mesh.h"
#include "engine/physics/NavMesh.h"
#include "engine/core/Task.h"
#include "engine/render/ParticleSystem.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/SceneObject.h"
#include "traffic/AICarData.h"

class VehicleTrafficData;

class AICarHandler final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "AICarHandler"; }

  // -- set on the template --
  AICarVehicleData PathData;
  AICarVehicleConfig Config;
  AICarInputs Inputs;
  /// Health: 1 intact, <= 0.75 smoking, <= 0 burning, <= -0.5 exploded.
  float VehicleHealth = 1.0f;
  /// A burnt-out wreck.
  bool IsDestroyed = false;
  /// Set when the car's body entered water (a zone tagged "Water"); the manager takes it back
  /// into the pool under the surface and clears it.
  bool InWater = false;
  /// Fire sound.
  lk::Ref<lk::AudioSource> BurningAudioSource;
  /// Renderer of the car body (its material is swapped for the burnt one).
  lk::Ref<lk::MeshRenderer> VehicleBodyRenderer;
  /// The fastest the car's body may move, whatever hits it: twice the lane's cruising speed, and
  /// far beyond what it drives itself back at. [m/s]
  float MaxBodySpeed = 30.0f;

  /// The body and vehicle record given at set-up.
  lk::RigidBody* SelfRigidbody() const { return SelfRigidbody_.Get(); }
  VehicleTrafficData* SelfVehicleData() const { return SelfVehicleData_; }
  /// The body's own materials, taken at set-up.
  const std::vector<lk::MaterialRef>& VehicleBodyMaterials() const { return VehicleBodyMaterials_; }

  /// Called once by the manager when it creates the car. `NewVehicleData` must outlive the car (the
  /// manager's vehicle record; the manager re-points it with RebindVehicleData if it moves).
  void Setup(lk::RigidBody* NewRigidbody, VehicleTrafficData* NewVehicleData, lk::SceneObject* NewHazardsOffTransform,
             lk::SceneObject* NewHazardsOnTransform);
  /// Points the driver at its vehicle record again (after the manager's record list grew).
  void RebindVehicleData(VehicleTrafficData* data) { SelfVehicleData_ = data; }
  /// Per-update work, called by the manager's movement step for cars in bands 0 to 2.
  void TrafficAIUpdate(float dt);
  /// Per-physics-step work, called by the manager for off-lane cars in bands 0 to 2.
  void TrafficAIFixedUpdate();
  /// Switches all wheel colliders on or off.
  void SetWheelCollidersActive(bool WantActive);
  bool WheelCollidersActive() const { return CacheIsWheelColliderActive; }
  /// Switches the hazard lights on or off.
  void SetHazardsActive(bool WantActive);
  bool HazardsActive() const { return IsHazardsActive; }
  /// Blink phase: the lit model is shown.
  bool HazardsLit() const { return HazardsCurrentlyActive; }
  void UpdateHazards(float dt);

  // -- damage and hits --
  /// The impact handling without a collision (the impact timer and leaving the lane).
  void DebugBringOffRoad();
  void OnWeaponAttack(float Damage);
  void DamageVehicle(float DamageAmount);
  /// Refreshes the smoke, fire and explosion effects from the health.
  void UpdateVehicleStatus();
  void OnVehicleDestroyed();
  /// Repairs the car: health 1, own materials, no effects, hazard lights off.
  void ResetVehicle();
  /// Leaves the lane according to the manager's hit policy.
  void DetachVehicleFromRails();
  void RestorePlayerVelocity();
  void RestoreAIVelocity();
  /// Ends the drive back (the manager has put the car on its lane): no route, wheels and hazard
  /// lights off.
  void StopDrivingBack();
  /// `v` no faster than MaxBodySpeed.
  lk::Vector3 Bounded(lk::Vector3 v) const;

  // -- driving itself back to the lane (off its lane, rejoin policy) --
  /// Follows the route: steers at the current path corner, asks for a path to the next waypoint.
  void UpdateAIInputs(float dt);
  /// Steering and throttle from `SourcePos` towards `TargetPos`; writes the distance between them.
  void AIInputCalculation(lk::Vector3 SourcePos, lk::Vector3 TargetPos, float& Distance, float dt);
  /// Speed, wheel spin and steer, brakes, drag and anti-roll, once per update.
  void UpdateVehicle(float dt);
  /// One obstacle sphere cast of the fan, in turn.
  void UpdateRaycasts();
  void UpdateFrontWheels(float dt);
  void UpdateRearWheels();
  void CalculateAntiRoll();
  /// Moves on to the next waypoint.
  void UpdateDestination();
  /// Half a turn towards zero. [deg]
  static float FixDegrees(float Input);
  /// Waits 2 s, then plans the first route back.
  lk::Task InitialRejoinPathDelay();
  /// Plans a route towards the lane entry's latest target position.
  void GenerateRejoinPath();
  /// The route planner, spread over frames.
  lk::Task GeneratePath(lk::Vector3 Destination);
  /// Rays in the obstacle fan.
  int ObstacleRayCount() const;
  /// Last hit distance of each obstacle ray; -1 for none.
  const std::vector<float>& ObstacleHits() const { return RaycastHitDistance; }
  /// Test hook: the hit distance of ray `k` as if just cast.
  void SetObstacleHit(int k, float distance) {
    if (RaycastHitDistance.empty()) RaycastHitDistance.assign(static_cast<std::size_t>(ObstacleRayCount()), -1.0f);
    RaycastHitDistance.at(static_cast<std::size_t>(k)) = distance;
  }

  // Counters since the program started (class-wide, for the headless report).
  static inline int RouteGenerations = 0;
  static inline int RoutesGenerated = 0;
  static inline int RouteFailures = 0;
  static inline int Rejoined = 0;
  static inline int Hits = 0;          ///< accepted impacts
  static inline int HitsByPlayer = 0;  ///< of which the player's
  static inline int Fires = 0;         ///< cars that caught fire
  static inline int Explosions = 0;
  static inline int PropHits = 0;      ///< contacts with props

 protected:
  void OnCollisionEnter(const lk::Collision& collision) override;
  void OnTriggerEnter(lk::Collider& other) override;

 private:
  void HandleImpact(const lk::Collision* collision);
  void ShowHazardModel(bool lit);

  lk::Ref<lk::RigidBody> SelfRigidbody_;
  VehicleTrafficData* SelfVehicleData_ = nullptr;
  bool IsHazardsActive = false;
  lk::Ref<lk::SceneObject> HazardsActiveTransform;
  lk::Ref<lk::SceneObject> HazardsDisabledTrasform;
  bool HazardsCurrentlyActive = false;
  lk::Vector3 HazardsActivePos{};
  lk::Vector3 HazardsDisabledPos{0.0f, -10000.0f, 0.0f};
  float TimeSinceHazardsChanged = 0.0f;
  lk::Vector3 LastVelocity{};
  lk::Vector3 LastAngularVelocity{};
  float TimeSinceLastImpact = 0.0f;
  bool CacheIsWheelColliderActive = true;
  lk::Ref<lk::ParticleSystem> SmokeParticles;
  lk::Ref<lk::ParticleSystem> FireParticles;
  lk::Ref<lk::SceneObject> Explosion;
  std::vector<lk::MaterialRef> VehicleBodyMaterials_;
  std::vector<float> RaycastHitDistance;
  int CurRaycastId = 0;
  float VisionAngle = 80.0f;
  float AngleInc = 20.0f;
  lk::Ref<lk::NavMeshSurface> NavSurface_;
  lk::NavMesh* SceneNavMesh();
  /// The scene's mesh is still being baked in the background.
  bool SceneNavMeshBaking();
};
