// The traffic manager of the city: holds the road maps and car templates, monitors the player,
// creates a fixed population of AI cars on free lanes and moves them along their lanes every frame
// or physics step: stops them behind each other and behind the player, sends them through joints
// and intersections, keeps near cars on the road and parks or freezes far ones.
//
// Work per frame (Update), when a map is active, an object is monitored and a car exists:
//   reset the ground-ray budget; then per road: the movement step (UpdateCalculationsOn == Update)
//   and the pose pass (UpdateMovementOn == Update).
// Work per physics step (FixedUpdate), same conditions: per road the movement step
//   (UpdateCalculationsOn == FixedUpdate), then the off-lane drivers' step and, with
//   UpdateMovementOn == FixedUpdate, the pose pass.
// Cars are created only by SpawnRandomTrafficVehicle and destroyed only by DespawnAllTraffic.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/scene/Layers.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Scene.h"
#include "traffic/TrafficData.h"

class TrafficLaneManager final : public lk::Behaviour, public TrafficEnums {
 public:
  /// A self-driving car farther than this from its lane place holds the place until it comes
  /// back within reach; within it, the car is back and goes on rails. [m]
  static constexpr float kRejoinWaitDistance = 6.0f;
  /// The place waits for its car at most this long; then it moves on with the traffic, so no
  /// lane or junction is held by a car that cannot come back. [s]
  static constexpr float kPlaceHoldLimit = 20.0f;
  /// Farther than this from every monitored object a car is out of the player's sight. An
  /// off-lane car that cannot come back (its place moved on, it stands stuck or lies upturned) is
  /// taken back into the pool there and returns on its lane where that is clear. [m]
  static constexpr float kOutOfSight = 50.0f;
  /// An off-lane car standing still this long is stuck. [s]
  static constexpr float kStuckLimit = 10.0f;
  /// An off-lane car lying on its side or roof this long is put back on its wheels (in sight) or
  /// taken into the pool (out of sight). [s]
  static constexpr float kUpturnedLimit = 4.0f;
  /// A car this far from the pose it is given jumps there (no sweep, so no velocity from the jump
  /// and nothing pushed on the way); nearer, it moves there and pushes what is in the way. [m]
  static constexpr float kJumpDistance = 5.0f;
  /// A car refused at a junction's entrance this long claims the junction (see RoadOccupancy). [s]
  static constexpr float kClaimAfter = 8.0f;

  std::string_view ClassName() const override { return "TrafficLaneManager"; }

  /// The manager that was created first.
  static lk::Ref<TrafficLaneManager> Instance;

  // -- settings (set by the scene) --
  ActionWhenHit TrafficActionWhenHit = ActionWhenHit::NothingIgnoreCollisions;
  ActionWhenFar TrafficActionWhenFar = ActionWhenFar::MoveInactiveUnderground;
  /// Whether car bodies are put at their poses every frame or every physics step.
  UpdateModes UpdateMovementOn = UpdateModes::Update;
  /// Whether the movement step runs every frame (frame time) or every physics step (fixed step).
  UpdateModes UpdateCalculationsOn = UpdateModes::Update;
  /// Gap kept to the car ahead; also the free length needed to spawn or to enter a lane. [m]
  float DistanceBetweenVehicles = 10.0f;
  /// Created cars' body mass is multiplied by AveragePlayerMass / 6000.
  float AveragePlayerMass = 1000.0f;
  /// Entries of cars thrown off their lane still hold up the cars behind.
  bool StopForOffRoadCars = true;
  /// The pose pass stops at the first far car of each lane.
  bool ShortRoadOptimization = false;
  /// Ground rays only when a car changes band.
  bool OnlyRaycastWhenActivated = false;
  /// No ground rays; cars take the lane curve's height.
  bool NeverRaycast = false;
  /// The maps of the road network.
  std::vector<MapTrafficData> TrafficData;
  /// The car templates (each root carries VehicleRefData, AICarHandler, a RigidBody and an
  /// AudioSource for the horn).
  std::vector<lk::TemplateRef> CarTemplates;
  /// Layers the ground rays test, that count as the player, that obstacle rays test.
  lk::LayerMask RoadLayer = lk::LayerMask::Of(lk::layer::kRoad);
  lk::LayerMask PlayerLayer = lk::LayerMask::Of(lk::layer::kPlayer);
  lk::LayerMask ObstacleLayer = lk::kDefaultRaycastLayers;
  /// The spark effect copied into the spark pool (none: an empty pool, sparks not shown).
  lk::TemplateRef HitParticle;
  /// Plays collision sounds.
  lk::Ref<lk::AudioSource> HitSource;
  lk::AudioClipRef BigHitSound;
  lk::AudioClipRef SmallHitSound;
  /// Body material of a burnt-out car.
  lk::MaterialRef BurntMaterial;
  /// Damage effects; each may be absent (the effect is then not shown).
  lk::TemplateRef SmokeParticlesTemplate;
  lk::TemplateRef FireParticlesTemplate;
  lk::TemplateRef ExplosionParticlesTemplate;

