#include "pursuit/PursuitManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/services/PreferenceStore.h"
#include "progress/ProgressKeys.h"
#include "settings/GameSettings.h"
#include "traffic/SirenYield.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficRecycler.h"

using lk::Vector3;

lk::Ref<PursuitManager> PursuitManager::Instance;
PursuitManager::Counts PursuitManager::counts_;

namespace {
Vector3 Flat(Vector3 v) { return {v.x, 0.0f, v.z}; }
constexpr float kPulledOverFor = 8.0f;   // an arrested car stands at the kerb this long [s]
constexpr float kRetryIn = 5.0f;         // no car to pick: look again after [s]
constexpr float kRamReach = 15.0f;       // knocked off its lane with the bike this near: rammed [m]
constexpr float kEase = 2.0f;            // sideways easing of a lane change [m/s]
}  // namespace

const lk::OperationTable& PursuitManager::Table() {
  using B = lk::OperationTable::Builder<PursuitManager>;
  static const lk::OperationTable table =
      B().Add("StartPursuit", &PursuitManager::StartPursuit).Add("StopPursuit", &PursuitManager::StopPursuit).Build();
  return table;
}
const lk::OperationTable* PursuitManager::Operations() const { return &Table(); }

void PursuitManager::OnCreate() {
  if (!Instance) Instance = this;
}

void PursuitManager::FixedUpdate() { Step(GetRuntime().GetTime().FixedDeltaTime()); }

bool PursuitManager::Enabled() const { return lk::GameSettings::Load(GetRuntime().Prefs()).pursuits; }

Vector3 PursuitManager::SuspectPosition() const {
  const TrafficLaneManager* t = TrafficLaneManager::Instance.Get();
  if (!t || suspect_ < 0 || static_cast<std::size_t>(suspect_) >= t->GetCarData().size()) return {};
  const lk::SceneObject* o = t->GetCarData()[static_cast<std::size_t>(suspect_)].VehicleObj.Get();
  const Vector3 body = o ? o->transform.Position() : Vector3{};
  // Far off, its body waits in the pool out of the world while its place drives on along its lanes.
  if (body.y < -1000.0f) {
    auto* m = const_cast<TrafficLaneManager*>(t);
    const AIVehicleLaneData* e = m->EntryOf(suspect_);
    if (const TrafficLaneData* lane = m->LaneOf(suspect_); e && lane) return lane->Bezier.GetPosition(e->VehicleProgress, true);
  }
  return body;
}

void PursuitManager::Say(std::string text, float seconds) {
  GetLog().Info("Pursuit: " + text);
  message_ = std::move(text);
  messageLeft_ = seconds;
}

void PursuitManager::StartPursuit() {
  TrafficLaneManager* t = TrafficLaneManager::Instance.Get();
  if (!t || t->MonitoredTransforms().empty() || !t->MonitoredTransforms().front()) {
    GetLog().Warning("StartPursuit: no ride under way");
    return;
  }
  if (Active()) {
    GetLog().Warning("StartPursuit: a pursuit is running already");
    return;
  }
  const lk::SceneObject& bike = *t->MonitoredTransforms().front();
  if (!TryStart(*t, bike.transform.Position(), Flat(bike.transform.Rotation() * Vector3::Forward()).Normalized(), true))
    GetLog().Warning("StartPursuit: no car to pursue near the bike");
}

void PursuitManager::StopPursuit() {
  if (TrafficLaneManager* t = TrafficLaneManager::Instance.Get(); t && Active()) End(*t, false);
}

