#include "traffic/TrafficLaneManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Runtime.h"
#include "traffic/AICarHandler.h"
#include "traffic/VehicleRefData.h"

using lk::Quaternion;
using lk::Vector3;

lk::Ref<TrafficLaneManager> TrafficLaneManager::Instance;

namespace {
constexpr float kLaneUnitsPerSecond = 15.0f;
constexpr float kGroundSampleSpacing = 2.0f;  // [m] along a lane, for the ground-ray cache

float YawOf(Quaternion q) {
  Vector3 f = q * Vector3::Forward();
  return std::atan2(f.x, f.z) * lk::kRad2Deg;
}
/// The rotation turned so that its up axis is `up` (the shortest turn, as setting an up direction).
Quaternion WithUp(Quaternion q, Vector3 up) {
  if (up.SqrMagnitude() < 1e-8f) return q;
  return (Quaternion::FromToRotation(q * Vector3::Up(), up) * q).Normalized();
}
}  // namespace

void TrafficLaneManager::OnCreate() {
  if (!Instance) Instance = this;
  // CachedGraphicsTier keeps the desktop's tier (1) unless the scene sets one.
  SparkPool.clear();
  if (HitParticle)
    for (int i = 0; i < 5; ++i) SparkPool.emplace_back(GetRuntime().Instantiate(*HitParticle, {}, Quaternion::Identity()));
  CarObjects.reserve(64);
}

// -- map, monitored objects, closures --

void TrafficLaneManager::SetActiveMap(int MapID) {
  CachedActiveMap = MapID;
  ActiveMapTrafficData = MapID >= 0 && MapID < static_cast<int>(TrafficData.size()) ? &TrafficData[static_cast<std::size_t>(MapID)] : nullptr;
  if (!ActiveMapTrafficData) {
    GetLog().Error("TrafficLaneManager: there is no traffic map " + std::to_string(MapID) + "; traffic stays idle");
    return;
  }
  laneBase_.clear();
  int total = 0;
  for (auto& road : ActiveMapTrafficData->RoadData) {
    laneBase_.push_back(total);
    total += static_cast<int>(road.Lanes.size());
  }
  groundCache_.assign(static_cast<std::size_t>(total), {});
  laneCars_.assign(static_cast<std::size_t>(total), 0);
  RebuildOccupancy();
  ResetAllClosedRoads();
}

void TrafficLaneManager::RebuildOccupancy() {
  occupancy_.assign(ActiveMapTrafficData ? ActiveMapTrafficData->RoadData.size() : 0, {});
  if (!ActiveMapTrafficData) return;
  for (std::size_t r = 0; r < occupancy_.size(); ++r)
    for (std::size_t l = 0; l < ActiveMapTrafficData->RoadData[r].Lanes.size(); ++l) {
      const TrafficLaneData& lane = ActiveMapTrafficData->RoadData[r].Lanes[l];
      int n = static_cast<int>(lane.ActiveAIVehicles.size());
      laneCars_[static_cast<std::size_t>(laneBase_[r]) + l] = n;
      occupancy_[r].cars += n;
      if (lane.WaitForClearIntersection) occupancy_[r].onWaitLanes += n;
      if (!lane.DontWaitForThisLane) occupancy_[r].onWaitingLanes += n;
    }
}

void TrafficLaneManager::ResetAllClosedRoads() {
  if (!ActiveMapTrafficData) return;
  for (auto& r : ActiveMapTrafficData->RoadData) r.RoadClosed = false;
}

void TrafficLaneManager::CloseRoad(int RoadID) {
  if (ActiveMapTrafficData) ActiveMapTrafficData->RoadData[static_cast<std::size_t>(RoadID)].RoadClosed = true;
}

void TrafficLaneManager::CloseIntersection(int IntersectionID) {
  if (!ActiveMapTrafficData) return;
  for (auto& r : ActiveMapTrafficData->RoadData)
    if (r.IntersectionID == IntersectionID) r.RoadClosed = true;
}

void TrafficLaneManager::AddMonitoredTransform(lk::SceneObject& InTransform) {
  TrafficMonitoredTransforms.emplace_back(InTransform);
  ++CachedTrafficMonitoredTransformCount;
  RefreshMonitored();
}

void TrafficLaneManager::RemoveMonitoredTransform(lk::SceneObject& InTransform) {
  auto before = TrafficMonitoredTransforms.size();
  std::erase_if(TrafficMonitoredTransforms, [&](const auto& m) { return m == &InTransform; });
  CachedTrafficMonitoredTransformCount -= static_cast<int>(before - TrafficMonitoredTransforms.size());
  RefreshMonitored();
}

void TrafficLaneManager::ClearMonitoredTransforms() {
  TrafficMonitoredTransforms.clear();
  CachedTrafficMonitoredTransformCount = 0;
  RefreshMonitored();
}

TrafficLaneData& TrafficLaneManager::GetLane(const JointLaneData& LaneData) {
  return ActiveMapTrafficData->RoadData[static_cast<std::size_t>(LaneData.RoadID)].Lanes[static_cast<std::size_t>(LaneData.LaneID)];
}