  // -- state others read --
  std::vector<SparkData> SparkPool;
  std::int32_t CalcMode0Count = 0;
  std::int32_t CalcMode1Count = 0;
  std::int32_t CalcMode2Count = 0;
  std::int32_t CalcMode3Count = 0;

  // -- operations --
  /// Number of cars created since the last despawn of all traffic.
  int TotalAIVehicles() const { return TotalAIVehicles_; }
  /// Selects TrafficData[MapID] and reopens its roads. [Limit: valid index]
  void SetActiveMap(int MapID);
  int ActiveMap() const { return CachedActiveMap; }
  MapTrafficData* ActiveMapData() const { return ActiveMapTrafficData; }
  void AddMonitoredTransform(lk::SceneObject& InTransform);
  void RemoveMonitoredTransform(lk::SceneObject& InTransform);
  void ClearMonitoredTransforms();
  const std::vector<lk::Ref<lk::SceneObject>>& MonitoredTransforms() const { return TrafficMonitoredTransforms; }
  int MonitoredTransformCount() const { return CachedTrafficMonitoredTransformCount; }
  /// The vehicle records (the list itself); index = vehicle id.
  std::vector<VehicleTrafficData>& GetCarData() { return CarObjects; }
  const std::vector<VehicleTrafficData>& GetCarData() const { return CarObjects; }
  /// One attempt to create a car (negative: choose at random); may create none. True when one was made.
  bool SpawnRandomTrafficVehicle(int ForceRoad, int ForceLane);
  /// Removes every car, 20 per frame.
  void DespawnAllTraffic();
  void CloseRoad(int RoadID);
  void CloseIntersection(int IntersectionID);
  void ResetAllClosedRoads();
  /// Plays the next spark of the pool at InPos.
  void ActivateSparkAt(lk::Vector3 InPos);
  int NextSparkID() const { return SparkID; }
  /// Lane LaneData.LaneID of road LaneData.RoadID of the active map.
  TrafficLaneData& GetLane(const JointLaneData& LaneData);

  // -- the lane logic (also used directly by tests and benchmarks) --
  /// The movement step for one road.
  void UpdateAIMovement(TrafficRoadData& CurRoad, float DeltaTime);
  /// Blockage test of the window [MinProgress, MinProgress + gap * DistanceMultiplier] of a lane.
  BlockageType IsVehicleInProgress(TrafficLaneData& SelectedLane, float MinProgress, int CalculationMode,
                                   float DistanceMultiplier);
  /// Which entry, if any, lies strictly inside (MinProgress, MaxProgress).
  BlockageType GetTrafficBlockState(const TrafficLaneData& SelectedLane, float MinProgress, float MaxProgress) const;
  /// Whether a car at its lane's end may enter NewLane.
  bool CanJoinLane(TrafficLaneData& NewLane, const AIVehicleLaneData& CurVehicleLaneData, float CarDistance,
                   bool IsRoadChange);
  /// Whether no car's entry lies in the first gap of Lane, at its very start included.
  bool StartIsClear(TrafficLaneData& Lane) const;
  /// Evaluates the car's band at Position, applies a change; returns the seconds until the next one.
  float UpdateAICalculationMode(AIVehicleLaneData& LaneData, TrafficLaneData& CurLane, lk::Vector3 Position);
  /// Computes the car's pose (heading, road height and normal) for a wanted lane position.
  void AlignToRoad(VehicleTrafficData& CurCarData, TrafficLaneData& CurLane, AIVehicleLaneData& CurVehicleLaneData,
                   lk::Vector3 WantedVehiclePosition, float DeltaTime, bool ForceRaycast);
  /// Whether car VehicleID fits at At: no other car's body, monitored object or prop within its
  /// reach there (the test before a car is put on a lane).
  bool IsPlaceClear(int VehicleID, lk::Vector3 At);
  /// Puts an off-lane car on its lane at its entry's pose, at rest, when that place is clear;
  /// false (and nothing changed) when it is not.
  bool PutBackOnLane(VehicleTrafficData& Car);
  /// Called by a car's driver when it leaves its lane (whoever sets a record's IsOnRoad to false
  /// tells the manager so).
  void NoteOffLane(const VehicleTrafficData& Car);
  /// Whether P stands in the lane's corridor between MinProgress and MaxProgress.
  bool IsInCorridor(const TrafficLaneData& Lane, float MinProgress, float MaxProgress, lk::Vector3 P) const;
  /// The per-frame and per-step work, callable without the runtime's hooks (benchmarks).
  void RunFrame(float dt);
  void RunFixedStep(float dt);

