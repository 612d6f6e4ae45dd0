#include "traffic/TrafficLaneManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/Log.h"
#include "engine/physics/Collider.h"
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
/// Upright, facing the horizontal heading of `q`.
Quaternion Upright(Quaternion q) { return Quaternion::Euler(0.0f, YawOf(q), 0.0f); }

// A car's footprint seen from above: centre, unit forward and right, half length and half width.
struct Footprint {
  Vector3 c, f, r;
  float hl, hw;
};
Footprint FootprintAt(Vector3 at, Quaternion q, float halfLength, float halfWidth) {
  const float yaw = YawOf(q) * lk::kDeg2Rad;
  const Vector3 f{std::sin(yaw), 0.0f, std::cos(yaw)};
  return {{at.x, 0.0f, at.z}, f, {f.z, 0.0f, -f.x}, halfLength, halfWidth};
}
// Whether two footprints come closer than `margin` (separating axes of two rectangles).
bool Overlap(const Footprint& a, const Footprint& b, float margin) {
  const Vector3 d = b.c - a.c;
  for (const Vector3& n : {a.f, a.r, b.f, b.r}) {
    const float ra = a.hl * std::fabs(Vector3::Dot(a.f, n)) + a.hw * std::fabs(Vector3::Dot(a.r, n));
    const float rb = b.hl * std::fabs(Vector3::Dot(b.f, n)) + b.hw * std::fabs(Vector3::Dot(b.r, n));
    if (std::fabs(Vector3::Dot(d, n)) > ra + rb + margin) return false;
  }
  return true;
}
// Room kept around a car put on a lane: to other cars, and to a monitored object (the bike). [m]
constexpr float kPlaceMargin = 0.5f;
constexpr float kMonitoredReach = 1.5f;
}  // namespace

void TrafficLaneManager::OnCreate() {
  // A manager created while Instance is already set does not take its place.
  if (!Instance) Instance = this;
  // CachedGraphicsTier keeps the desktop's tier (1) unless the scene sets one.
  SparkPool.clear();
  // The pool holds five effects, or none without a HitParticle; ActivateSparkAt wraps its index at
  // the same five.
  if (HitParticle)
    for (int i = 0; i < 5; ++i) SparkPool.emplace_back(GetRuntime().Instantiate(*HitParticle, {}, Quaternion::Identity()));
  // Driver components hold raw pointers to these records, so a growing vector forces
  // RebindHandlers. Room for 64 puts that off until the 65th car.
  CarObjects.reserve(64);
}

void TrafficLaneManager::OnDestroy() {
  Earlier.maxCarSpeed = std::max(Earlier.maxCarSpeed, stats_.maxCarSpeed);
  Earlier.longestStandstill = std::max(Earlier.longestStandstill, stats_.longestStandstill);
  Earlier.offLaneLongest = std::max(Earlier.offLaneLongest, stats_.offLaneLongest);
}

// -- map, monitored objects, closures --

void TrafficLaneManager::SetActiveMap(int MapID) {
  // Selects the map and rebuilds what is derived from it. An id out of range leaves the map
  // pointer null, which the steps, the spawning and the closures test before they do anything.
  CachedActiveMap = MapID;
  ActiveMapTrafficData = MapID >= 0 && MapID < static_cast<int>(TrafficData.size()) ? &TrafficData[static_cast<std::size_t>(MapID)] : nullptr;
  if (!ActiveMapTrafficData) {
    GetLog().Error("TrafficLaneManager: there is no traffic map " + std::to_string(MapID) + "; traffic stays idle");
    return;
  }
  // laneBase_ gives a road the index of its first lane in the flat per-lane arrays. Roads with 2,
  // 3 and 1 lanes get 0, 2 and 5, and total ends at 6; lane 1 of the second road is then slot 3.
  laneBase_.clear();
  int total = 0;
  for (auto& road : ActiveMapTrafficData->RoadData) {
    laneBase_.push_back(total);
    total += static_cast<int>(road.Lanes.size());
  }
  // Ground samples belong to the old map's lanes, so they are dropped here. Both arrays need their
  // new size before RebuildOccupancy, which writes into laneCars_.
  groundCache_.assign(static_cast<std::size_t>(total), {});
  laneCars_.assign(static_cast<std::size_t>(total), 0);

  RebuildOccupancy();
  ResetAllClosedRoads();
}

// Recounts the cars per lane and per road from the entries themselves, for the moments when the
// running counts of AppendEntry and RemoveEntry cannot be carried on: a new map and a finished
// despawn.
void TrafficLaneManager::RebuildOccupancy() {
  occupancy_.assign(ActiveMapTrafficData ? ActiveMapTrafficData->RoadData.size() : 0, {});
  if (!ActiveMapTrafficData) return;
  for (std::size_t r = 0; r < occupancy_.size(); ++r)
    for (std::size_t l = 0; l < ActiveMapTrafficData->RoadData[r].Lanes.size(); ++l) {
      const TrafficLaneData& lane = ActiveMapTrafficData->RoadData[r].Lanes[l];
      int n = static_cast<int>(lane.ActiveAIVehicles.size());
      laneCars_[static_cast<std::size_t>(laneBase_[r]) + l] = n;
      // onWaitLanes counts cars on WaitForClearIntersection lanes, onWaitingLanes those on lanes
      // without DontWaitForThisLane. Two cars on a lane with neither flag add 2 to cars and to
      // onWaitingLanes and nothing to onWaitLanes.
      occupancy_[r].cars += n;
      if (lane.WaitForClearIntersection) occupancy_[r].onWaitLanes += n;
      if (!lane.DontWaitForThisLane) occupancy_[r].onWaitingLanes += n;
    }
}

void TrafficLaneManager::ResetAllClosedRoads() {
  if (!ActiveMapTrafficData) return;
  for (auto& r : ActiveMapTrafficData->RoadData) r.RoadClosed = false;
}

// A closure is tested only when a car wants to join a lane, so cars already on the road drive on
// and leave it. RoadID must be an index of the active map; it is not checked.
void TrafficLaneManager::CloseRoad(int RoadID) {
  if (ActiveMapTrafficData) ActiveMapTrafficData->RoadData[static_cast<std::size_t>(RoadID)].RoadClosed = true;
}

// Closes the connector roads of one intersection. Ordinary roads carry -1, so passing -1 would
// close all of those instead.
void TrafficLaneManager::CloseIntersection(int IntersectionID) {
  if (!ActiveMapTrafficData) return;
  for (auto& r : ActiveMapTrafficData->RoadData)
    if (r.IntersectionID == IntersectionID) r.RoadClosed = true;
}

// The count is kept by hand next to the list and gates both steps, so the two must change
// together. The refresh makes the object count in queries made before the next step.
void TrafficLaneManager::AddMonitoredTransform(lk::SceneObject& InTransform) {
  TrafficMonitoredTransforms.emplace_back(InTransform);
  ++CachedTrafficMonitoredTransformCount;
  RefreshMonitored();
}

// Drops all handles to the object, also when it was added more than once, and lowers the count by
// the number really erased.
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

// Needs an active map and a joint that names an existing road and lane; neither is checked here.
TrafficLaneData& TrafficLaneManager::GetLane(const JointLaneData& LaneData) {
  return ActiveMapTrafficData->RoadData[static_cast<std::size_t>(LaneData.RoadID)].Lanes[static_cast<std::size_t>(LaneData.LaneID)];
}

// Uses the pool in turn, so the sixth spark takes over the first effect even if that one is still
// playing.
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
// A free car's lane speed one step on, toward its top speed: quickly up to 1, gently up to the
// top, and back down when above it.
float TowardTopSpeed(float speed, float top, float dt) {
  if (speed < std::min(top, 1.0f)) return speed + dt;
  if (speed < top) return std::min(top, speed + 0.5f * dt);
  if (speed > top && (top < 1.0f || speed > top + 0.05f)) return std::max(top, speed - 0.8f * dt);
  return speed;
}
// Compared as bytes (the page's standard library has no std::bit_cast).
bool SameBits(Vector3 a, Vector3 b) {
  static_assert(sizeof(Vector3) == 3 * sizeof(float));
  return std::memcmp(&a, &b, sizeof(Vector3)) == 0;
}
}  // namespace