void TrafficLaneManager::ActivateSparkAt(Vector3 InPos) {
  if (SparkPool.empty()) return;
  SparkData& s = SparkPool[static_cast<std::size_t>(SparkID) % SparkPool.size()];
  if (s.Obj) s.Obj->transform.SetPosition(InPos);
  if (s.Particle) s.Particle->Play(true);
  SparkID = (SparkID + 1) % 5;
}

// -- monitored objects as points --

namespace {
constexpr float kMonitoredCell = 200.0f;  // the band-3 distance: nothing farther matters
constexpr int kGridAbove = 8;             // monitored objects beyond which the grid pays
std::int64_t CellKey(int cx, int cz) { return (static_cast<std::int64_t>(cx) << 32) ^ static_cast<std::uint32_t>(cz); }
int CellOf(float v) { return static_cast<int>(std::floor(v / kMonitoredCell)); }
}  // namespace

void TrafficLaneManager::RefreshMonitored() {
  monitoredPos_.clear();
  for (const auto& m : TrafficMonitoredTransforms)
    if (m) monitoredPos_.push_back(m->transform.Position());
  monitoredGrid_ = monitoredPos_.size() > static_cast<std::size_t>(kGridAbove);
  if (!monitoredGrid_) return;
  monitoredCells_.clear();
  for (std::size_t i = 0; i < monitoredPos_.size(); ++i)
    monitoredCells_.emplace_back(CellKey(CellOf(monitoredPos_[i].x), CellOf(monitoredPos_[i].z)), static_cast<std::int32_t>(i));
  std::sort(monitoredCells_.begin(), monitoredCells_.end());
}

template <class F>
bool TrafficLaneManager::AnyMonitoredNear(Vector3 p, float radius, F&& f) const {
  if (!monitoredGrid_) {
    for (const Vector3& m : monitoredPos_)
      if (f(m)) return true;
    return false;
  }
  const int x0 = CellOf(p.x - radius), x1 = CellOf(p.x + radius), z0 = CellOf(p.z - radius), z1 = CellOf(p.z + radius);
  for (int cx = x0; cx <= x1; ++cx)
    for (int cz = z0; cz <= z1; ++cz) {
      const std::int64_t key = CellKey(cx, cz);
      auto it = std::lower_bound(monitoredCells_.begin(), monitoredCells_.end(), std::pair<std::int64_t, std::int32_t>{key, INT32_MIN});
      for (; it != monitoredCells_.end() && it->first == key; ++it)
        if (f(monitoredPos_[static_cast<std::size_t>(it->second)])) return true;
    }
  return false;
}

float TrafficLaneManager::NearestMonitoredSqr(Vector3 p) const {
  float d2 = std::numeric_limits<float>::max();
  AnyMonitoredNear(p, kMonitoredCell, [&](Vector3 m) {
    d2 = std::min(d2, (m - p).SqrMagnitude());
    return false;
  });
  return d2;
}

// -- lane entries --

std::int32_t* TrafficLaneManager::LaneCarsOf(const TrafficRoadData& road) {
  std::ptrdiff_t r = &road - ActiveMapTrafficData->RoadData.data();
  return laneCars_.data() + laneBase_[static_cast<std::size_t>(r)];
}

void TrafficLaneManager::AppendEntry(TrafficLaneData& lane, const AIVehicleLaneData& entry) {
  lane.ActiveAIVehicles.push_back(entry);
  ++lane.TotalActiveAIVehicles;
  const TrafficRoadData& road = ActiveMapTrafficData->RoadData[static_cast<std::size_t>(lane.RoadID)];
  ++LaneCarsOf(road)[&lane - road.Lanes.data()];
  RoadOccupancy& o = occupancy_[static_cast<std::size_t>(lane.RoadID)];
  ++o.cars;
  if (lane.WaitForClearIntersection) ++o.onWaitLanes;
  if (!lane.DontWaitForThisLane) ++o.onWaitingLanes;
}

void TrafficLaneManager::RemoveEntry(TrafficLaneData& lane, std::size_t index) {
  lane.ActiveAIVehicles.erase(lane.ActiveAIVehicles.begin() + static_cast<std::ptrdiff_t>(index));
  --lane.TotalActiveAIVehicles;
  const TrafficRoadData& road = ActiveMapTrafficData->RoadData[static_cast<std::size_t>(lane.RoadID)];
  --LaneCarsOf(road)[&lane - road.Lanes.data()];
  RoadOccupancy& o = occupancy_[static_cast<std::size_t>(lane.RoadID)];
  --o.cars;
  if (lane.WaitForClearIntersection) --o.onWaitLanes;
  if (!lane.DontWaitForThisLane) --o.onWaitingLanes;
}

// -- spawning --

lk::SceneObject& TrafficLaneManager::CreateCarObject(Vector3 at, Quaternion rotation) {
  if (!CarTemplates.empty()) {
    const lk::TemplateRef& t = CarTemplates[static_cast<std::size_t>(GetRuntime().GetRandom().Range(0, static_cast<int>(CarTemplates.size())))];
    if (t) return GetRuntime().Instantiate(*t, at, rotation);
  }
  if (!warnedNoTemplates_) {
    GetLog().Warning("TrafficLaneManager: no car templates; traffic cars are bare objects");
    warnedNoTemplates_ = true;
  }
  lk::SceneObject& car = GetRuntime().CreateObject("AI vehicle");
  car.SetLayer(lk::layer::kTraffic);
  car.transform.SetPositionAndRotation(at, rotation);
  return car;
}