  /// Graphics tier of the device (0 lowest); the desktop counts as tier 1 unless the scene says so.
  void SetGraphicsTier(int tier) { CachedGraphicsTier = tier; }
  int RaycastsThisFrameCount() const { return RaycastsThisFrame; }
  int MaxRaycastsPerFrameCount() const { return MaxRaycastsPerFrame; }

  /// Counters since the ride started, for the report and tests.
  struct Stats {
    std::int64_t laneChanges = 0;      ///< joint transfers
    std::int64_t blockedByPlayer = 0;  ///< blockage tests with result Player
    std::int64_t blockedByAI = 0;      ///< blockage tests with result AI
    std::int64_t horns = 0;
    std::int64_t raysTotal = 0;
    int raysLastFrame = 0;
    /// Smallest distance between consecutive on-lane cars of one lane in bands 0 to 2. [m]
    float minGap = std::numeric_limits<float>::infinity();
    /// Times two cars were on crossing or merging connector lanes of one intersection at once.
    std::int64_t intersectionConflicts = 0;
    /// Samples of an on-lane car in bands 0..2 more than 1 m from its road surface (or non-finite).
    std::int64_t belowRoad = 0;
    std::int64_t samples = 0;
    /// The fastest any car body moved (bands 0 to 2, where bodies take part in the world). [m/s]
    float maxCarSpeed = 0.0f;
    /// The longest time a car stood still while every monitored object was more than
    /// kStandstillDistance from it, and the longest time a car was off its lane. [s]
    float longestStandstill = 0.0f;
    float offLaneLongest = 0.0f;
    /// Lane places that stopped waiting for their car; off-lane cars taken back into the pool,
    /// and upturned ones put back on their wheels.
    std::int64_t placesReleased = 0;
    std::int64_t recovered = 0;
    std::int64_t righted = 0;
  };
  /// A car stands still "with the player away" beyond this distance. [m]
  static constexpr float kStandstillDistance = 50.0f;
  /// A standing car has not gone this far along its lane or in the world since it stopped. [m]
  static constexpr float kStandstillMove = 0.5f;
  const Stats& GetStats() const { return stats_; }
  /// The living-city figures of the managers gone before this one in the program (a restarted
  /// ride makes a new manager), so that a report of a whole run covers every ride of it.
  struct EarlierRides {
    float maxCarSpeed, longestStandstill, offLaneLongest;  // zero before the first ride ends
  };
  static inline EarlierRides Earlier{};
  /// Whether the sampling behind minGap, intersectionConflicts and belowRoad runs (only a report
  /// or a trace reads it; benchmarks switch it off to time the lane logic alone).
  bool CollectStats = true;
  /// Distance each car has driven along its lanes since it was created. [m]
  const std::vector<float>& Travelled() const { return travelled_; }

  /// Serves ground rays from a per-lane cache of road samples (the road is static, so a ray at the
  /// same lane point always meets the same surface); the ray budget counts them all the same.
  bool CacheGroundRays = true;
  /// Creates a car on a given lane at a given progress, without the spawn's free-window and
  /// distance tests (hand-made scenarios in tests, benchmark fills). Returns its vehicle id.
  int SpawnVehicleAt(int RoadID, int LaneID, float Progress, float Speed = 1.0f);
  /// Takes the monitored objects' positions (done at the start of every frame and step, and when one
  /// is added or removed); the lane tests read these.
  void RefreshMonitored();
  /// Rebuilds the per-road occupancy counters from the lanes (after editing entries by hand).
  void RebuildOccupancy();