void TrafficLaneManager::RefreshMonitored() {
  // Most frames nobody watched has moved far enough to matter to the grid, and many have not
  // moved at all: the same positions as last time keep the grid as it is.
  std::size_t same = 0;
  bool unchanged = true;
  for (const auto& m : TrafficMonitoredTransforms)
    if (m) {
      const Vector3 p = m->transform.Position();
      unchanged = unchanged && same < monitoredPos_.size() && SameBits(monitoredPos_[same], p);
      ++same;
    }
  if (unchanged && same == monitoredPos_.size() && gridFresh_) return;
  monitoredPos_.clear();
  for (const auto& m : TrafficMonitoredTransforms)
    if (m) monitoredPos_.push_back(m->transform.Position());
  gridFresh_ = true;
  monitoredGrid_ = monitoredPos_.size() > static_cast<std::size_t>(kGridAbove);
  if (!monitoredGrid_) return;
  monitoredCells_.clear();
  for (std::size_t i = 0; i < monitoredPos_.size(); ++i)
    monitoredCells_.emplace_back(CellKey(CellOf(monitoredPos_[i].x), CellOf(monitoredPos_[i].z)), static_cast<std::int32_t>(i));
  std::sort(monitoredCells_.begin(), monitoredCells_.end());
  // A dense table when the box of occupied cells is not much larger than their number: a lookup
  // is then an index, not a search.
  int x0 = INT32_MAX, x1 = INT32_MIN, z0 = INT32_MAX, z1 = INT32_MIN;
  for (const Vector3& m : monitoredPos_) {
    x0 = std::min(x0, CellOf(m.x)), x1 = std::max(x1, CellOf(m.x));
    z0 = std::min(z0, CellOf(m.z)), z1 = std::max(z1, CellOf(m.z));
  }
  const std::int64_t cells = (static_cast<std::int64_t>(x1) - x0 + 1) * (static_cast<std::int64_t>(z1) - z0 + 1);
  monitoredDense_ = cells <= 4 * static_cast<std::int64_t>(monitoredPos_.size()) + 64;
  if (!monitoredDense_) return;
  denseX0_ = x0, denseZ0_ = z0, denseW_ = x1 - x0 + 1, denseH_ = z1 - z0 + 1;
  cellStart_.assign(static_cast<std::size_t>(cells) + 1, 0);
  auto cellIndex = [&](Vector3 m) {
    return static_cast<std::size_t>((CellOf(m.z) - denseZ0_) * denseW_ + (CellOf(m.x) - denseX0_));
  };
  for (const Vector3& m : monitoredPos_) ++cellStart_[cellIndex(m) + 1];
  for (std::size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
  cellItems_.assign(monitoredPos_.size(), 0);
  std::vector<std::int32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
  for (std::size_t i = 0; i < monitoredPos_.size(); ++i)
    cellItems_[static_cast<std::size_t>(fill[cellIndex(monitoredPos_[i])]++)] = static_cast<std::int32_t>(i);
}

template <class F>
bool TrafficLaneManager::AnyMonitoredNear(Vector3 p, float radius, F&& f) const {
  if (!monitoredGrid_) {
    for (const Vector3& m : monitoredPos_)
      if (f(m)) return true;
    return false;
  }
  const int x0 = CellOf(p.x - radius), x1 = CellOf(p.x + radius), z0 = CellOf(p.z - radius), z1 = CellOf(p.z + radius);
  if (monitoredDense_) {
    const int cx0 = std::max(x0, denseX0_), cx1 = std::min(x1, denseX0_ + denseW_ - 1);
    const int cz0 = std::max(z0, denseZ0_), cz1 = std::min(z1, denseZ0_ + denseH_ - 1);
    for (int cz = cz0; cz <= cz1; ++cz)
      for (int cx = cx0; cx <= cx1; ++cx) {
        const std::size_t c = static_cast<std::size_t>((cz - denseZ0_) * denseW_ + (cx - denseX0_));
        for (std::int32_t k = cellStart_[c]; k < cellStart_[c + 1]; ++k)
          if (f(monitoredPos_[static_cast<std::size_t>(cellItems_[static_cast<std::size_t>(k)])])) return true;
      }
    return false;
  }
  for (int cx = x0; cx <= x1; ++cx)
    for (int cz = z0; cz <= z1; ++cz) {
      const std::int64_t key = CellKey(cx, cz);
      auto it = std::lower_bound(monitoredCells_.begin(), monitoredCells_.end(), std::pair<std::int64_t, std::int32_t>{key, INT32_MIN});
      for (; it != monitoredCells_.end() && it->first == key; ++it)
        if (f(monitoredPos_[static_cast<std::size_t>(it->second)])) return true;
    }
  return false;
}

// Squared distance to the nearest monitored object, or the largest float when none was visited.
// The grid may pass over objects beyond 200 m, which does no harm: from 40000 on, the band is 3
// whatever the exact value.
float TrafficLaneManager::NearestMonitoredSqr(Vector3 p) const {
  float d2 = std::numeric_limits<float>::max();
  AnyMonitoredNear(p, kMonitoredCell, [&](Vector3 m) {
    d2 = std::min(d2, (m - p).SqrMagnitude());
    // Returning false keeps the search going, since the minimum needs all candidates.
    return false;
  });
  return d2;
}

// -- lane entries --

std::int32_t* TrafficLaneManager::LaneCarsOf(const TrafficRoadData& road) {
  // The road's index comes from its address, so the argument must be an element of the active
  // map's RoadData and not a copy.
  std::ptrdiff_t r = &road - ActiveMapTrafficData->RoadData.data();
  return laneCars_.data() + laneBase_[static_cast<std::size_t>(r)];
}

std::size_t TrafficLaneManager::GlobalLane(const TrafficLaneData& lane) const {
  const TrafficRoadData& road = ActiveMapTrafficData->RoadData[static_cast<std::size_t>(lane.RoadID)];
  return static_cast<std::size_t>(laneBase_[static_cast<std::size_t>(lane.RoadID)]) + static_cast<std::size_t>(&lane - road.Lanes.data());
}

void TrafficLaneManager::AppendEntry(TrafficLaneData& lane, const AIVehicleLaneData& entry) {
  lane.ActiveAIVehicles.push_back(entry);
  if (static_cast<std::size_t>(entry.VehicleID) >= watch_.size()) watch_.resize(static_cast<std::size_t>(entry.VehicleID) + 1);
  watch_[static_cast<std::size_t>(entry.VehicleID)].lane = &lane;
  ++lane.TotalActiveAIVehicles;
  ++laneCars_[GlobalLane(lane)];
  RoadOccupancy& o = occupancy_[static_cast<std::size_t>(lane.RoadID)];
  ++o.cars;
  if (lane.WaitForClearIntersection) ++o.onWaitLanes;
  if (!lane.DontWaitForThisLane) ++o.onWaitingLanes;
}

void TrafficLaneManager::RemoveEntry(TrafficLaneData& lane, std::size_t index) {
  lane.ActiveAIVehicles.erase(lane.ActiveAIVehicles.begin() + static_cast<std::ptrdiff_t>(index));
  --lane.TotalActiveAIVehicles;
  --laneCars_[GlobalLane(lane)];
  RoadOccupancy& o = occupancy_[static_cast<std::size_t>(lane.RoadID)];
  --o.cars;
  if (lane.WaitForClearIntersection) --o.onWaitLanes;
  if (!lane.DontWaitForThisLane) --o.onWaitingLanes;
}

// -- spawning --

lk::SceneObject& TrafficLaneManager::CreateCarObject(Vector3 at, Quaternion rotation) {
  // Picks a template at random. An empty slot in the list falls through to the bare object below,
  // just as an empty list does.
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

// Points the drivers at their records again after CarObjects has moved in memory; without it they
// would keep using freed storage.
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
  onRoad_.push_back(1);
  handed_.push_back(0);
  bodyAt_.push_back(reinterpret_cast<std::uintptr_t>(&car.transform));
  VehicleTrafficData& record = CarObjects.back();
  record.Speed = entry.VehicleSpeed;
  // The footprint the placing test uses: the car's largest box seen from above.
  CarWatch& w = watch_[static_cast<std::size_t>(id)];
  float area = 0.0f;
  for (const lk::BoxCollider* box : car.GetComponentsInChildren<lk::BoxCollider>(true))
    if (box->size.x * box->size.z > area) {
      area = box->size.x * box->size.z;
      w.halfWidth = box->size.x * 0.5f;
      w.halfLength = box->size.z * 0.5f;
    }
  if (lk::RigidBody* body = record.VehicleRigidbody.Get()) {
    body->SetDetectCollisions(false);
    body->SetMass(body->Mass() * AveragePlayerMass / 6000.0f);
  }
  if (AICarHandler* h = record.CarHandler.Get())
    h->Setup(record.VehicleRigidbody.Get(), &record, refs ? refs->HazardLightsOff.Get() : nullptr,
             refs ? refs->HazardLightsOn.Get() : nullptr);
  // The band at the spawn point (the entry is the lane's last one). The car stands at its lane's
  // start, its entry further on: the first pose there is a jump, however short.
  UpdateAICalculationMode(lane.ActiveAIVehicles.back(), lane, at);
  watch_[static_cast<std::size_t>(id)].jumpNext = true;
  return id;
}

// Tries one random place and gives up if it does not suit, so false is an ordinary result and the
// caller may simply try again. A negative road or lane means a random one; other values are used
// as indices without a check.
bool TrafficLaneManager::SpawnRandomTrafficVehicle(int ForceRoad, int ForceLane) {
  if (!ActiveMapTrafficData || ActiveMapTrafficData->RoadCount <= 0 || despawning_) return false;
  lk::Random& random = GetRuntime().GetRandom();
  if (ForceRoad < 0) ForceRoad = random.Range(0, ActiveMapTrafficData->RoadCount);
  TrafficRoadData& road = ActiveMapTrafficData->RoadData[static_cast<std::size_t>(ForceRoad)];
  if (road.IntersectionID >= 0 || road.LaneCount <= 0) return false;
  if (ForceLane < 0) ForceLane = random.Range(0, road.LaneCount);
  TrafficLaneData& lane = road.Lanes[static_cast<std::size_t>(ForceLane)];
  // Spawning can happen between steps, and both tests below read the copied positions.
  RefreshMonitored();
  float p = random.Value();
  // The wanted spacing as a share of the lane. The test starts one gap before p and is two gaps
  // long: with spacing 10 on a 100 m lane and p = 0.5, g is 0.1 and the stretch from 0.4 to 0.6
  // must be free.
  float g = DistanceBetweenVehicles / lane.Bezier.GetLength(10, false);
  if (IsVehicleInProgress(lane, p - g, 0, 2) != BlockageType::None) return false;
  Vector3 s = lane.Bezier.GetPoint(0);
  // No car appears while a monitored object is within 100 m of the lane's start, where the car
  // object is created.
  for (const Vector3& m : monitoredPos_)
    if ((m - s).SqrMagnitude() < 100.0f * 100.0f) return false;
  AddVehicle(lane, AIVehicleLaneData(0, p, 1.0f, 4), s, lane.Bezier.GetDirection(0.0f));
  return true;
}

// Places a car exactly where asked, with no test for spacing or for monitored objects. It returns
// the vehicle id, or -1 without an active map.
int TrafficLaneManager::SpawnVehicleAt(int RoadID, int LaneID, float Progress, float Speed) {
  if (!ActiveMapTrafficData) return -1;
  TrafficLaneData& lane = ActiveMapTrafficData->RoadData[static_cast<std::size_t>(RoadID)].Lanes[static_cast<std::size_t>(LaneID)];
  // Called for its side effect: the length is measured once and cached in the curve.
  lane.Bezier.GetLength(10, false);
  RefreshMonitored();
  Vector3 at = lane.Bezier.GetPosition(Progress, true);
  return AddVehicle(lane, AIVehicleLaneData(0, Progress, Speed, 4), at, lane.Bezier.GetDirection(Progress));
}

// -- despawn --

void TrafficLaneManager::DespawnAllTraffic() {
  // Does nothing while a despawn is running, so two sequences never clear the same records.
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
  onRoad_.clear();
  handed_.clear();
  handedOver_.clear();
  bodyAt_.clear();
  watch_.clear();
  offLaneIds_.clear();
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
  ClearHandedOver();
  int near = CalcMode0Count + CalcMode1Count + CalcMode2Count;
  MaxRaycastsPerFrame = static_cast<int>(std::ceil(static_cast<float>(near) / 5.0f * (CachedGraphicsTier == 0 ? 1.75f : 2.0f)));
  if (UpdateMovementOn == UpdateModes::Update || UpdateCalculationsOn == UpdateModes::Update) {
    auto& roads = ActiveMapTrafficData->RoadData;
    for (std::size_t r = 0; r < roads.size(); ++r) {
      if (occupancy_[r].cars == 0) continue;
      Prefetch(r);
      roadHadNear_ = true;
      if (UpdateCalculationsOn == UpdateModes::Update) UpdateAIMovement(roads[r], dt);
      if (UpdateMovementOn == UpdateModes::Update && roadHadNear_) PosePass(roads[r]);
    }
  }
  if (CollectStats) SampleStats(dt);
}

void TrafficLaneManager::PrefetchCar(int id) {
  // A near car's step reads its whole record (the handles to its body, driver and wheels lie past
  // the first line) and both lines of its watch entry.
  const auto i = static_cast<std::size_t>(id);
  if (i >= CarObjects.size() || i >= watch_.size()) return;
  const char* record = reinterpret_cast<const char*>(&CarObjects[i]);
  const char* watch = reinterpret_cast<const char*>(&watch_[i]);
  for (std::size_t at = 0; at < sizeof(VehicleTrafficData); at += 64) __builtin_prefetch(record + at);
  __builtin_prefetch(record + sizeof(VehicleTrafficData) - 1);
  __builtin_prefetch(watch);
  __builtin_prefetch(watch + 64);
}

void TrafficLaneManager::Prefetch(std::size_t r) {
  // The step's memory is asked for a few roads ahead of it, in stages, each reading only what an
  // earlier stage brought in: four roads ahead the occupied lanes, three ahead their entries, two
  // ahead the near cars' records and watch lines, one ahead their bodies (the object a pose is
  // written to), their ground samples and, for a car near its lane's end, the lanes it may go on
  // to. A far car costs little work and a near car's reads are spread over the heap: without this
  // most of the step would be waiting on memory.
  auto& roads = ActiveMapTrafficData->RoadData;
  auto lanesOf = [&](std::size_t road, auto&& f) {
    if (road >= roads.size() || occupancy_[road].cars == 0) return;
    const std::int32_t* cars = laneCars_.data() + laneBase_[road];
    TrafficRoadData& rd = roads[road];
    for (int l = 0; l < rd.LaneCount; ++l)
      if (cars[l]) f(rd.Lanes[static_cast<std::size_t>(l)], static_cast<std::size_t>(laneBase_[road] + l));
  };
  auto nearOf = [&](const TrafficLaneData& lane, auto&& f) {
    for (const AIVehicleLaneData& e : lane.ActiveAIVehicles)
      if (e.CalculationMode <= 2 && static_cast<std::size_t>(e.VehicleID) < CarObjects.size() &&
          static_cast<std::size_t>(e.VehicleID) < watch_.size() && static_cast<std::size_t>(e.VehicleID) < bodyAt_.size())
        f(e);
  };
  lanesOf(r + 4, [](const TrafficLaneData& lane, std::size_t) { __builtin_prefetch(&lane); });
  lanesOf(r + 3, [](const TrafficLaneData& lane, std::size_t) { __builtin_prefetch(lane.ActiveAIVehicles.data()); });
  lanesOf(r + 2, [&](const TrafficLaneData& lane, std::size_t) { nearOf(lane, [&](const AIVehicleLaneData& e) { PrefetchCar(e.VehicleID); }); });
  lanesOf(r + 1, [&](const TrafficLaneData& lane, std::size_t g) {
    const std::vector<GroundSample>& samples = groundCache_[g];
    const float length = lane.Bezier.CachedLength;
    const float gap = length > 0.0f ? DistanceBetweenVehicles / length : 1.0f;
    nearOf(lane, [&](const AIVehicleLaneData& e) {
      const auto id = static_cast<std::size_t>(e.VehicleID);
      __builtin_prefetch(reinterpret_cast<const void*>(bodyAt_[id]));
      __builtin_prefetch(reinterpret_cast<const void*>(bodyAt_[id] + 64));
      if (!samples.empty() && length > 0.0f) {
        const auto k = static_cast<std::size_t>(lk::Clamp(e.VehicleProgress, 0.0f, 1.0f) * length / kGroundSampleSpacing);
        __builtin_prefetch(&samples[std::min(k, samples.size() - 1)]);
      }
      if (e.VehicleProgress + gap >= 1.0f)
        for (const JointLaneData& j : lane.JointLanes) {
          const TrafficLaneData& next = GetLane(j);
          __builtin_prefetch(&next);
          __builtin_prefetch(next.ActiveAIVehicles.data());
        }
    });
  });
}

void TrafficLaneManager::ClearHandedOver() {
  for (std::int32_t id : handedOver_)
    if (static_cast<std::size_t>(id) < handed_.size()) handed_[static_cast<std::size_t>(id)] = 0;
  handedOver_.clear();
}

void TrafficLaneManager::RunFixedStep(float dt) {
  if (TotalAIVehicles_ <= 0 || CachedTrafficMonitoredTransformCount <= 0 || !ActiveMapTrafficData) return;
  RefreshMonitored();
  ClearHandedOver();
  std::erase_if(offLaneIds_, [&](std::int32_t id) {
    const bool back = static_cast<std::size_t>(id) >= CarObjects.size() || CarObjects[static_cast<std::size_t>(id)].IsOnRoad;
    if (back && static_cast<std::size_t>(id) < watch_.size()) watch_[static_cast<std::size_t>(id)].listed = false;
    return back;
  });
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
      if (c.IsOnRoad) PutAtTarget(c);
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
      if (const lk::RigidBody* body = c.VehicleRigidbody.Get(); body && CollectStats) {
        // What the last step did to the body, whether the world or the lane moved it (a trace reads
        // the same velocity).
        stats_.maxCarSpeed = std::max(stats_.maxCarSpeed, body->Velocity().Magnitude());
      }
      AICarHandler* h = c.CarHandler.Get();
      if (!c.IsOnRoad && h) h->TrafficAIFixedUpdate();
      if (UpdateMovementOn == UpdateModes::FixedUpdate && !(h && h->IsDestroyed) && c.IsOnRoad) PutAtTarget(c);
    }
  }
}