void TrafficLaneManager::RebindHandlers() {
  for (auto& c : CarObjects)
    if (AICarHandler* h = c.CarHandler.Get()) h->RebindVehicleData(&c);
}

int TrafficLaneManager::AddVehicle(TrafficLaneData& lane, AIVehicleLaneData entry, Vector3 at, Quaternion rotation) {
  int id = static_cast<int>(CarObjects.size());
  entry.VehicleID = id;
  AppendEntry(lane, entry);
  ++TotalAIVehicles_;
  lk::SceneObject& car = CreateCarObject(at, rotation);
  VehicleRefData* refs = car.GetComponent<VehicleRefData>();
  if (refs) refs->FillReferences();
  bool grew = CarObjects.size() == CarObjects.capacity();
  if (refs)
    CarObjects.emplace_back(car, refs->Wheels, refs->HornAudio, refs->Rigidbody, refs->CarHandlerScript);
  else
    CarObjects.emplace_back(car, std::vector<lk::Ref<lk::SceneObject>>{}, nullptr, car.GetComponent<lk::RigidBody>(),
                            car.GetComponent<AICarHandler>());
  if (grew) RebindHandlers();
  travelled_.push_back(0.0f);
  VehicleTrafficData& record = CarObjects.back();
  if (lk::RigidBody* body = record.VehicleRigidbody.Get()) {
    body->SetDetectCollisions(false);
    body->SetMass(body->Mass() * AveragePlayerMass / 6000.0f);
  }
  if (AICarHandler* h = record.CarHandler.Get())
    h->Setup(record.VehicleRigidbody.Get(), &record, refs ? refs->HazardLightsOff.Get() : nullptr,
             refs ? refs->HazardLightsOn.Get() : nullptr);
  // The band at the spawn point (the entry is the lane's last one).
  UpdateAICalculationMode(lane.ActiveAIVehicles.back(), lane, at);
  return id;
}

bool TrafficLaneManager::SpawnRandomTrafficVehicle(int ForceRoad, int ForceLane) {
  if (!ActiveMapTrafficData || ActiveMapTrafficData->RoadCount <= 0 || despawning_) return false;
  lk::Random& random = GetRuntime().GetRandom();
  if (ForceRoad < 0) ForceRoad = random.Range(0, ActiveMapTrafficData->RoadCount);
  TrafficRoadData& road = ActiveMapTrafficData->RoadData[static_cast<std::size_t>(ForceRoad)];
  if (road.IntersectionID >= 0 || road.LaneCount <= 0) return false;
  if (ForceLane < 0) ForceLane = random.Range(0, road.LaneCount);
  TrafficLaneData& lane = road.Lanes[static_cast<std::size_t>(ForceLane)];
  RefreshMonitored();
  float p = random.Value();
  float g = DistanceBetweenVehicles / lane.Bezier.GetLength(10, false);
  if (IsVehicleInProgress(lane, p - g, 0, 2) != BlockageType::None) return false;
  Vector3 s = lane.Bezier.GetPoint(0);
  for (const Vector3& m : monitoredPos_)
    if ((m - s).SqrMagnitude() < 100.0f * 100.0f) return false;
  AddVehicle(lane, AIVehicleLaneData(0, p, 1.0f, 4), s, lane.Bezier.GetDirection(0.0f));
  return true;
}

int TrafficLaneManager::SpawnVehicleAt(int RoadID, int LaneID, float Progress, float Speed) {
  if (!ActiveMapTrafficData) return -1;
  TrafficLaneData& lane = ActiveMapTrafficData->RoadData[static_cast<std::size_t>(RoadID)].Lanes[static_cast<std::size_t>(LaneID)];
  lane.Bezier.GetLength(10, false);
  RefreshMonitored();
  Vector3 at = lane.Bezier.GetPosition(Progress, true);
  return AddVehicle(lane, AIVehicleLaneData(0, Progress, Speed, 4), at, lane.Bezier.GetDirection(Progress));
}

// -- despawn --

void TrafficLaneManager::DespawnAllTraffic() {
  if (TotalAIVehicles_ <= 0 || !ActiveMapTrafficData || despawning_) return;
  StartSequence(DespawnSequence());
}

lk::Task TrafficLaneManager::DespawnSequence() {
  despawning_ = true;
  TotalAIVehicles_ = 0;
  for (std::size_t i = 0; i < CarObjects.size(); ++i) {
    if (lk::SceneObject* o = CarObjects[i].VehicleObj.Get()) GetRuntime().Destroy(*o);
    if (i % 20 == 0) co_await lk::WaitNextFrame();
  }
  CarObjects.clear();
  travelled_.clear();
  if (ActiveMapTrafficData)
    for (auto& road : ActiveMapTrafficData->RoadData)
      for (auto& lane : road.Lanes) {
        lane.ActiveAIVehicles.clear();
        lane.TotalActiveAIVehicles = 0;
        lane.TotalInactiveAIVehicles = 0;
      }
  RebuildOccupancy();
  despawning_ = false;
}

// -- frame and physics-step work --

void TrafficLaneManager::Update() { RunFrame(GetRuntime().GetTime().DeltaTime()); }
void TrafficLaneManager::FixedUpdate() { RunFixedStep(GetRuntime().GetTime().FixedDeltaTime()); }

