#include "traffic/SirenYield.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "traffic/TrafficLaneManager.h"

using lk::Vector3;

lk::Ref<SirenYield> SirenYield::Instance;

namespace {
Vector3 Flat(Vector3 v) { return {v.x, 0.0f, v.z}; }
Vector3 RightOf(Vector3 d) { return Vector3{d.z, 0.0f, -d.x}.Normalized(); }
Vector3 TangentAt(const TrafficLaneData& lane, float p) { return Flat(lane.Bezier.GetVelocity(std::clamp(p, 0.0f, 1.0f))).Normalized(); }
/// The car has been passed when the player is this far beyond it. [m]
constexpr float kPassed = 6.0f;
/// A car this close to its lane's end at a junction ahead waits there. [m]
constexpr float kJunctionApproach = 30.0f;
constexpr float kRest = 10.0f;  // [s] left alone after a long yield
}  // namespace

void SirenYield::OnCreate() {
  if (!Instance) Instance = this;
}

void SirenYield::FixedUpdate() { Step(GetRuntime().GetTime().FixedDeltaTime()); }

bool SirenYield::IsYielding(int id) const {
  return id >= 0 && static_cast<std::size_t>(id) < cars_.size() && cars_[static_cast<std::size_t>(id)].kind != Kind::None;
}

int SirenYield::YieldingNow() const {
  int n = 0;
  for (const Car& c : cars_) n += c.kind != Kind::None && c.kind != Kind::PulledOver ? 1 : 0;
  return n;
}

void SirenYield::PullOver(int id, bool stop) {
  TrafficLaneManager* t = TrafficLaneManager::Instance.Get();
  if (!t || id < 0) return;
  if (static_cast<std::size_t>(id) >= cars_.size()) cars_.resize(static_cast<std::size_t>(id) + 1);
  Car& c = cars_[static_cast<std::size_t>(id)];
  if (!stop) {
    if (c.kind == Kind::PulledOver) End(*t, id);
    return;
  }
  TrafficLaneData* lane = t->LaneOf(id);
  const AIVehicleLaneData* e = t->EntryOf(id);
  if (!lane || !e) return;
  if (t->TopSpeed.size() <= static_cast<std::size_t>(id)) t->TopSpeed.resize(static_cast<std::size_t>(id) + 1, 1.0f);
  c.kind = Kind::PulledOver;
  c.since = 0.0f;
  c.target = RightOf(TangentAt(*lane, e->VehicleProgress)) * kKerbOffset;
  t->TopSpeed[static_cast<std::size_t>(id)] = 0.0f;
}

void SirenYield::Begin(TrafficLaneManager& t, int id, TrafficLaneData& lane, float progress, bool onPath) {
  const auto u = static_cast<std::size_t>(id);
  Car& c = cars_[u];
  c.since = 0.0f;
  if (t.TopSpeed.size() <= u) t.TopSpeed.resize(u + 1, 1.0f);
  if (t.PlaceOffset.size() <= u) t.PlaceOffset.resize(u + 1, Vector3{});
  ++yielded_;
  const MapTrafficData& map = *t.ActiveMapData();
  const TrafficRoadData& road = map.RoadData[static_cast<std::size_t>(lane.RoadID)];
  const Vector3 dir = TangentAt(lane, progress), right = RightOf(dir);
  const Vector3 here = lane.Bezier.GetPosition(progress, true);
  // The lane of the same direction farthest to the kerb side.
  int kerb = -1;
  float best = 1.0f;  // at least most of a lane over
  for (int k = 0; k < road.LaneCount; ++k) {
    const TrafficLaneData& other = road.Lanes[static_cast<std::size_t>(k)];
    if (&other == &lane || Vector3::Dot(TangentAt(other, progress), dir) < 0.7f) continue;
    const float side = Vector3::Dot(Flat(other.Bezier.GetPosition(progress, true) - here), right);
    if (side > best) {
      best = side;
      kerb = k;
    }
  }
  if (kerb >= 0) {
    const Vector3 before = here + t.PlaceOffset[u];
    if (t.MoveEntry(id, lane.RoadID, kerb, progress)) {
      TrafficLaneData& now = *t.LaneOf(id);
      // It stays where it is and eases over to its new lane.
      t.PlaceOffset[u] = Flat(before - now.Bezier.GetPosition(progress, true));
      c.kind = Kind::MovedOver;
      c.target = {};
      t.TopSpeed[u] = kMovedOverSpeed;
      return;
    }
    // The kerb lane is taken there: slow down in its lane and wait for a gap.
    c.kind = Kind::Slowed;
    c.target = {};
    t.TopSpeed[u] = kMovedOverSpeed * 0.5f;
    return;
  }
  // In the kerb lane already: to its kerb edge, stopping where the player's path runs through it.
  c.kind = Kind::Kerb;
  c.target = right * kKerbOffset;
  t.TopSpeed[u] = onPath ? 0.0f : kMovedOverSpeed;
}

void SirenYield::End(TrafficLaneManager& t, int id) {
  const auto u = static_cast<std::size_t>(id);
  Car& c = cars_[u];
  if (c.since >= kMaxYield) c.restUntil = clock_ + kRest;
  if (c.kind == Kind::Junction && u < t.HoldAtLaneEnd.size()) t.HoldAtLaneEnd[u] = 0;
  c.kind = Kind::None;
  c.target = {};
  if (u < t.TopSpeed.size()) t.TopSpeed[u] = 1.0f;
}