  // -- steering single cars from outside the lane logic (the recycler, the siren, a pursuit) --
  /// Per vehicle id, each list may be shorter than the cars (or empty): the lane speed a car
  /// keeps to (absent: 1, the cruise), an offset added to its place on the lane (a car easing
  /// over to the kerb), and whether it waits at its lane's end instead of going on.
  std::vector<float> TopSpeed;
  std::vector<lk::Vector3> PlaceOffset;
  std::vector<std::uint8_t> HoldAtLaneEnd;
  float TopSpeedOf(int VehicleID) const {
    const auto id = static_cast<std::size_t>(VehicleID);
    return id < TopSpeed.size() ? TopSpeed[id] : 1.0f;
  }
  /// The lane entry of car VehicleID and the lane that holds it (nullptr: no such car).
  AIVehicleLaneData* EntryOf(int VehicleID);
  TrafficLaneData* LaneOf(int VehicleID);
  /// Whether car VehicleID is on its lane (not thrown off it, not in the far band's pool unless
  /// `farToo`).
  bool IsOnLane(int VehicleID, bool farToo) const;
  /// Moves the entry of on-lane car VehicleID to lane LaneID of road RoadID at Progress, keeping
  /// its band and speed, when the spawn's free window there is clear; false (nothing changed)
  /// otherwise. A car of the far band is jumped to its new place when it comes near.
  bool MoveEntry(int VehicleID, int RoadID, int LaneID, float Progress);
  /// The free-window test of a spawn at Progress of a lane.
  bool IsWindowFree(TrafficLaneData& Lane, float Progress);

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void Update() override;
  void FixedUpdate() override;

 private:
  int TotalAIVehicles_ = 0;
  std::vector<VehicleTrafficData> CarObjects;
  int SparkID = 0;
  int CachedGraphicsTier = 1;
  lk::Vector3 DespawnCarPosition{0.0f, -10000.0f, 0.0f};
  float LaneWidth = 2.0f;
  int CachedActiveMap = -1;
  MapTrafficData* ActiveMapTrafficData = nullptr;
  std::vector<lk::Ref<lk::SceneObject>> TrafficMonitoredTransforms;
  int CachedTrafficMonitoredTransformCount = 0;
  int RaycastsThisFrame = 0;
  int MaxRaycastsPerFrame = 0;

  // Run-time side tables of the active map, rebuilt when a map is selected. Per road: cars on it,
  // cars on its WaitForClearIntersection lanes and on its lanes not marked DontWaitForThisLane (so
  // the intersection entry test does not walk the road's lanes).
  struct RoadOccupancy {
    std::int32_t cars = 0;
    std::int32_t onWaitLanes = 0;
    std::int32_t onWaitingLanes = 0;
    // A car that has waited at the junction's entrance for kClaimAfter claims it: only it (and
    // cars bound for lanes that never wait) may enter until it is in, so a stream of cars with
    // the right of way cannot keep it out for good. -1: no claim.
    std::int32_t claim = -1;
    const TrafficLaneData* claimFrom = nullptr;  // the lane the claimant waits at the end of
  };
  struct GroundSample {
    float height = 0.0f;
    lk::Vector3 normal{};
    std::uint8_t state = 0;  // 0 unknown, 1 hit, 2 miss
  };
  std::vector<RoadOccupancy> occupancy_;
  // Monitored positions, taken once per frame and step; with many monitored objects also a grid of
  // them (cells of the band-3 distance), so a distance or corridor query looks at its neighbours only.
  std::vector<lk::Vector3> monitoredPos_;
  std::vector<std::pair<std::int64_t, std::int32_t>> monitoredCells_;
  // The same grid as a dense table where the monitored objects' cells span a small enough box:
  // cell (x, z) of the box holds the objects cellItems_[cellStart_[c] .. cellStart_[c + 1]).
  bool monitoredDense_ = false;
  int denseX0_ = 0, denseZ0_ = 0, denseW_ = 0, denseH_ = 0;
  std::vector<std::int32_t> cellStart_, cellItems_;
  bool monitoredGrid_ = false;
  bool gridFresh_ = false;  // monitoredPos_ and the grid were built (at least once) from the objects' positions
  float NearestMonitoredSqr(lk::Vector3 p) const;
  template <class F>
  bool AnyMonitoredNear(lk::Vector3 p, float radius, F&& f) const;
  std::vector<std::int32_t> laneBase_;               // global index of each road's lane 0
  std::vector<std::int32_t> laneCars_;               // entries per global lane (the step skips empty lanes without touching them)
  std::vector<std::vector<GroundSample>> groundCache_;  // per global lane, filled lazily
  std::size_t GlobalLane(const TrafficLaneData& lane) const;