void TrafficLaneManager::RunFrame(float dt) {
  if (TotalAIVehicles_ <= 0 || CachedTrafficMonitoredTransformCount <= 0 || !ActiveMapTrafficData) return;
  stats_.raysLastFrame = RaycastsThisFrame;
  RaycastsThisFrame = 0;
  RefreshMonitored();
  int near = CalcMode0Count + CalcMode1Count + CalcMode2Count;
  MaxRaycastsPerFrame = static_cast<int>(std::ceil(static_cast<float>(near) / 5.0f * (CachedGraphicsTier == 0 ? 1.75f : 2.0f)));
  if (UpdateMovementOn == UpdateModes::Update || UpdateCalculationsOn == UpdateModes::Update) {
    auto& roads = ActiveMapTrafficData->RoadData;
    for (std::size_t r = 0; r < roads.size(); ++r) {
      if (occupancy_[r].cars == 0) continue;
      Prefetch(r);
      if (UpdateCalculationsOn == UpdateModes::Update) UpdateAIMovement(roads[r], dt);
      if (UpdateMovementOn == UpdateModes::Update) PosePass(roads[r]);
    }
  }
  if (CollectStats) SampleStats();
}

void TrafficLaneManager::Prefetch(std::size_t r) {
  // Two roads ahead: their occupied lanes; one road ahead: those lanes' entries and cars. Far cars
  // cost little work each, so waiting on memory would otherwise be most of the step.
  auto& roads = ActiveMapTrafficData->RoadData;
  if (r + 2 < roads.size()) {
    const TrafficRoadData& ahead = roads[r + 2];
    const std::int32_t* cars = laneCars_.data() + laneBase_[r + 2];
    for (int l = 0; l < ahead.LaneCount; ++l)
      if (cars[l]) __builtin_prefetch(&ahead.Lanes[static_cast<std::size_t>(l)]);
  }
  if (r + 1 < roads.size()) {
    const TrafficRoadData& next = roads[r + 1];
    const std::int32_t* cars = laneCars_.data() + laneBase_[r + 1];
    for (int l = 0; l < next.LaneCount; ++l)
      if (cars[l]) {
        const auto& es = next.Lanes[static_cast<std::size_t>(l)].ActiveAIVehicles;
        __builtin_prefetch(es.data());
      }
  }
}

void TrafficLaneManager::RunFixedStep(float dt) {
  if (TotalAIVehicles_ <= 0 || CachedTrafficMonitoredTransformCount <= 0 || !ActiveMapTrafficData) return;
  RefreshMonitored();
  auto& roads = ActiveMapTrafficData->RoadData;
  bool stop = false;
  for (std::size_t r = 0; r < roads.size(); ++r) {
    if (occupancy_[r].cars == 0) continue;
    if (UpdateCalculationsOn == UpdateModes::FixedUpdate) UpdateAIMovement(roads[r], dt);
    if (!stop) PhysicsPass(roads[r], stop);
  }
}

void TrafficLaneManager::PosePass(TrafficRoadData& road) {
  const std::int32_t* laneCars = LaneCarsOf(road);
  for (int l = 0; l < road.LaneCount; ++l) {
    if (laneCars[l] == 0) continue;
    for (const auto& e : road.Lanes[static_cast<std::size_t>(l)].ActiveAIVehicles) {
      if (e.CalculationMode >= 3) {
        if (ShortRoadOptimization) break;
        continue;
      }
      VehicleTrafficData& c = CarObjects[static_cast<std::size_t>(e.VehicleID)];
      if (c.IsOnRoad)
        if (lk::SceneObject* o = c.VehicleObj.Get()) o->transform.SetPosition(c.LastTargetPosition);
    }
  }
}

void TrafficLaneManager::PhysicsPass(TrafficRoadData& road, bool& stop) {
  const std::int32_t* laneCars = LaneCarsOf(road);
  for (int l = 0; l < road.LaneCount; ++l) {
    if (laneCars[l] == 0) continue;
    for (const auto& e : road.Lanes[static_cast<std::size_t>(l)].ActiveAIVehicles) {
      if (e.CalculationMode >= 3) {
        if (ShortRoadOptimization) break;
        continue;
      }
      VehicleTrafficData& c = CarObjects[static_cast<std::size_t>(e.VehicleID)];
      if (!c.VehicleRigidbody) {
        stop = true;  // the rest waits for the next step
        return;
      }
      AICarHandler* h = c.CarHandler.Get();
      if (!c.IsOnRoad && h) h->TrafficAIFixedUpdate();
      if (UpdateMovementOn == UpdateModes::FixedUpdate && !(h && h->IsDestroyed) && c.IsOnRoad)
        if (lk::SceneObject* o = c.VehicleObj.Get()) o->transform.SetPosition(c.LastTargetPosition);
    }
  }
}

// -- blockage --

TrafficLaneManager::BlockageType TrafficLaneManager::GetTrafficBlockState(const TrafficLaneData& SelectedLane, float MinProgress,
                                                                          float MaxProgress) const {
  for (const auto& e : SelectedLane.ActiveAIVehicles) {
    if (!(MinProgress < e.VehicleProgress && e.VehicleProgress < MaxProgress)) continue;
    if (!StopForOffRoadCars && !CarObjects[static_cast<std::size_t>(e.VehicleID)].IsOnRoad) continue;
    return e.LastBlockageReason == BlockageType::Player ? BlockageType::Player : BlockageType::AI;
  }
  return BlockageType::None;
}