bool PursuitManager::TryStart(TrafficLaneManager& t, Vector3 bike, Vector3 heading, bool anyTime) {
  if (!anyTime && (!Enabled() || (FuelLeft && FuelLeft() < kMinFuel))) return false;
  const auto& cars = t.GetCarData();
  int best = -1;
  float bestScore = -1e9f;
  for (int id = 0; id < static_cast<int>(cars.size()); ++id) {
    if (id == pulledOver_ || !t.IsOnLane(id, false)) continue;
    const TrafficLaneData* lane = t.LaneOf(id);
    if (!lane || t.ActiveMapData()->RoadData[static_cast<std::size_t>(lane->RoadID)].IntersectionID >= 0) continue;
    const lk::SceneObject* o = cars[static_cast<std::size_t>(id)].VehicleObj.Get();
    if (!o) continue;
    const Vector3 d = Flat(o->transform.Position() - bike);
    const float dist = d.Magnitude();
    if (dist < kPickMin || dist > kPickMax) continue;
    // Ahead of the bike, going its way, and not too far: a chase the player sees begin.
    const AIVehicleLaneData* e = t.EntryOf(id);
    const Vector3 way = Flat(lane->Bezier.GetVelocity(e ? e->VehicleProgress : 0.5f)).Normalized();
    const float score = Vector3::Dot(d / dist, heading) * 50.0f + Vector3::Dot(way, heading) * 40.0f - dist * 0.2f +
                        random_.Range(0.0f, 10.0f);
    if (score > bestScore) {
      bestScore = score;
      best = id;
    }
  }
  if (best < 0) return false;
  suspect_ = best;
  hold_ = far_ = 0.0f;
  offset_ = {};
  speed_ = t.EntryOf(best) ? t.EntryOf(best)->VehicleSpeed : 0.0f;
  laneChangeIn_ = random_.Range(3.0f, 7.0f);
  ++counts_.started;
  const auto u = static_cast<std::size_t>(best);
  if (t.TopSpeed.size() <= u) t.TopSpeed.resize(u + 1, 1.0f);
  t.TopSpeed[u] = kSuspectSpeed;
  if (t.PlaceOffset.size() <= u) t.PlaceOffset.resize(u + 1, Vector3{});
  if (u < t.HoldAtLaneEnd.size()) t.HoldAtLaneEnd[u] = 0;
  if (SirenYield* y = SirenYield::Instance.Get()) {
    y->PullOver(best, false);
    y->IgnoreVehicle = best;
  }
  if (TrafficRecycler* r = TrafficRecycler::Instance.Get()) r->KeepVehicle = best;
  if (lk::SceneObject* car = t.GetCarData()[u].VehicleObj.Get(); car && ArrowTemplate) {
    lk::SceneObject& a = GetRuntime().Instantiate(*ArrowTemplate, car->transform.Position() + Vector3{0, 3.4f, 0}, lk::Quaternion::Identity());
    a.transform.SetParent(&car->transform, true);
    arrow_ = a;
  }
  distance_ = Vector3::Distance(SuspectPosition(), bike);
  Say("Suspect ahead! Ride close with the siren on", 4.0f);
  return true;
}

void PursuitManager::End(TrafficLaneManager& t, bool pullOver) {
  const auto u = static_cast<std::size_t>(suspect_);
  if (lk::SceneObject* a = arrow_.Get()) GetRuntime().Destroy(*a);
  arrow_ = nullptr;
  if (u < t.TopSpeed.size()) t.TopSpeed[u] = 1.0f;
  SirenYield* y = SirenYield::Instance.Get();
  if (y && y->IgnoreVehicle == suspect_) y->IgnoreVehicle = -1;
  if (TrafficRecycler* r = TrafficRecycler::Instance.Get(); r && r->KeepVehicle == suspect_) r->KeepVehicle = -1;
  if (pullOver && y && t.IsOnLane(suspect_, false)) {
    y->PullOver(suspect_, true);
    pulledOver_ = suspect_;
    pulledOverLeft_ = kPulledOverFor;
  }
  suspect_ = -1;
  hold_ = far_ = 0.0f;
  nextAt_ = rideTime_ + random_.Range(25.0f, 50.0f);
}

void PursuitManager::Arrest(TrafficLaneManager& t, bool rammed) {
  ++counts_.arrests;
  if (rammed) ++counts_.rams;
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  prefs.SetInt(progress::kArrestsTotal.name, prefs.GetInt(progress::kArrestsTotal.name, progress::kArrestsTotal.defaultValue) + 1);
  const int points = rammed ? kRamPoints : kArrestPoints;
  if (AwardPoints) AwardPoints(points);
  Say(std::string(rammed ? "Suspect rammed and stopped" : "Suspect arrested") + "  +" + std::to_string(points) + " NOS", 4.0f);
  End(t, !rammed);
}