void SirenYield::Ease(TrafficLaneManager& t, int id, float dt) {
  const auto u = static_cast<std::size_t>(id);
  if (u >= t.PlaceOffset.size()) return;
  const AIVehicleLaneData* e = t.EntryOf(id);
  // A standing car is not posed: its offset waits too, so it goes on from where it stands.
  if (!e || e->VehicleSpeed <= 0.02f) return;
  Vector3& o = t.PlaceOffset[u];
  const Vector3 d = cars_[u].target - o;
  const float step = kEaseSpeed * dt;
  o = d.Magnitude() <= step ? cars_[u].target : o + d.Normalized() * step;
}

void SirenYield::Step(float dt) {
  clock_ += dt;
  TrafficLaneManager* t = TrafficLaneManager::Instance.Get();
  if (!t || !t->ActiveMapData() || t->MonitoredTransforms().empty()) return;
  const lk::SceneObject* player = t->MonitoredTransforms().front().Get();
  if (!player) return;
  const int n = static_cast<int>(t->GetCarData().size());
  if (cars_.size() < static_cast<std::size_t>(n)) cars_.resize(static_cast<std::size_t>(n));
  const Vector3 at = Flat(player->transform.Position());
  Vector3 heading = Flat(player->transform.Rotation() * Vector3::Forward());
  const auto* body = player->GetComponent<lk::RigidBody>();
  if (body && Flat(body->Velocity()).Magnitude() > 2.0f) heading = Flat(body->Velocity());
  // A bike that stands is not coming through: the way it would take is not kept clear (else a
  // car waits for a bike that waits behind it).
  standing_ = body && Flat(body->Velocity()).Magnitude() < kStandingSpeed ? standing_ + dt : 0.0f;
  const bool siren = SirenOn && SirenOn() && standing_ < kStandingLimit;
  heading = heading.Normalized();
  const Vector3 right = RightOf(heading);
  const MapTrafficData& map = *t->ActiveMapData();

  for (int id = 0; id < n; ++id) {
    const auto u = static_cast<std::size_t>(id);
    Car& c = cars_[u];
    if (c.kind == Kind::PulledOver) {
      c.since += dt;
      Ease(*t, id, dt);
      continue;
    }
    TrafficLaneData* lane = t->LaneOf(id);
    const AIVehicleLaneData* e = t->EntryOf(id);
    const bool usable = lane && e && id != IgnoreVehicle && t->IsOnLane(id, false);
    if (!usable) {
      if (c.kind != Kind::None) End(*t, id);
      if (u < t->PlaceOffset.size() && (!lane || !e || e->CalculationMode >= 3)) t->PlaceOffset[u] = {};
      continue;
    }
    const float p = e->VehicleProgress;
    const Vector3 place = Flat(lane->Bezier.GetPosition(p, true));
    const Vector3 rel = place - at;
    const float along = Vector3::Dot(rel, heading), side = std::fabs(Vector3::Dot(rel, right));
    const TrafficRoadData& road = map.RoadData[static_cast<std::size_t>(lane->RoadID)];
    const float sameWay = Vector3::Dot(TangentAt(*lane, p), heading);
    // Ahead on the player's road, its way, in its lane or beside it; or coming the other way in its path.
    const bool ahead = road.IntersectionID < 0 && along > -2.0f && along < kReach &&
                       ((sameWay > 0.7f && side < kBeside) || (sameWay < -0.7f && side < 2.0f));
    // Bound for a junction just ahead of the player, near its lane's end.
    bool junction = false;
    if (!ahead && road.IntersectionID < 0 && lane->JointLaneCount > 0) {
      const JointLaneData& j = lane->JointLanes.front();
      if (map.RoadData[static_cast<std::size_t>(j.RoadID)].IntersectionID >= 0) {
        const Vector3 end = Flat(lane->Bezier.GetPoint(3));
        const Vector3 toEnd = end - at;
        const float length = lane->Bezier.GetLength(10, false);
        junction = (1.0f - p) * length < kJunctionApproach && toEnd.Magnitude() < kJunctionReach &&
                   Vector3::Dot(toEnd, heading) > 0.0f;
      }
    }
    if (c.kind != Kind::None) c.since += dt;
    const bool want = siren && clock_ >= c.restUntil && (ahead || junction) && c.since < kMaxYield;
    if (c.kind == Kind::None && want) {
      if (junction) {
        c.kind = Kind::Junction;
        c.since = 0.0f;
        if (t->HoldAtLaneEnd.size() <= u) t->HoldAtLaneEnd.resize(u + 1, 0);
        t->HoldAtLaneEnd[u] = 1;
        ++yielded_;
      } else {
        Begin(*t, id, *lane, p, side < 2.0f);
        lane = t->LaneOf(id);
      }
    } else if (c.kind != Kind::None) {
      const bool passed = c.kind == Kind::Junction ? !junction : along < -kPassed || along > kReach + 20.0f || side > 12.0f;
      if (!siren || passed || c.since >= kMaxYield) End(*t, id);
      else if (c.kind == Kind::Slowed) {
        // Try the kerb lane again.
        const float since = c.since;
        c.kind = Kind::None;
        --yielded_;
        Begin(*t, id, *lane, p, side < 2.0f);
        c.since = since;
      }
    }
    Ease(*t, id, dt);
  }
}