TrafficLaneManager::BlockageType TrafficLaneManager::IsVehicleInProgress(TrafficLaneData& SelectedLane, float MinProgress,
                                                                         int CalculationMode, float DistanceMultiplier) {
  float maxProgress = MinProgress + DistanceBetweenVehicles / SelectedLane.Bezier.GetLength(10, false) * DistanceMultiplier;
  BlockageType b = GetTrafficBlockState(SelectedLane, MinProgress, maxProgress);
  if (b != BlockageType::None) return b;
  if (CalculationMode > 1) return BlockageType::None;
  // The following lanes' first gaps are tested once: the test is the same for every monitored
  // object, and there is none to test without one.
  if (monitoredPos_.empty()) return BlockageType::None;
  if (maxProgress >= 1.0f && SelectedLane.JointLaneCount > 0)
    for (const auto& j : SelectedLane.JointLanes) {
      TrafficLaneData& next = GetLane(j);
      b = GetTrafficBlockState(next, -1.0f, DistanceBetweenVehicles / next.Bezier.GetLength(10, false));
      if (b != BlockageType::None) return b;
    }
  if (CalculationMode == 0) {
    Vector3 a = SelectedLane.Bezier.GetPosition(MinProgress, true);
    float reach = DistanceBetweenVehicles * DistanceMultiplier * 1.5f + LaneWidth + 1.0f;
    if (AnyMonitoredNear(a, reach, [&](Vector3 p) { return IsInCorridor(SelectedLane, MinProgress, maxProgress, p); }))
      return BlockageType::Player;
  }
  return BlockageType::None;
}

bool TrafficLaneManager::IsInCorridor(const TrafficLaneData& Lane, float MinProgress, float MaxProgress, Vector3 P) const {
  auto flat = [](Vector3 v) { return Vector3{v.x, 0.0f, v.z}; };
  Vector3 p = flat(P);
  Vector3 a = flat(Lane.Bezier.GetPosition(MinProgress, true)), b = flat(Lane.Bezier.GetPosition(MaxProgress, true));
  Quaternion qa = Lane.Bezier.GetDirection(MinProgress), qb = Lane.Bezier.GetDirection(MaxProgress);
  Vector3 fa = flat(qa * Vector3::Forward()), ra = flat(qa * Vector3::Right());
  Vector3 fb = flat(qb * Vector3::Forward()), rb = flat(qb * Vector3::Right());
  if (Vector3::Dot((p - a).Normalized(), fa) < 0.0f) return false;
  if (Vector3::Dot((p - b).Normalized(), fb) > 0.0f) return false;
  auto between = [&](Vector3 x, Vector3 r) {
    return Vector3::Dot(p - (x - r * LaneWidth), r) >= 0.0f && Vector3::Dot(p - (x + r * LaneWidth), r) <= 0.0f;
  };
  return between(a, ra) || between(b, rb);
}

bool TrafficLaneManager::CanJoinLane(TrafficLaneData& NewLane, const AIVehicleLaneData&, float, bool) {
  const TrafficRoadData& road = ActiveMapTrafficData->RoadData[static_cast<std::size_t>(NewLane.RoadID)];
  if (road.RoadClosed) return false;
  if (road.IntersectionID < 0) return IsVehicleInProgress(NewLane, 0.0f, 0, 1.0f) == BlockageType::None;
  const RoadOccupancy& o = occupancy_[static_cast<std::size_t>(NewLane.RoadID)];
  if (NewLane.WaitForClearIntersection) {
    // Every other lane not marked DontWaitForThisLane must be empty (this one is such a lane too).
    return o.onWaitingLanes - NewLane.TotalActiveAIVehicles <= 0;
  }
  if (NewLane.DontWaitForThisLane) return true;
  return o.onWaitLanes <= 0;
}

// -- the movement step --