void PursuitManager::Escape(TrafficLaneManager& t, const std::string& why) {
  ++counts_.escapes;
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  prefs.SetInt(progress::kPursuitsEscaped.name,
               prefs.GetInt(progress::kPursuitsEscaped.name, progress::kPursuitsEscaped.defaultValue) + 1);
  Say("The suspect got away (" + why + ")", 4.0f);
  End(t, false);
}

void PursuitManager::ChangeLane(TrafficLaneManager& t) {
  TrafficLaneData* lane = t.LaneOf(suspect_);
  const AIVehicleLaneData* e = t.EntryOf(suspect_);
  if (!lane || !e || e->VehicleProgress > 0.85f) return;
  const TrafficRoadData& road = t.ActiveMapData()->RoadData[static_cast<std::size_t>(lane->RoadID)];
  const float p = e->VehicleProgress;
  const Vector3 here = lane->Bezier.GetPosition(p, true);
  const Vector3 dir = Flat(lane->Bezier.GetVelocity(p)).Normalized();
  for (int k = 0; k < road.LaneCount; ++k) {
    const TrafficLaneData& other = road.Lanes[static_cast<std::size_t>(k)];
    if (&other == lane || Vector3::Dot(Flat(other.Bezier.GetVelocity(p)).Normalized(), dir) < 0.7f) continue;
    if (Vector3::Distance(Flat(other.Bezier.GetPosition(p, true)), Flat(here)) > 4.5f) continue;  // the next lane only
    const auto u = static_cast<std::size_t>(suspect_);
    const Vector3 before = here + t.PlaceOffset[u];
    if (t.MoveEntry(suspect_, lane->RoadID, k, p)) {
      t.PlaceOffset[u] = Flat(before - t.LaneOf(suspect_)->Bezier.GetPosition(p, true));
      return;
    }
  }
}

float PursuitManager::CornerSpeed(float radius) {
  return std::min(kSuspectSpeed, std::sqrt(kCornerGrip * std::max(radius, 0.0f)) / 15.0f);
}

namespace {
// The radius of a lane's turn, from its heading change over its length (a straight one: none). [m]
float TurnRadius(TrafficLaneData& lane) {
  const Vector3 a = Flat(lane.Bezier.GetVelocity(0.0f)).Normalized(), b = Flat(lane.Bezier.GetVelocity(1.0f)).Normalized();
  const float turn = std::acos(std::clamp(Vector3::Dot(a, b), -1.0f, 1.0f));
  return turn < 0.2f ? 1e6f : lane.Bezier.GetLength(10, false) / turn;
}
}  // namespace

// In a junction's turn no faster than its corner allows, and slowed in time before a junction
// for its sharpest way on (the way it takes is drawn only at the lane's end).
float PursuitManager::TopSpeedNow(TrafficLaneManager& t) const {
  TrafficLaneData* lane = t.LaneOf(suspect_);
  const AIVehicleLaneData* e = t.EntryOf(suspect_);
  if (!lane || !e) return kSuspectSpeed;
  if (t.ActiveMapData()->RoadData[static_cast<std::size_t>(lane->RoadID)].IntersectionID >= 0) return CornerSpeed(TurnRadius(*lane));
  float next = kSuspectSpeed;
  for (const JointLaneData& j : lane->JointLanes) next = std::min(next, CornerSpeed(TurnRadius(t.GetLane(j))));
  if (next >= kSuspectSpeed) return kSuspectSpeed;
  // The braking a car does (6 m/s^2) over what is left of the lane.
  const float left = (1.0f - e->VehicleProgress) * lane->Bezier.GetLength(10, false);
  const float v = next * 15.0f;
  return std::min(kSuspectSpeed, std::sqrt(v * v + 2.0f * 6.0f * left) / 15.0f);
}

