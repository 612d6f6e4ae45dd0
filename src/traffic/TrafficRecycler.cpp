/*
 * Moves cars that are far from the player, or stuck where no one sees them, to unseen lane points
 * ahead of the player. Each physics step runs two countdowns: one samples how many cars are near
 * the player into a histogram, the other starts a recycling pass. A pass gathers car ids in order
 * of urgency, collects free-standing candidate points from the active map, then hands random pairs
 * to the lane manager, which may refuse them. Moved cars stay on a pending list until they leave
 * the far band, and that list carries over from pass to pass.
 */
#include "traffic/TrafficRecycler.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Mathf.h"
#include "engine/physics/RigidBody.h"
#include "engine/render/Camera.h"
#include "engine/scene/Runtime.h"
#include "traffic/TrafficLaneManager.h"

using lk::Vector3;

lk::Ref<TrafficRecycler> TrafficRecycler::Instance;

namespace {
constexpr float kSampleEvery = 0.5f;   // [s] the near count
constexpr float kRecycleEvery = 0.25f; // [s]
constexpr int kPerTick = 3;            // cars moved at most per tick
constexpr float kCarRadius = 3.0f;     // a car seen from anywhere [m]
Vector3 Flat(Vector3 v) { return {v.x, 0.0f, v.z}; }
}  // namespace

void TrafficRecycler::OnCreate() {
  // The first component created keeps the place; a later one still steps but is not reached
  // through Instance.
  if (!Instance) Instance = this;
}

void TrafficRecycler::FixedUpdate() { Step(GetRuntime().GetTime().FixedDeltaTime()); }

bool TrafficRecycler::InFrustum(const View& v, Vector3 p, float radius) {
  const Vector3 d = p - v.position;
  const Vector3 f = v.rotation * Vector3::Forward(), r = v.rotation * Vector3::Right(), u = v.rotation * Vector3::Up();
  const float z = Vector3::Dot(d, f);
  // There is no near plane: a sphere up to its radius behind the camera still passes.
  if (z < -radius || z > v.farPlane + radius) return false;
  const float ty = std::tan(v.fieldOfView * 0.5f * lk::kDeg2Rad), tx = ty * v.aspect;
  // A sphere beside a side plane: the plane's distance scaled by its normal's length.
  const float sy = std::sqrt(1.0f + ty * ty), sx = std::sqrt(1.0f + tx * tx);
  // With a 60 degree view ty is 0.577 and sy 1.155, so a 3 m sphere may stick out 3.46 m past the
  // top or bottom edge at its depth.
  return std::fabs(Vector3::Dot(d, u)) <= z * ty + radius * sy && std::fabs(Vector3::Dot(d, r)) <= z * tx + radius * sx;
}

bool TrafficRecycler::CameraView(View& out) const {
  const lk::SceneObject* cam = ViewCamera.Get();
  if (!cam) return false;
  out.position = cam->transform.Position();
  out.rotation = cam->transform.Rotation();
  out.aspect = Aspect;
  // Without a Camera component the defaults of View stay: 60 degrees and 1000 m.
  if (const auto* c = cam->GetComponent<lk::Camera>()) {
    out.fieldOfView = c->fieldOfView;
    out.farPlane = c->farClipPlane;
  }
  return true;
}

bool TrafficRecycler::Seen(Vector3 p, float within) const {
  View v;
  if (!CameraView(v)) return false;
  return Vector3::Distance(v.position, p) < within + kCarRadius && InFrustum(v, p, kCarRadius);
}

int TrafficRecycler::NearPlayerMedian() const {
  std::int64_t total = 0;
  for (std::int64_t n : nearHistogram_) total += n;
  if (total == 0) return 0;
  std::int64_t seen = 0;
  for (std::size_t k = 0; k < nearHistogram_.size(); ++k) {
    seen += nearHistogram_[k];
    // Strictly more than half, so an even split gives the upper value: counts {2, 0, 2} pass 0
    // with 4 > 4 false and return 2.
    if (2 * seen > total) return static_cast<int>(k);
  }
  return static_cast<int>(nearHistogram_.size()) - 1;
}