  std::int32_t* LaneCarsOf(const TrafficRoadData& road);
  void AppendEntry(TrafficLaneData& lane, const AIVehicleLaneData& entry);
  void RemoveEntry(TrafficLaneData& lane, std::size_t index);
  struct CarWatch;
  bool GroundRay(TrafficLaneData& lane, float progress, lk::Vector3 wanted, lk::Vector3& point, lk::Vector3& normal,
                 CarWatch* car = nullptr);
  void PosePass(TrafficRoadData& road);
  void Prefetch(std::size_t road);
  void PrefetchCar(int VehicleID);
  // Whether the latest movement step of a road left a car of bands 0 to 2 on it, or had one to
  // begin with (the pose pass has nothing to do on a road without one).
  bool roadHadNear_ = true;
  void PhysicsPass(TrafficRoadData& road, bool& stop);
  void SampleStats(float dt);
  void WatchForReport(const AIVehicleLaneData& e, const TrafficLaneData& lane, const VehicleTrafficData& c, float dt);
  // Per car, beside its record (index = vehicle id): what the hit-car watch and the report keep.
  struct alignas(64) CarWatch {
    // What the lane alignment reads for every near car, in its first cache line: the rotation it
    // last gave the car, the lane heading the car then faced (NaN: not yet faced) and the up
    // direction it was given [deg]; the ground sample its last ground ray was served from (the
    // lane's cache bucket and its plane: a car keeps to one bucket for several steps).
    lk::Quaternion posed{};
    float posedYaw = std::numeric_limits<float>::quiet_NaN();
    lk::Vector3 posedUp{};
    const TrafficLaneData* groundLane = nullptr;
    std::uint32_t groundBucket = 0;
    GroundSample ground;
    TrafficLaneData* lane = nullptr;  // the lane its entry is on
    float halfLength = 2.5f, halfWidth = 1.0f;  // its largest box seen from above [m]
    float placeHeld = 0.0f;   // how long its place has waited for it [s]
    float still = 0.0f;       // off its lane and standing [s]
    float upturned = 0.0f;    // off its lane on its side or roof [s]
    float offLane = 0.0f;     // [s]
    float standstill = 0.0f;  // standing with everyone away [s]
    float stillTravelled = 0.0f;  // its lane distance and pose when it last moved
    lk::Vector3 stillAt{};
    bool stillInWorld = false;
    float waitingAtEnd = 0.0f;  // at its lane's end, refused by a following lane [s]
    bool released = false;    // its place no longer waits for it
    bool listed = false;      // in offLaneIds_
    bool jumpNext = false;    // its next pose is a jump (it was created at its lane's start)
    bool unseen = false;      // taken into the pool after a hit: comes out only out of sight
  };
  std::vector<CarWatch> watch_;
  // Per car: on its lane (the record's IsOnRoad, mirrored by every change the manager makes or is
  // told of through NoteOffLane), so a far car's step need not load its record.
  std::vector<std::uint8_t> onRoad_;
  // Per car: where its body's transform lies, taken at creation. Only ever an address to ask the
  // memory system for ahead of the step (never read through: the object may have gone since).
  std::vector<std::uintptr_t> bodyAt_;
  std::vector<std::int32_t> offLaneIds_;  // cars that left their lane (those back on it are skipped)
  // Cars that went on to their next lane in this step (flag per car, and their list to clear it):
  // a lane the step comes to later does not move them again.
  std::vector<std::uint8_t> handed_;
  std::vector<std::int32_t> handedOver_;
  void ClearHandedOver();
  void WatchOffLaneCar(AIVehicleLaneData& e, VehicleTrafficData& C, float DeltaTime);
  void ParkInPool(AIVehicleLaneData& e, VehicleTrafficData& C);
  void BackOnRails(VehicleTrafficData& C, bool repair);
  void Jump(VehicleTrafficData& C, lk::Vector3 at, lk::Quaternion rotation);
  void PutAtTarget(VehicleTrafficData& C);
  bool ReachesCar(int self, lk::Vector3 at, lk::Quaternion rotation, int other) const;
  void RebindHandlers();
  lk::Task DespawnSequence();
  lk::SceneObject& CreateCarObject(lk::Vector3 at, lk::Quaternion rotation);
  int AddVehicle(TrafficLaneData& lane, AIVehicleLaneData entry, lk::Vector3 at, lk::Quaternion rotation);

  Stats stats_;
  std::vector<float> travelled_;
  bool despawning_ = false;
  bool warnedNoTemplates_ = false;
};