void TrafficLaneManager::UpdateAIMovement(TrafficRoadData& CurRoad, float DeltaTime) {
  lk::Random& random = GetRuntime().GetRandom();
  const std::int32_t* laneCars = LaneCarsOf(CurRoad);
  for (int l = 0; l < CurRoad.LaneCount; ++l) {
    if (laneCars[l] == 0) continue;
    TrafficLaneData& L = CurRoad.Lanes[static_cast<std::size_t>(l)];
    const float length = L.Bezier.GetLength(10, false);
    const float progressPerSpeed = DeltaTime * kLaneUnitsPerSecond / length;
    // The records of this lane's cars are far apart in memory: ask for them all at once.
    for (const auto& e : L.ActiveAIVehicles) __builtin_prefetch(&CarObjects[static_cast<std::size_t>(e.VehicleID)]);
    if (l + 1 < CurRoad.LaneCount) __builtin_prefetch(&CurRoad.Lanes[static_cast<std::size_t>(l) + 1]);
    for (int i = static_cast<int>(L.ActiveAIVehicles.size()) - 1; i >= 0; --i) {
      AIVehicleLaneData* e = &L.ActiveAIVehicles[static_cast<std::size_t>(i)];
      VehicleTrafficData& C = CarObjects[static_cast<std::size_t>(e->VehicleID)];
      AICarHandler* handler = nullptr;
      if (e->CalculationMode <= 2) {
        handler = C.CarHandler.Get();
        if (handler) handler->TrafficAIUpdate(DeltaTime);
      }
      if (!C.IsOnRoad) {
        if (e->TimeUntilNextDistanceCheck > 0.0f) {
          e->TimeUntilNextDistanceCheck -= DeltaTime;
        } else {
          lk::SceneObject* obj = C.VehicleObj.Get();
          float next = UpdateAICalculationMode(*e, L, obj ? obj->transform.Position() : C.LastTargetPosition);
          if (e->CalculationMode < 3) {
            e->TimeUntilNextDistanceCheck = next;
          } else {
            // Out of everyone's sight: the car goes back onto its lane, repaired.
            C.IsOnRoad = true;
            if (!handler) handler = C.CarHandler.Get();
            if (handler) handler->ResetVehicle();
            if (lk::RigidBody* body = C.VehicleRigidbody.Get()) {
              body->SetKinematic(true);
              body->SetUseGravity(false);
            }
          }
        }
        if (TrafficActionWhenHit != ActionWhenHit::SmartAIDynamicallyRejoin) continue;
      }
      // Written only when it changed: most far cars cruise, and a clean record line costs no write-back.
      if (C.Speed != e->VehicleSpeed) C.Speed = e->VehicleSpeed;
      int band = e->CalculationMode;
      Vector3 wanted{};
      if (band < 3 || e->TimeUntilNextDistanceCheck <= 0.0f) wanted = L.Bezier.GetPosition(e->VehicleProgress, band < 3);
      if (C.IsOnRoad && e->TimeUntilNextDistanceCheck <= 0.0f) {
        e->TimeUntilNextDistanceCheck = UpdateAICalculationMode(*e, L, wanted);
        band = e->CalculationMode;
      }
      if (e->TimeUntilNextProgressCheck <= 0.0f) {
        BlockageType b = IsVehicleInProgress(L, e->VehicleProgress, band, 1.0f);
        if (b == BlockageType::None && e->VehicleProgress < 1.0f) {
          if (e->VehicleSpeed < 1.0f) e->VehicleSpeed += DeltaTime;
        } else {
          if (b == BlockageType::Player) ++stats_.blockedByPlayer;
          else if (b == BlockageType::AI) ++stats_.blockedByAI;
          if (band <= 1 && b == BlockageType::Player && e->TimeUntilHornCanBeUsedAgain <= 0.0f) {
            e->TimeUntilHornCanBeUsedAgain = random.Range(1.0f, 5.0f);
            if (lk::AudioSource* horn = C.HornAudio.Get()) {
              horn->pitch = random.Range(0.9f, 1.1f);
              horn->Play();
            }
            ++stats_.horns;
          }
          if (e->VehicleProgress < 1.0f) {
            e->VehicleSpeed = 0.0f;
          } else if (e->VehicleSpeed <= 0.0f) {
            static constexpr float kWait[4] = {0.1f, 0.25f, 0.5f, 1.5f};
            e->TimeUntilNextProgressCheck = kWait[std::min(band, 3)];
          }
        }
        e->LastBlockageReason = b;
      }
      if (band <= 2 && e->VehicleSpeed > 0.0f) AlignToRoad(C, L, *e, wanted, DeltaTime, false);
      // A car driving itself back cannot catch a place that runs on at cruising speed: the place
      // waits while the car is well behind it (the entries behind queue up as for any stop).
      const lk::SceneObject* carObj = C.VehicleObj.Get();
      const bool waitForCar = !C.IsOnRoad && carObj &&
                              lk::Vector3::Distance(carObj->transform.Position(), C.LastTargetPosition) > kRejoinWaitDistance;
      if (e->VehicleSpeed > 0.0f && e->VehicleProgress < 1.0f && !waitForCar) {
        float before = e->VehicleProgress;
        e->VehicleProgress = lk::Toward(e->VehicleProgress, 1.0f, e->VehicleSpeed * progressPerSpeed);
        travelled_[static_cast<std::size_t>(e->VehicleID)] += (e->VehicleProgress - before) * length;
      }
      if (e->VehicleProgress >= 1.0f) {
        if (L.JointLaneCount == 0) {
          e->VehicleSpeed = 0.0f;
          e->TimeUntilNextProgressCheck = 10.0f;
        } else {
          bool all = true;
          for (auto& j : L.JointLanes)
            if (!CanJoinLane(GetLane(j), *e, DistanceBetweenVehicles / GetLane(j).Bezier.GetLength(10, false), true)) {
              all = false;
              break;
            }
          if (all) {
            const JointLaneData& pick = L.JointLanes[static_cast<std::size_t>(random.Range(0, L.JointLaneCount))];
            AIVehicleLaneData moved(e->VehicleID, 0.0f, e->VehicleSpeed, band);
            TrafficLaneData& next = GetLane(pick);
            // Remove first: the entry pointer dies with the append when a lane joins itself.
            RemoveEntry(L, static_cast<std::size_t>(i));
            AppendEntry(next, moved);
            ++stats_.laneChanges;
            continue;
          }
          e->VehicleSpeed = 0.0f;
          if (band == 3) e->TimeUntilNextProgressCheck = 1.0f;
          else if (band == 2) e->TimeUntilNextProgressCheck = 0.5f;
        }
      }
      e->TimeUntilNextProgressCheck -= DeltaTime;
      e->TimeUntilNextDistanceCheck -= DeltaTime;
      e->TimeUntilHornCanBeUsedAgain -= DeltaTime;
    }
  }
}