void PursuitManager::Step(float dt) {
  if (messageLeft_ > 0.0f) messageLeft_ -= dt;
  TrafficLaneManager* t = TrafficLaneManager::Instance.Get();
  const lk::SceneObject* bike = t && !t->MonitoredTransforms().empty() ? t->MonitoredTransforms().front().Get() : nullptr;
  if (!t || !bike || !t->ActiveMapData() || t->TotalAIVehicles() <= 0) {
    if (t && Active()) End(*t, false);
    rideBike_ = nullptr;
    return;
  }
  if (rideBike_ != bike) {  // a new ride
    if (Active()) End(*t, false);
    rideBike_ = bike;
    rideTime_ = 0.0f;
    // Its own random source, seeded from where the ride's cars are (which the run's seed decides):
    // drawing from the game's source would change the rest of the ride.
    std::uint64_t h = 1469598103934665603ull;
    for (int id = 0; id < static_cast<int>(t->GetCarData().size()); ++id)
      if (const AIVehicleLaneData* e = t->EntryOf(id)) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &e->VehicleProgress, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
      }
    random_.Seed(h);
    nextAt_ = kFirstAfter + random_.Range(0.0f, kFirstWithin);
  }
  rideTime_ += dt;
  if (pulledOver_ >= 0 && (pulledOverLeft_ -= dt) <= 0.0f) {
    if (SirenYield* y = SirenYield::Instance.Get()) y->PullOver(pulledOver_, false);
    pulledOver_ = -1;
  }
  const Vector3 at = bike->transform.Position();
  if (!Active()) {
    if (rideTime_ >= nextAt_) {
      Vector3 heading = Flat(bike->transform.Rotation() * Vector3::Forward());
      if (!TryStart(*t, at, heading.Normalized(), false)) nextAt_ = rideTime_ + kRetryIn;
    }
    return;
  }
  const auto u = static_cast<std::size_t>(suspect_);
  const VehicleTrafficData& car = t->GetCarData()[u];
  distance_ = Vector3::Distance(SuspectPosition(), at);
  // Knocked off its lane: by the bike, a ram that stops it; else it is lost in the chaos.
  if (!car.IsOnRoad) {
    if (distance_ < kRamReach) Arrest(*t, true);
    else Escape(*t, "it crashed out of sight");
    return;
  }
  if (TankEmpty && TankEmpty()) {
    Escape(*t, "the tank ran dry");
    return;
  }
  const bool siren = SirenOn && SirenOn();
  // Close with the siren on fills the arrest; a moment out of reach takes some of it back.
  hold_ = siren && distance_ <= kArrestReach ? hold_ + dt : std::max(0.0f, hold_ - dt);
  if (hold_ >= kArrestHold) {
    Arrest(*t, false);
    return;
  }
  far_ = distance_ > kEscapeReach ? far_ + dt : 0.0f;
  if (far_ >= kEscapeHold) {
    Escape(*t, "out of reach");
    return;
  }
  t->TopSpeed[u] = TopSpeedNow(*t);
  // The lane step puts its cars back up to speed at once; a suspect gains speed as a car does.
  if (AIVehicleLaneData* own = t->EntryOf(suspect_)) {
    own->VehicleSpeed = std::min(own->VehicleSpeed, speed_ + kSuspectAccel / 15.0f * dt);
    speed_ = own->VehicleSpeed;
  }
  if ((laneChangeIn_ -= dt) <= 0.0f) {
    laneChangeIn_ = random_.Range(3.0f, 7.0f);
    ChangeLane(*t);
  }
  // Ease over after a lane change; a standing car is not posed, so its offset waits too (else it
  // would jump when it goes on).
  const AIVehicleLaneData* e = t->EntryOf(suspect_);
  if (e && e->VehicleSpeed > 0.02f) {
    Vector3& o = t->PlaceOffset[u];
    const float m = o.Magnitude(), step = kEase * dt;
    o = m <= step ? Vector3{} : o * ((m - step) / m);
  }
}