void TrafficRecycler::ResetCounts() {
  recycled_ = 0;
  nearHistogram_.clear();
  nearNow_ = 0;
  pending_.clear();
}

void TrafficRecycler::Sample(TrafficLaneManager& t, Vector3 player) {
  int n = 0;
  for (const VehicleTrafficData& c : t.GetCarData())
    if (const lk::SceneObject* o = c.VehicleObj.Get(); o && Vector3::Distance(o->transform.Position(), player) <= kNearRadius) ++n;
  nearNow_ = n;
  // The index is the count itself, so the histogram grows to fit the largest count met.
  if (nearHistogram_.size() <= static_cast<std::size_t>(n)) nearHistogram_.resize(static_cast<std::size_t>(n) + 1, 0);
  ++nearHistogram_[static_cast<std::size_t>(n)];
}

void TrafficRecycler::Step(float dt) {
  TrafficLaneManager* t = TrafficLaneManager::Instance.Get();
  if (!t || !t->ActiveMapData() || t->TotalAIVehicles() <= 0 || t->MonitoredTransforms().empty()) return;
  const lk::SceneObject* player = t->MonitoredTransforms().front().Get();
  if (!player) return;
  const Vector3 at = player->transform.Position();
  if ((sampleIn_ -= dt) <= 0.0f) {
    // Adding the period instead of resetting keeps the overshoot, so the average rate holds for
    // any smaller dt.
    sampleIn_ += kSampleEvery;
    Sample(*t, at);
  }
  // With Recycle off the countdown stands still, and so do the standing times below.
  if (!Recycle || (recycleIn_ -= dt) > 0.0f) return;
  recycleIn_ += kRecycleEvery;

  // Ahead: where the bike goes, else where it faces.
  Vector3 heading = Flat(player->transform.Rotation() * Vector3::Forward());
  if (const auto* body = player->GetComponent<lk::RigidBody>(); body && Flat(body->Velocity()).Magnitude() > 3.0f)
    heading = Flat(body->Velocity());
  heading = heading.Normalized();

  // A moved car that has not come up yet and whose place is now in view goes elsewhere.
  std::vector<int> far;
  // A car leaves the list once it is out of the far band or has lost its entry. One in view stays
  // listed and goes first in the queue. An entry found means LaneOf is not null.
  std::erase_if(pending_, [&](int id) {
    const AIVehicleLaneData* e = t->EntryOf(id);
    if (!e || e->CalculationMode < 3) return true;
    TrafficLaneData* lane = t->LaneOf(id);
    if (Seen(lane->Bezier.GetPosition(e->VehicleProgress, false))) far.push_back(id);
    return false;
  });
  const auto& cars = t->GetCarData();
  std::vector<std::pair<float, int>> byDistance;
  for (int id = 0; id < static_cast<int>(cars.size()); ++id) {
    if (id == KeepVehicle || !t->IsOnLane(id, true)) continue;
    const AIVehicleLaneData* e = t->EntryOf(id);
    if (!e || e->CalculationMode < 3) continue;
    if (std::find(pending_.begin(), pending_.end(), id) != pending_.end()) continue;
    // The place comes from the lane progress, because a far car's object is parked away from its
    // lane.
    const Vector3 p = t->LaneOf(id)->Bezier.GetPosition(e->VehicleProgress, false);
    const float d = Vector3::Distance(Flat(p), Flat(at));
    if (d > kFarAway) byDistance.emplace_back(d, id);
  }
  // Cars standing for long out of everyone's sight go first, whatever the count around.
  const auto& travelled = t->Travelled();
  standing_.resize(cars.size(), 0.0f);
  lastTravelled_.resize(cars.size(), 0.0f);
  for (int id = 0; id < static_cast<int>(cars.size()) && static_cast<std::size_t>(id) < travelled.size(); ++id) {
    const auto u = static_cast<std::size_t>(id);
    // Less than 1 cm travelled since the last pass counts as standing; 120 such passes in a row
    // make the 30 s of kJamLimit.
    const bool still = std::fabs(travelled[u] - lastTravelled_[u]) < 0.01f;
    lastTravelled_[u] = travelled[u];
    standing_[u] = still ? standing_[u] + kRecycleEvery : 0.0f;
    if (standing_[u] < kJamLimit || id == KeepVehicle || !t->IsOnLane(id, true)) continue;
    const lk::SceneObject* o = cars[u].VehicleObj.Get();
    const Vector3 p = o ? o->transform.Position() : Vector3{};
    const AIVehicleLaneData* e = t->EntryOf(id);
    // Far cars are left to the distance list, so no id gets into the queue twice. A car refused
    // here keeps its standing time and is tested again next pass.
    if (!e || e->CalculationMode >= 3 || Seen(p, kOutOfSight + kPlaceSlack) || Vector3::Distance(Flat(p), Flat(at)) < kJamAway)
      continue;
    far.push_back(id);
    // Reset even if the move below fails, so the car must stand the full limit again before its
    // next turn.
    standing_[u] = 0.0f;
  }
  std::sort(byDistance.begin(), byDistance.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // Only as many as keep a share of the population around the player: all of it there would jam
  // every junction the player comes to.
  const int nearNow = static_cast<int>(cars.size() - byDistance.size()) - static_cast<int>(pending_.size());
  // With 40 cars the share is 18; if 25 are far and 3 pending, 12 are around and 6 are wanted.
  // With 20 cars the share of 9 is raised to 10. Zero or less takes none.
  const int wanted = std::max(kMinAround, static_cast<int>(cars.size()) * kShareAroundPercent / 100) - nearNow;
  int taken = 0;
  for (const auto& [d, id] : byDistance)
    if (taken++ < wanted) far.push_back(id);
  if (far.empty()) return;

  // The places ahead: lane points in the ring ahead of the player, unseen.
  candidates_.clear();
  const MapTrafficData& map = *t->ActiveMapData();
  for (int r = 0; r < map.RoadCount; ++r) {
    const TrafficRoadData& road = map.RoadData[static_cast<std::size_t>(r)];
    // MoveEntry refuses intersection roads, so their lanes would only waste tries.
    if (road.IntersectionID >= 0 || road.RoadClosed) continue;
    for (int l = 0; l < road.LaneCount; ++l) {
      const LaneCurve& curve = road.Lanes[static_cast<std::size_t>(l)].Bezier;
      for (float p : {0.2f, 0.5f, 0.8f}) {
        const Vector3 q = curve.GetPosition(p, false);
        const Vector3 off = Flat(q - at);
        const float d = off.Magnitude();
        // The minimum distance is tested first, which also keeps the division away from zero. 0.35
        // is the cosine of about 70 degrees to either side of the heading.
        if (d < kPlaceMin || d > kPlaceMax || Vector3::Dot(off / d, heading) < 0.35f) continue;
        bool nearOther = false;
        for (const auto& m : t->MonitoredTransforms())
          if (m && Vector3::Distance(m->transform.Position(), q) < kPlaceMin) nearOther = true;
        // A point inside the view must be at least 163 m from the camera (120 + 40 + 3 for the
        // car).
        if (nearOther || Seen(q, kOutOfSight + kPlaceSlack)) continue;
        candidates_.push_back({r, l, p});
      }
    }
  }
  lk::Random& random = GetRuntime().GetRandom();
  int moved = 0;
  for (int id : far) {
    // Only successful moves count towards the limit, so a car that finds no place does not use up
    // a turn.
    if (moved >= kPerTick || candidates_.empty()) break;
    for (int tries = 0; tries < 6 && !candidates_.empty(); ++tries) {
      const auto k = static_cast<std::size_t>(random.Range(0, static_cast<int>(candidates_.size())));
      const Candidate c = candidates_[k];
      // A drawn point is dropped whether or not it is taken, so no later try in this pass repeats
      // it.
      candidates_.erase(candidates_.begin() + static_cast<std::ptrdiff_t>(k));
      // Fails when another car occupies the window there; the car then stays on its old lane.
      if (t->MoveEntry(id, c.road, c.lane, c.progress)) {
        ++recycled_;
        ++moved;
        // A pending car moved again is already listed.
        if (std::find(pending_.begin(), pending_.end(), id) == pending_.end()) pending_.push_back(id);
        break;
      }
    }
  }
}