// -- distance bands and road alignment --

float TrafficLaneManager::UpdateAICalculationMode(AIVehicleLaneData& LaneData, TrafficLaneData& CurLane, Vector3 Position) {
  const float d2 = NearestMonitoredSqr(Position);
  const float s = CachedGraphicsTier == 0 ? 0.333f : 1.0f;
  const int band = d2 >= 40000.0f * s ? 3 : d2 >= 20000.0f * s ? 2 : d2 >= 1000.0f * s ? 1 : 0;
  VehicleTrafficData& C = CarObjects[static_cast<std::size_t>(LaneData.VehicleID)];
  const bool onLane = C.IsOnRoad;
  static constexpr float kOnLane[4] = {5.0f, 0.05f, 0.2f, 0.5f};
  static constexpr float kOffLane[4] = {5.0f, 3.0f, 3.0f, 0.5f};
  const float interval = onLane ? kOnLane[band] : kOffLane[band];
  if (band == LaneData.CalculationMode) {
    if (band == 2 && onLane) AlignToRoad(C, CurLane, LaneData, Position, 1.0f, false);
    return interval;
  }
  switch (LaneData.CalculationMode) {
    case 0: --CalcMode0Count; break;
    case 1: --CalcMode1Count; break;
    case 2: --CalcMode2Count; break;
    case 3: --CalcMode3Count; break;
    default: break;
  }
  switch (band) {
    case 0: ++CalcMode0Count; break;
    case 1: ++CalcMode1Count; break;
    case 2: ++CalcMode2Count; break;
    default: ++CalcMode3Count; break;
  }
  LaneData.CalculationMode = band;

  lk::SceneObject* obj = C.VehicleObj.Get();
  if (band == 2 && TrafficActionWhenHit == ActionWhenHit::StopBecomePhysical && !C.VehicleRigidbody && obj)
    C.VehicleRigidbody = &obj->AddComponent<lk::RigidBody>();
  lk::RigidBody* body = C.VehicleRigidbody.Get();
  AICarHandler* handler = C.CarHandler.Get();
  auto settings = [&](bool interpolate, bool kinematic, bool collisions, bool wheels) {
    if (body) {
      body->SetInterpolation(interpolate ? lk::RigidbodyInterpolation::Interpolate : lk::RigidbodyInterpolation::None);
      body->SetKinematic(kinematic);
      body->SetUseGravity(!kinematic);
      body->SetDetectCollisions(collisions);
    }
    if (handler) handler->SetWheelCollidersActive(wheels);
  };
  auto place = [&] {
    AlignToRoad(C, CurLane, LaneData, Position, 1.0f, true);
    if (obj) obj->transform.SetPosition(C.LastTargetPosition);
  };
  if (band == 3) {
    settings(false, true, false, false);
    if (TrafficActionWhenFar == ActionWhenFar::MoveInactiveUnderground && obj) obj->transform.SetPosition(DespawnCarPosition);
  } else if (!onLane) {
    settings(band == 0, false, true, true);
  } else {
    settings(band == 0, true, band <= 1, false);
    place();
  }
  return interval;
}

bool TrafficLaneManager::GroundRay(TrafficLaneData& lane, float progress, Vector3 wanted, Vector3& point, Vector3& normal) {
  auto cast = [&] {
    lk::RaycastHit hit;
    if (!GetRuntime().Physics().Raycast(wanted + Vector3{0, 10, 0}, Vector3::Down(), hit, 30.0f, RoadLayer)) return false;
    point = hit.point;
    normal = hit.normal;
    return true;
  };
  if (!CacheGroundRays || laneBase_.empty()) return cast();
  std::size_t global = static_cast<std::size_t>(laneBase_[static_cast<std::size_t>(lane.RoadID)]) +
                       static_cast<std::size_t>(&lane - ActiveMapTrafficData->RoadData[static_cast<std::size_t>(lane.RoadID)].Lanes.data());
  std::vector<GroundSample>& samples = groundCache_[global];
  const float length = lane.Bezier.GetLength(10, false);
  if (samples.empty()) samples.resize(static_cast<std::size_t>(std::ceil(length / kGroundSampleSpacing)) + 1);
  std::size_t k = static_cast<std::size_t>(lk::Clamp(progress, 0.0f, 1.0f) * length / kGroundSampleSpacing);
  k = std::min(k, samples.size() - 1);
  GroundSample& g = samples[k];
  if (g.state == 0) {
    if (cast()) {
      // Stored as the plane through the hit, so nearby points of the bucket get their own height.
      g = {point.y + (point.x * normal.x + point.z * normal.z) / std::max(normal.y, 1e-3f), normal, 1};
    } else {
      g.state = 2;
    }
  }
  if (g.state != 1) return false;
  normal = g.normal;
  point = {wanted.x, g.height - (wanted.x * normal.x + wanted.z * normal.z) / std::max(normal.y, 1e-3f), wanted.z};
  return true;
}