// -- blockage --

TrafficLaneManager::BlockageType TrafficLaneManager::GetTrafficBlockState(const TrafficLaneData& SelectedLane, float MinProgress,
                                                                          float MaxProgress) const {
  // The bounds are exclusive, so a car that asks from its own progress does not find itself. The
  // first match in entry order decides, which need not be the nearest car.
  for (const auto& e : SelectedLane.ActiveAIVehicles) {
    if (!(MinProgress < e.VehicleProgress && e.VehicleProgress < MaxProgress)) continue;
    if (!StopForOffRoadCars && !CarObjects[static_cast<std::size_t>(e.VehicleID)].IsOnRoad) continue;
    // A car held up by a monitored object passes Player on to whoever asks. In this way the reason
    // travels back through a queue, one car per test, and cars that cannot see the object
    // themselves still sound their horns.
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
    // The corridor lies within reach of its start: what is farther is not in it.
    if (AnyMonitoredNear(a, reach, [&](Vector3 p) {
          const float dx = p.x - a.x, dz = p.z - a.z;
          return dx * dx + dz * dz <= reach * reach && IsInCorridor(SelectedLane, MinProgress, maxProgress, p);
        }))
      return BlockageType::Player;
  }
  return BlockageType::None;
}

// Tells whether P lies on the stretch of lane between two progress values, up to LaneWidth to
// either side. Heights are dropped, so only the place on the ground plane counts.
bool TrafficLaneManager::IsInCorridor(const TrafficLaneData& Lane, float MinProgress, float MaxProgress, Vector3 P) const {
  auto flat = [](Vector3 v) { return Vector3{v.x, 0.0f, v.z}; };
  Vector3 p = flat(P);
  Vector3 a = flat(Lane.Bezier.GetPosition(MinProgress, true)), b = flat(Lane.Bezier.GetPosition(MaxProgress, true));
  Quaternion qa = Lane.Bezier.GetDirection(MinProgress), qb = Lane.Bezier.GetDirection(MaxProgress);
  Vector3 fa = flat(qa * Vector3::Forward()), ra = flat(qa * Vector3::Right());
  Vector3 fb = flat(qb * Vector3::Forward()), rb = flat(qb * Vector3::Right());
  // Behind the start or past the end is out. Each end uses its own heading, so the limits follow a
  // bend.
  if (Vector3::Dot((p - a).Normalized(), fa) < 0.0f) return false;
  if (Vector3::Dot((p - b).Normalized(), fb) > 0.0f) return false;
  auto between = [&](Vector3 x, Vector3 r) {
    return Vector3::Dot(p - (x - r * LaneWidth), r) >= 0.0f && Vector3::Dot(p - (x + r * LaneWidth), r) <= 0.0f;
  };
  // Being close to one of the two axes is enough: in a bend, a point near the exit can be far to
  // the side of the entry's axis.
  return between(a, ra) || between(b, rb);
}