void TrafficLaneManager::AlignToRoad(VehicleTrafficData& CurCarData, TrafficLaneData& CurLane, AIVehicleLaneData& CurVehicleLaneData,
                                     Vector3 WantedVehiclePosition, float DeltaTime, bool ForceRaycast) {
  lk::SceneObject* obj = CurCarData.VehicleObj.Get();
  if (!obj) return;
  VehicleTrafficData& C = CurCarData;
  const int band = CurVehicleLaneData.CalculationMode;
  float y = WantedVehiclePosition.y;
  if (band <= 2) {
    lk::Transform& t = obj->transform;
    Quaternion rot = t.Rotation();
    const float curYaw = YawOf(rot);
    const float newYaw = lk::LerpAngle(curYaw, CurLane.Bezier.GetDirectionYaw(CurVehicleLaneData.VehicleProgress), DeltaTime * 10.0f);
    if (!NeverRaycast) {
      C.LastYBezierPos = WantedVehiclePosition.y;
      bool castRay = false;
      if (ForceRaycast) castRay = true;
      else if (OnlyRaycastWhenActivated) castRay = false;
      else if (C.TimeSinceLastValidRaycast >= static_cast<float>(band + 1) * DeltaTime)
        castRay = RaycastsThisFrame < MaxRaycastsPerFrame || (band == 0 && RaycastsThisFrame < 2 * MaxRaycastsPerFrame) ||
                  C.TimeSinceLastValidRaycast > (RaycastsThisFrame == 0 ? 5.0f : 6.0f) * DeltaTime;
      Vector3 point, normal;
      bool hit = false;
      if (castRay) {
        ++RaycastsThisFrame;
        ++stats_.raysTotal;
        hit = GroundRay(CurLane, CurVehicleLaneData.VehicleProgress, WantedVehiclePosition, point, normal);
      }
      if (hit) {
        if (C.IsOnRoad) rot = WithUp(rot, normal);
        y = ForceRaycast ? point.y : lk::Lerp(C.LastYPoint, point.y, DeltaTime * 10.0f);
        C.TimeSinceLastValidRaycast = 0.0f;
        C.RaycastUpVector = normal;
        C.LastYPoint = y;
        C.RaycastYPoint = point.y;
      } else {
        C.TimeSinceLastValidRaycast += DeltaTime;
        if (C.IsOnRoad) rot = WithUp(rot, C.RaycastUpVector);
        y = lk::Lerp(C.LastYPoint, C.RaycastYPoint, DeltaTime * 10.0f);
        C.LastYPoint = y;
      }
    }
    if (C.IsOnRoad) {
      if (NeverRaycast && ForceRaycast) rot = WithUp(rot, Vector3::Up());
      float turn = lk::DeltaAngle(YawOf(rot), newYaw);
      rot = (rot * Quaternion::AngleAxis(turn, Vector3::Up())).Normalized();
      t.SetRotation(rot);
    }
    if (band == 0) {
      float spin = DeltaTime * 360.0f * CurVehicleLaneData.VehicleSpeed;
      for (auto& w : C.Wheels)
        if (w) w->transform.SetLocalRotation(w->transform.LocalRotation() * Quaternion::AngleAxis(spin, Vector3::Right()));
    }
  }
  C.LastTargetPosition = {WantedVehiclePosition.x, y, WantedVehiclePosition.z};
}

// -- what the report shows --

void TrafficLaneManager::SampleStats() {
  ++stats_.samples;
  for (auto& road : ActiveMapTrafficData->RoadData) {
    if (occupancy_[static_cast<std::size_t>(&road - ActiveMapTrafficData->RoadData.data())].cars == 0) continue;
    for (auto& lane : road.Lanes) {
      const auto& es = lane.ActiveAIVehicles;
      if (es.empty()) continue;
      if (road.IntersectionID >= 0)
        for (int other : lane.ConflictingLanes)
          if (other > static_cast<int>(&lane - road.Lanes.data()) && !road.Lanes[static_cast<std::size_t>(other)].ActiveAIVehicles.empty())
            ++stats_.intersectionConflicts;
      const float length = lane.Bezier.CachedLength;
      for (std::size_t i = 0; i < es.size(); ++i) {
        const AIVehicleLaneData& e = es[i];
        const VehicleTrafficData& c = CarObjects[static_cast<std::size_t>(e.VehicleID)];
        if (e.CalculationMode > 2 || !c.IsOnRoad) continue;
        Vector3 p = c.LastTargetPosition;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) ||
            (c.VehicleObj && std::fabs(p.y - lane.Bezier.GetPosition(e.VehicleProgress, true).y) > 1.0f &&
             c.LastTargetPosition != Vector3{}))
          ++stats_.belowRoad;
        // Consecutive on-lane cars of the lane (entries are in the order they entered).
        if (i + 1 < es.size()) {
          const AIVehicleLaneData& n = es[i + 1];
          const VehicleTrafficData& cn = CarObjects[static_cast<std::size_t>(n.VehicleID)];
          if (n.CalculationMode <= 2 && cn.IsOnRoad)
            stats_.minGap = std::min(stats_.minGap, std::fabs(e.VehicleProgress - n.VehicleProgress) * length);
        }
      }
    }
  }
}