bool TrafficLaneManager::CanJoinLane(TrafficLaneData& NewLane, const AIVehicleLaneData& CurVehicleLaneData, float, bool) {
  const TrafficRoadData& road = ActiveMapTrafficData->RoadData[static_cast<std::size_t>(NewLane.RoadID)];
  if (road.RoadClosed) return false;
  if (road.IntersectionID < 0) return IsVehicleInProgress(NewLane, 0.0f, 0, 1.0f) == BlockageType::None && StartIsClear(NewLane);
  RoadOccupancy& o = occupancy_[static_cast<std::size_t>(NewLane.RoadID)];
  const int id = CurVehicleLaneData.VehicleID;
  if (id >= 0 && static_cast<std::size_t>(id) < watch_.size() && !NewLane.DontWaitForThisLane) {
    const CarWatch& me = watch_[static_cast<std::size_t>(id)];
    // A claim holds while its car still waits where it claimed from.
    const bool claimed = o.claim >= 0 && static_cast<std::size_t>(o.claim) < watch_.size() &&
                         watch_[static_cast<std::size_t>(o.claim)].waitingAtEnd > 0.0f &&
                         watch_[static_cast<std::size_t>(o.claim)].lane == o.claimFrom;
    if (claimed && o.claim != id) return false;
    if (!claimed && me.waitingAtEnd >= kClaimAfter) {
      o.claim = id;
      o.claimFrom = me.lane;
    }
  }
  if (NewLane.WaitForClearIntersection) {
    // Every other lane not marked DontWaitForThisLane must be empty (this one is such a lane too).
    if (o.onWaitingLanes - NewLane.TotalActiveAIVehicles > 0) return false;
  } else if (!NewLane.DontWaitForThisLane && o.onWaitLanes > 0) {
    return false;
  }
  return StartIsClear(NewLane);
}

bool TrafficLaneManager::StartIsClear(TrafficLaneData& Lane) const {
  // From below its start: a car that joined and waits at progress 0 counts too. Cars far from the
  // player do not look past their lane's end, so this is all that keeps them from joining a lane
  // on top of the car that stands at its start.
  return GetTrafficBlockState(Lane, -1.0f, DistanceBetweenVehicles / Lane.Bezier.GetLength(10, false)) == BlockageType::None;
}

// -- the movement step --

void TrafficLaneManager::UpdateAIMovement(TrafficRoadData& CurRoad, float DeltaTime) {
  lk::Random& random = GetRuntime().GetRandom();
  const std::int32_t* laneCars = LaneCarsOf(CurRoad);
  bool anyNear = false;
  for (int l = 0; l < CurRoad.LaneCount; ++l) {
    if (laneCars[l] == 0) continue;
    TrafficLaneData& L = CurRoad.Lanes[static_cast<std::size_t>(l)];
    // The records of this lane's near cars are far apart in memory: ask for them all at once.
    // (Far cars' records are not touched at all: what their step needs is in the entry and the
    // side tables.)
    for (const auto& e : L.ActiveAIVehicles)
      if (e.CalculationMode <= 2) PrefetchCar(e.VehicleID);
    const float length = L.Bezier.GetLength(10, false);
    const float progressPerSpeed = DeltaTime * kLaneUnitsPerSecond / length;
    const float gap = DistanceBetweenVehicles / length;  // the blockage window, as IsVehicleInProgress makes it
    // A car at its lane's end goes on to a following lane where it may (true: its entry has left
    // this lane), or waits; then its timers run down.
    auto endOfStep = [&](AIVehicleLaneData* e, int i, int band) {
      if (e->VehicleProgress >= 1.0f) {
        if (L.JointLaneCount == 0) {
          e->VehicleSpeed = 0.0f;
          e->TimeUntilNextProgressCheck = 10.0f;
        } else {
          bool all = static_cast<std::size_t>(e->VehicleID) >= HoldAtLaneEnd.size() || !HoldAtLaneEnd[static_cast<std::size_t>(e->VehicleID)];
          if (all)
          for (auto& j : L.JointLanes)
            if (!CanJoinLane(GetLane(j), *e, DistanceBetweenVehicles / GetLane(j).Bezier.GetLength(10, false), true)) {
              all = false;
              break;
            }
          if (all) {
            watch_[static_cast<std::size_t>(e->VehicleID)].waitingAtEnd = 0.0f;
            const JointLaneData& pick = L.JointLanes[static_cast<std::size_t>(random.Range(0, L.JointLaneCount))];
            AIVehicleLaneData moved(e->VehicleID, 0.0f, e->VehicleSpeed, band);
            anyNear |= band <= 2;
            TrafficLaneData& next = GetLane(pick);
            // Remove first: the entry pointer dies with the append when a lane joins itself.
            RemoveEntry(L, static_cast<std::size_t>(i));
            AppendEntry(next, moved);
            handed_[static_cast<std::size_t>(moved.VehicleID)] = 1;
            handedOver_.push_back(moved.VehicleID);
            ++stats_.laneChanges;
            return true;
          }
          e->VehicleSpeed = 0.0f;
          watch_[static_cast<std::size_t>(e->VehicleID)].waitingAtEnd += DeltaTime;
          if (band == 3) e->TimeUntilNextProgressCheck = 1.0f;
          else if (band == 2) e->TimeUntilNextProgressCheck = 0.5f;
        }
      }
      e->TimeUntilNextProgressCheck -= DeltaTime;
      e->TimeUntilNextDistanceCheck -= DeltaTime;
      e->TimeUntilHornCanBeUsedAgain -= DeltaTime;
      return false;
    };
    for (int i = static_cast<int>(L.ActiveAIVehicles.size()) - 1; i >= 0; --i) {
      AIVehicleLaneData* e = &L.ActiveAIVehicles[static_cast<std::size_t>(i)];
      if (handed_[static_cast<std::size_t>(e->VehicleID)]) continue;
      VehicleTrafficData& C = CarObjects[static_cast<std::size_t>(e->VehicleID)];
      anyNear |= e->CalculationMode <= 2;
      if (e->CalculationMode == 3 && e->TimeUntilNextDistanceCheck > 0.0f && onRoad_[static_cast<std::size_t>(e->VehicleID)]) {
        // A far car on its lane with no band check due: the steps below that apply to it, and no
        // more (no record, no curve point, no pose), on copies of its entry's fields.
        float progress = e->VehicleProgress, speed = e->VehicleSpeed, untilCheck = e->TimeUntilNextProgressCheck;
        if (untilCheck <= 0.0f) {
          const BlockageType b = GetTrafficBlockState(L, progress, progress + gap);
          if (b == BlockageType::None && progress < 1.0f) {
            speed = TowardTopSpeed(speed, TopSpeedOf(e->VehicleID), DeltaTime);
          } else {
            if (b == BlockageType::Player) ++stats_.blockedByPlayer;
            else if (b == BlockageType::AI) ++stats_.blockedByAI;
            if (progress < 1.0f) speed = 0.0f;
            else if (speed <= 0.0f) untilCheck = 1.5f;
          }
          e->LastBlockageReason = b;
        }
        if (speed > 0.0f && progress < 1.0f) {
          const float before = progress;
          progress = lk::Toward(progress, 1.0f, speed * progressPerSpeed);
          travelled_[static_cast<std::size_t>(e->VehicleID)] += (progress - before) * length;
        }
        e->VehicleProgress = progress;
        e->VehicleSpeed = speed;
        if (progress >= 1.0f) {
          e->TimeUntilNextProgressCheck = untilCheck;
          endOfStep(e, i, 3);
        } else {
          e->TimeUntilNextProgressCheck = untilCheck - DeltaTime;
          e->TimeUntilNextDistanceCheck -= DeltaTime;
          e->TimeUntilHornCanBeUsedAgain -= DeltaTime;
        }
        continue;
      }
      AICarHandler* handler = nullptr;
      if (e->CalculationMode <= 2) {
        handler = C.CarHandler.Get();
        if (handler) handler->TrafficAIUpdate(DeltaTime);
      }
      const std::size_t id = static_cast<std::size_t>(e->VehicleID);
      if (!onRoad_[id]) {
        if (e->TimeUntilNextDistanceCheck > 0.0f) {
          e->TimeUntilNextDistanceCheck -= DeltaTime;
        } else {
          lk::SceneObject* obj = C.VehicleObj.Get();
          float next = UpdateAICalculationMode(*e, L, obj ? obj->transform.Position() : C.LastTargetPosition);
          if (e->CalculationMode < 3) {
            e->TimeUntilNextDistanceCheck = next;
          } else {
            // Out of everyone's sight: the car goes back onto its lane, repaired (the band change
            // has parked it).
            BackOnRails(C, true);
          }
        }
        if (!C.IsOnRoad) WatchOffLaneCar(*e, C, DeltaTime);
        if (!C.IsOnRoad && TrafficActionWhenHit != ActionWhenHit::SmartAIDynamicallyRejoin) {
          anyNear |= e->CalculationMode <= 2;
          continue;
        }
      }
      const bool onRoad = onRoad_[id] != 0;
      // The record's copy of the lane speed is kept for near cars (a far car's is brought up to
      // date when it comes near), so a far car's step never loads its record.
      if (e->CalculationMode <= 2 && C.Speed != e->VehicleSpeed) C.Speed = e->VehicleSpeed;
      int band = e->CalculationMode;
      Vector3 wanted{};
      // On the curve, also for a parked car's band check: that place is where it comes back into
      // play and where the road is looked for (the chord of a bowed street runs over its kerb).
      if (band < 3 || e->TimeUntilNextDistanceCheck <= 0.0f) wanted = L.Bezier.GetPosition(e->VehicleProgress, true);
      if (band < 3 && static_cast<std::size_t>(e->VehicleID) < PlaceOffset.size()) wanted += PlaceOffset[static_cast<std::size_t>(e->VehicleID)];
      if (onRoad && e->TimeUntilNextDistanceCheck <= 0.0f) {
        e->TimeUntilNextDistanceCheck = UpdateAICalculationMode(*e, L, wanted);
        band = e->CalculationMode;
      }
      if (e->TimeUntilNextProgressCheck <= 0.0f) {
        // Bands 2 and 3 look at their own lane only: that part of the test, without the call.
        BlockageType b = band >= 2 ? GetTrafficBlockState(L, e->VehicleProgress, e->VehicleProgress + gap)
                                   : IsVehicleInProgress(L, e->VehicleProgress, band, 1.0f);
        if (b == BlockageType::None && e->VehicleProgress < 1.0f) {
          e->VehicleSpeed = TowardTopSpeed(e->VehicleSpeed, TopSpeedOf(e->VehicleID), DeltaTime);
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
      // waits while the car is well behind it (the entries behind queue up as for any stop), but
      // only so long: a car that does not come back must not hold its lane or junction for good.
      bool waitForCar = false;
      if (!onRoad)
        if (const lk::SceneObject* carObj = C.VehicleObj.Get())
          waitForCar = lk::Vector3::Distance(carObj->transform.Position(), C.LastTargetPosition) > kRejoinWaitDistance;
      if (waitForCar) {
        CarWatch& w = watch_[static_cast<std::size_t>(e->VehicleID)];
        if (!w.released && (w.placeHeld += DeltaTime) > kPlaceHoldLimit) {
          w.released = true;
          ++stats_.placesReleased;
        }
        waitForCar = !w.released;
      }
      if (e->VehicleSpeed > 0.0f && e->VehicleProgress < 1.0f && !waitForCar) {
        float before = e->VehicleProgress;
        e->VehicleProgress = lk::Toward(e->VehicleProgress, 1.0f, e->VehicleSpeed * progressPerSpeed);
        travelled_[static_cast<std::size_t>(e->VehicleID)] += (e->VehicleProgress - before) * length;
      }
      if (endOfStep(e, i, band)) continue;
      anyNear |= band <= 2;
    }
  }
  roadHadNear_ = anyNear;
}

// -- distance bands and road alignment --

float TrafficLaneManager::UpdateAICalculationMode(AIVehicleLaneData& LaneData, TrafficLaneData& CurLane, Vector3 Position) {
  const float d2 = NearestMonitoredSqr(Position);
  const float s = CachedGraphicsTier == 0 ? 0.333f : 1.0f;
  int band = d2 >= 40000.0f * s ? 3 : d2 >= 20000.0f * s ? 2 : d2 >= 1000.0f * s ? 1 : 0;
  VehicleTrafficData& C = CarObjects[static_cast<std::size_t>(LaneData.VehicleID)];
  const bool onLane = C.IsOnRoad;
  static constexpr float kOnLane[4] = {5.0f, 0.05f, 0.2f, 0.5f};
  static constexpr float kOffLane[4] = {5.0f, 3.0f, 3.0f, 0.5f};
  // A car comes out of the pool (bands 3 and 4) or starts to take part in contacts (band 2 to 1)
  // only where its place is clear; else it waits where it is, out of the way, and tries again.
  // A car the pool took from where it lay after a hit comes back only out of the player's sight.
  const int old = LaneData.CalculationMode;
  bool& unseen = watch_[static_cast<std::size_t>(LaneData.VehicleID)].unseen;
  if (onLane && band < old && (old >= 3 || (old == 2 && band <= 1)) &&
      ((unseen && d2 < kOutOfSight * kOutOfSight) || !IsPlaceClear(LaneData.VehicleID, Position)))
    band = old == 2 ? 2 : 3;
  if (band < 3) unseen = false;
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
  C.Speed = LaneData.VehicleSpeed;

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
    // Put there as a jump: a sweep from the pool or from where a band without contacts left it
    // would give the body the velocity of the whole way in one step.
    if (obj) Jump(C, C.LastTargetPosition, obj->transform.Rotation());
  };
  if (band == 3) {
    settings(false, true, false, false);
    if (TrafficActionWhenFar == ActionWhenFar::MoveInactiveUnderground && obj)
      Jump(C, DespawnCarPosition, Upright(obj->transform.Rotation()));
  } else if (!onLane) {
    settings(band == 0, false, true, true);
  } else {
    settings(band == 0, true, band <= 1, false);
    place();
  }
  return interval;
}

// -- putting cars on their lanes, and the hit cars that cannot come back --

void TrafficLaneManager::Jump(VehicleTrafficData& C, Vector3 at, Quaternion rotation) {
  if (lk::RigidBody* body = C.VehicleRigidbody.Get()) {
    body->Teleport(at, rotation);
    body->SetVelocity(Vector3::Zero());
    body->SetAngularVelocity(Vector3::Zero());
  } else if (lk::SceneObject* o = C.VehicleObj.Get()) {
    o->transform.SetPositionAndRotation(at, rotation);
  }
}

void TrafficLaneManager::PutAtTarget(VehicleTrafficData& C) {
  lk::SceneObject* o = C.VehicleObj.Get();
  if (!o) return;
  // Lane motion is a sweep (the body pushes what it meets); the first pose after a spawn at the
  // lane's start, or anything longer than a step's way, is a jump that leaves no velocity behind.
  // The body's velocity is derived from the pose it is given, so a move further than the car can
  // drive in the time it stands for is a jump as well (a place worked out a band check ago, say).
  bool& jumpNext = watch_[static_cast<std::size_t>(&C - CarObjects.data())].jumpNext;
  const AICarHandler* h = C.CarHandler.Get();
  const float reach = std::min(kJumpDistance, (h ? h->MaxBodySpeed : 30.0f) * GetRuntime().GetTime().DeltaTime());
  if (jumpNext || (o->transform.Position() - C.LastTargetPosition).SqrMagnitude() > reach * reach)
    Jump(C, C.LastTargetPosition, o->transform.Rotation());
  else
    o->transform.SetPosition(C.LastTargetPosition);
  jumpNext = false;
}

bool TrafficLaneManager::ReachesCar(int self, Vector3 at, Quaternion rotation, int other) const {
  const VehicleTrafficData& o = CarObjects[static_cast<std::size_t>(other)];
  const lk::SceneObject* obj = o.VehicleObj.Get();
  if (!obj) return false;
  const Vector3 p = obj->transform.Position();
  if (p.y < DespawnCarPosition.y + 1000.0f || std::fabs(p.y - at.y) > 4.0f) return false;  // in the pool, or on another level
  const CarWatch& a = watch_[static_cast<std::size_t>(self)];
  const CarWatch& b = watch_[static_cast<std::size_t>(other)];
  return Overlap(FootprintAt(at, rotation, a.halfLength, a.halfWidth),
                 FootprintAt(p, obj->transform.Rotation(), b.halfLength, b.halfWidth), kPlaceMargin);
}

bool TrafficLaneManager::IsPlaceClear(int VehicleID, Vector3 At) {
  if (VehicleID < 0 || static_cast<std::size_t>(VehicleID) >= watch_.size()) return true;
  const CarWatch& w = watch_[static_cast<std::size_t>(VehicleID)];
  TrafficLaneData* lane = w.lane;
  if (!lane || !ActiveMapTrafficData) return true;
  float progress = 0.0f;
  for (const auto& e : lane->ActiveAIVehicles)
    if (e.VehicleID == VehicleID) progress = e.VehicleProgress;
  const Quaternion rotation = lane->Bezier.GetDirection(progress);
  const Footprint self = FootprintAt(At, rotation, w.halfLength, w.halfWidth);
  if (AnyMonitoredNear(At, w.halfLength + kMonitoredReach, [&](Vector3 m) {
        return Overlap(self, FootprintAt(m, Quaternion::Identity(), kMonitoredReach, kMonitoredReach), 0.0f);
      }))
    return false;
  for (std::int32_t id : offLaneIds_)
    if (id != VehicleID && !CarObjects[static_cast<std::size_t>(id)].IsOnRoad && ReachesCar(VehicleID, At, rotation, id)) return false;
  // On-lane cars near the place: on the lanes of its road and on the lanes it leads into.
  auto onLanes = [&](const TrafficLaneData& l) {
    for (const auto& e : l.ActiveAIVehicles)
      if (e.VehicleID != VehicleID && e.CalculationMode <= 2 && CarObjects[static_cast<std::size_t>(e.VehicleID)].IsOnRoad &&
          ReachesCar(VehicleID, At, rotation, e.VehicleID))
        return true;
    return false;
  };
  for (const TrafficLaneData& l : ActiveMapTrafficData->RoadData[static_cast<std::size_t>(lane->RoadID)].Lanes)
    if (onLanes(l)) return false;
  for (const JointLaneData& j : lane->JointLanes)
    if (onLanes(GetLane(j))) return false;
  // Props (and whatever else lies there on their layer), in spheres along the car's length.
  std::vector<lk::Collider*> found;
  const Vector3 f = rotation * Vector3::Forward();
  const int spheres = std::max(1, static_cast<int>(std::ceil(w.halfLength / std::max(w.halfWidth, 0.5f))));
  for (int k = 0; k < spheres; ++k) {
    const float t = spheres == 1 ? 0.0f : (2.0f * static_cast<float>(k) / static_cast<float>(spheres - 1) - 1.0f);
    const Vector3 c = At + f * (t * (w.halfLength - w.halfWidth)) + Vector3{0, 0.8f, 0};
    if (GetRuntime().Physics().OverlapSphere(c, w.halfWidth + kPlaceMargin, found, lk::LayerMask::Of(lk::layer::kProps)) > 0)
      return false;
  }
  return true;
}

bool TrafficLaneManager::PutBackOnLane(VehicleTrafficData& Car) {
  const int id = static_cast<int>(&Car - CarObjects.data());
  if (id < 0 || static_cast<std::size_t>(id) >= CarObjects.size() || static_cast<std::size_t>(id) >= watch_.size()) return false;
  if (!IsPlaceClear(id, Car.LastTargetPosition)) return false;
  const TrafficLaneData* lane = watch_[static_cast<std::size_t>(id)].lane;
  int band = 0;
  Quaternion rotation = Quaternion::Identity();
  if (lane)
    for (const auto& e : lane->ActiveAIVehicles)
      if (e.VehicleID == id) {
        band = e.CalculationMode;
        rotation = lane->Bezier.GetDirection(e.VehicleProgress);
      }
  BackOnRails(Car, false);  // driven back: the damage stays
  if (lk::RigidBody* body = Car.VehicleRigidbody.Get()) {
    body->SetInterpolation(band == 0 ? lk::RigidbodyInterpolation::Interpolate : lk::RigidbodyInterpolation::None);
    body->SetDetectCollisions(band <= 1);
  }
  Jump(Car, Car.LastTargetPosition, rotation);
  return true;
}

void TrafficLaneManager::BackOnRails(VehicleTrafficData& C, bool repair) {
  C.IsOnRoad = true;
  if (const std::ptrdiff_t id = &C - CarObjects.data(); id >= 0 && static_cast<std::size_t>(id) < onRoad_.size())
    onRoad_[static_cast<std::size_t>(id)] = 1;
  if (AICarHandler* h = C.CarHandler.Get()) {
    if (repair) h->ResetVehicle();
    h->StopDrivingBack();
  }
  if (lk::RigidBody* body = C.VehicleRigidbody.Get()) {
    body->SetKinematic(true);
    body->SetUseGravity(false);
  }
  const int id = static_cast<int>(&C - CarObjects.data());
  if (id >= 0 && static_cast<std::size_t>(id) < watch_.size()) {
    CarWatch& w = watch_[static_cast<std::size_t>(id)];
    w.placeHeld = w.still = w.upturned = 0.0f;
    w.released = false;
  }
}

void TrafficLaneManager::NoteOffLane(const VehicleTrafficData& Car) {
  const std::ptrdiff_t id = &Car - CarObjects.data();
  if (id < 0 || static_cast<std::size_t>(id) >= watch_.size()) return;
  CarWatch& w = watch_[static_cast<std::size_t>(id)];
  if (!w.listed) offLaneIds_.push_back(static_cast<std::int32_t>(id));
  w.listed = true;
  if (static_cast<std::size_t>(id) < onRoad_.size()) onRoad_[static_cast<std::size_t>(id)] = Car.IsOnRoad ? 1 : 0;
}

void TrafficLaneManager::ParkInPool(AIVehicleLaneData& e, VehicleTrafficData& C) {
  switch (e.CalculationMode) {
    case 0: --CalcMode0Count; break;
    case 1: --CalcMode1Count; break;
    case 2: --CalcMode2Count; break;
    case 3: --CalcMode3Count; break;
    default: break;
  }
  ++CalcMode3Count;
  e.CalculationMode = 3;
  e.TimeUntilNextDistanceCheck = 0.0f;  // placed again, where clear, as soon as it is near
  BackOnRails(C, true);
  watch_[static_cast<std::size_t>(e.VehicleID)].unseen = true;
  if (AICarHandler* h = C.CarHandler.Get()) h->SetWheelCollidersActive(false);
  if (lk::RigidBody* body = C.VehicleRigidbody.Get()) {
    body->SetInterpolation(lk::RigidbodyInterpolation::None);
    body->SetDetectCollisions(false);
  }
  lk::SceneObject* obj = C.VehicleObj.Get();
  const Quaternion q = obj ? Upright(obj->transform.Rotation()) : Quaternion::Identity();
  Jump(C, TrafficActionWhenFar == ActionWhenFar::MoveInactiveUnderground ? DespawnCarPosition : C.LastTargetPosition, q);
}

void TrafficLaneManager::WatchOffLaneCar(AIVehicleLaneData& e, VehicleTrafficData& C, float DeltaTime) {
  CarWatch& w = watch_[static_cast<std::size_t>(e.VehicleID)];
  NoteOffLane(C);
  lk::SceneObject* obj = C.VehicleObj.Get();
  if (!obj) return;
  const lk::RigidBody* body = C.VehicleRigidbody.Get();
  const Vector3 at = obj->transform.Position();
  w.still = body && body->Velocity().SqrMagnitude() < 0.25f ? w.still + DeltaTime : 0.0f;
  w.upturned = obj->transform.Up().y < 0.5f ? w.upturned + DeltaTime : 0.0f;
  const bool away = NearestMonitoredSqr(at) > kOutOfSight * kOutOfSight;
  AICarHandler* handler = C.CarHandler.Get();
  if (handler && handler->InWater) {
    // Knocked into the water: gone under the surface, into the pool to come out on its lane.
    handler->InWater = false;
    ParkInPool(e, C);
    ++stats_.recovered;
  } else if (away && (w.released || w.still > kStuckLimit || w.upturned > kUpturnedLimit)) {
    // It will not come back by itself: into the pool, to come out on its lane where that is clear.
    ParkInPool(e, C);
    ++stats_.recovered;
  } else if (w.upturned > kUpturnedLimit) {
    // In sight: back on its wheels where it lies, dropped from a little above.
    Jump(C, at + Vector3{0, 1.0f, 0}, Upright(obj->transform.Rotation()));
    w.upturned = 0.0f;
    ++stats_.righted;
  }
}

bool TrafficLaneManager::GroundRay(TrafficLaneData& lane, float progress, Vector3 wanted, Vector3& point, Vector3& normal,
                                   CarWatch* car) {
  auto cast = [&] {
    lk::RaycastHit hit;
    if (!GetRuntime().Physics().Raycast(wanted + Vector3{0, 10, 0}, Vector3::Down(), hit, 30.0f, RoadLayer)) return false;
    point = hit.point;
    normal = hit.normal;
    return true;
  };
  if (!CacheGroundRays || laneBase_.empty()) return cast();
  const float length = lane.Bezier.GetLength(10, false);
  std::size_t k = static_cast<std::size_t>(lk::Clamp(progress, 0.0f, 1.0f) * length / kGroundSampleSpacing);
  auto serve = [&](const GroundSample& g) {
    if (g.state != 1) return false;
    normal = g.normal;
    point = {wanted.x, g.height - (wanted.x * normal.x + wanted.z * normal.z) / std::max(normal.y, 1e-3f), wanted.z};
    return true;
  };
  // The same bucket as this car's last ray: its sample, without a look into the lane's table.
  if (car && car->groundLane == &lane && car->groundBucket == k) return serve(car->ground);
  // The table holds the ground of the lane's own points and serves every later car there: a point
  // away from the lane (a new car is first posed at its lane's start, not at its entry's place)
  // gets a ray of its own.
  const Vector3 onLane = lane.Bezier.GetPosition(lk::Clamp(progress, 0.0f, 1.0f), true);
  if ((wanted.x - onLane.x) * (wanted.x - onLane.x) + (wanted.z - onLane.z) * (wanted.z - onLane.z) >
      kGroundSampleSpacing * kGroundSampleSpacing)
    return cast();
  std::size_t global = static_cast<std::size_t>(laneBase_[static_cast<std::size_t>(lane.RoadID)]) +
                       static_cast<std::size_t>(&lane - ActiveMapTrafficData->RoadData[static_cast<std::size_t>(lane.RoadID)].Lanes.data());
  std::vector<GroundSample>& samples = groundCache_[global];
  if (samples.empty()) samples.resize(static_cast<std::size_t>(std::ceil(length / kGroundSampleSpacing)) + 1);
  const std::size_t bucket = k;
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
  if (car) {
    car->groundLane = &lane;
    car->groundBucket = static_cast<std::uint32_t>(bucket);
    car->ground = g;
  }
  return serve(g);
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
    Vector3 up{};  // the up direction the car is given, if any
    bool giveUp = false;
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
        hit = GroundRay(CurLane, CurVehicleLaneData.VehicleProgress, WantedVehiclePosition, point, normal,
                        static_cast<std::size_t>(CurVehicleLaneData.VehicleID) < watch_.size()
                            ? &watch_[static_cast<std::size_t>(CurVehicleLaneData.VehicleID)]
                            : nullptr);
      }
      if (hit) {
        up = normal;
        giveUp = C.IsOnRoad;
        y = ForceRaycast ? point.y : lk::Lerp(C.LastYPoint, point.y, DeltaTime * 10.0f);
        C.TimeSinceLastValidRaycast = 0.0f;
        C.RaycastUpVector = normal;
        C.LastYPoint = y;
        C.RaycastYPoint = point.y;
      } else {
        C.TimeSinceLastValidRaycast += DeltaTime;
        up = C.RaycastUpVector;
        giveUp = C.IsOnRoad;
        y = lk::Lerp(C.LastYPoint, C.RaycastYPoint, DeltaTime * 10.0f);
        C.LastYPoint = y;
      }
    }
    if (C.IsOnRoad) {
      if (NeverRaycast && ForceRaycast) {
        up = Vector3::Up();
        giveUp = true;
      }
      const float laneYaw = CurLane.Bezier.GetDirectionYaw(CurVehicleLaneData.VehicleProgress);
      CarWatch* w = static_cast<std::size_t>(CurVehicleLaneData.VehicleID) < watch_.size()
                        ? &watch_[static_cast<std::size_t>(CurVehicleLaneData.VehicleID)]
                        : nullptr;
      // A car that already faces its lane with this up direction, turned by nobody since, keeps its
      // rotation: the turn would come out as none (most cars, on straight lanes).
      const bool steady = w && !ForceRaycast && laneYaw == w->posedYaw && (!giveUp || up == w->posedUp) &&
                          t.Rotation() == w->posed;
      if (!steady) {
        Quaternion rot = t.Rotation();
        const float newYaw = lk::LerpAngle(YawOf(rot), laneYaw, DeltaTime * 10.0f);
        if (giveUp) rot = WithUp(rot, up);
        const float turn = lk::DeltaAngle(YawOf(rot), newYaw);
        rot = (rot * Quaternion::AngleAxis(turn, Vector3::Up())).Normalized();
        t.SetRotation(rot);
        if (w) {
          w->posed = t.Rotation();
          w->posedYaw = std::fabs(lk::DeltaAngle(newYaw, laneYaw)) < 1e-3f && giveUp ? laneYaw : std::numeric_limits<float>::quiet_NaN();
          w->posedUp = up;
        }
      }
    }
    if (band == 0 && !C.Wheels.empty()) {
      // One turn for every wheel of the car.
      const Quaternion spin = Quaternion::AngleAxis(DeltaTime * 360.0f * CurVehicleLaneData.VehicleSpeed, Vector3::Right());
      for (auto& w : C.Wheels)
        if (w) w->transform.SetLocalRotation(w->transform.LocalRotation() * spin);
    }
  }
  C.LastTargetPosition = {WantedVehiclePosition.x, y, WantedVehiclePosition.z};
}

// -- what the report shows --

void TrafficLaneManager::SampleStats(float dt) {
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
        WatchForReport(e, lane, c, dt);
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

void TrafficLaneManager::WatchForReport(const AIVehicleLaneData& e, const TrafficLaneData& lane, const VehicleTrafficData& c, float dt) {
  CarWatch& w = watch_[static_cast<std::size_t>(e.VehicleID)];
  const lk::SceneObject* obj = c.VehicleObj.Get();
  const lk::RigidBody* body = c.VehicleRigidbody.Get();
  const bool inWorld = e.CalculationMode <= 2 && obj;
  Vector3 at;
  // Standing: neither its lane place nor (in the world) its body has gone kStandstillMove since it
  // stopped, and an off-lane body is not rolling. A queue that creeps a few centimetres at a time
  // still stands.
  const float travelled = travelled_[static_cast<std::size_t>(e.VehicleID)];
  bool moving = std::fabs(travelled - w.stillTravelled) > kStandstillMove;
  if (c.IsOnRoad) {
    w.offLane = 0.0f;
    at = e.CalculationMode <= 2 ? c.LastTargetPosition : lane.Bezier.GetPosition(e.VehicleProgress, false);
  } else {
    w.offLane += dt;
    stats_.offLaneLongest = std::max(stats_.offLaneLongest, w.offLane);
    at = obj ? obj->transform.Position() : c.LastTargetPosition;
    moving = moving || (body && body->Velocity().SqrMagnitude() > 0.09f);
    // An off-lane car is below the road when the road surface lies above it (or, off the
    // streets, when it has sunk below every ground).
    if (inWorld) {
      lk::RaycastHit hit;
      const bool finite = std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z);
      const bool ground = finite && GetRuntime().Physics().Raycast(at + Vector3{0, 50, 0}, Vector3::Down(), hit, 100.0f, RoadLayer);
      if (!finite || (ground ? at.y < hit.point.y - 1.0f : at.y < -2.0f)) ++stats_.belowRoad;
    }
  }
  moving = moving || (inWorld && w.stillInWorld && Vector3::Distance(at, w.stillAt) > kStandstillMove);
  const bool away = NearestMonitoredSqr(at) > kStandstillDistance * kStandstillDistance;
  if (moving || !away) {
    w.standstill = 0.0f;
    w.stillTravelled = travelled;
    w.stillAt = at;
    w.stillInWorld = inWorld;
  } else {
    w.standstill += dt;
  }
  stats_.longestStandstill = std::max(stats_.longestStandstill, w.standstill);
}
