#include "app/Autopilot.h"

#include <algorithm>
#include <cmath>

#include "ads/AdsPersonlize.h"
#include "backends/ads/LocalAdNetwork.h"
#include "backends/ui/AdOverlay.h"
#include "bike/BikeControl.h"
#include "content/CityGeometry.h"
#include "content/CityPlan.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "pursuit/PursuitManager.h"
#include "siren/policeSirens.h"
#include "traffic/SirenYield.h"
#include "traffic/TrafficLaneManager.h"

namespace lk::app {

namespace {

constexpr float kSpeedUnitsPerMetrePerSecond = 2.7f;  // the speedometer's unit per m/s of body speed
constexpr float kPi = 3.14159265f;
constexpr float kCornerSpeed = 20.0f;  // through a right-angle turn [km/h]
constexpr float kBraking = 3.0f;       // deceleration planned for, well within the brakes [m/s^2]

const content::CityPlan& City() {
  std::vector<std::string> errors;  // the city builder has logged them already
  return content::LoadedCityPlan(errors);
}

Vector3 Flat(Vector3 v) { return {v.x, 0.0f, v.z}; }

float FlatDistance(Vector3 a, Vector3 b) { return Flat(a - b).Magnitude(); }

// Heading from `fwd` to `to`, both horizontal: positive to the right. [deg]
float HeadingTo(Vector3 fwd, Vector3 to) {
  const Vector3 f = Flat(fwd).Normalized();
  const Vector3 r = content::RightOf(f);
  return std::atan2(Vector3::Dot(to, r), Vector3::Dot(to, f)) * 180.0f / kPi;
}

// A random span of seconds for the real-time clock the pilot keeps.
double Seconds(Random& r, float lo, float hi) { return static_cast<double>(r.Range(lo, hi)); }

// On one of the streets around the plaza block (or in it).
bool NearPlaza(const content::CityPlan& plan, Vector3 p) {
  if (plan.plaza.first < 0) return false;
  const float x0 = plan.x0 + plan.spacing * static_cast<float>(plan.plaza.first);
  const float z0 = plan.z0 + plan.spacing * static_cast<float>(plan.plaza.second);
  const float m = 12.0f;
  return p.x > x0 - m && p.x < x0 + plan.spacing + m && p.z > z0 - m && p.z < z0 + plan.spacing + m;
}

}  // namespace

Autopilot::Autopilot(Runtime& rt, std::uint64_t seed, std::optional<Ticks> runEnd, bool demo)
    : rt_(rt), random_(seed ^ 0x5eedf11e7ULL), runEnd_(runEnd), demo_(demo) {
  cruise_ = random_.Range(70.0f, 100.0f);
}

std::string Autopilot::Summary() const {
  const Counts& c = counts_;
  return "Autopilot: " + std::to_string(c.rides) + " rides, " + std::to_string(c.restarts) + " restarts, " +
         std::to_string(c.fuelVideos) + " fuel videos, " + std::to_string(c.refuels) + " refuels, " +
         std::to_string(c.overtakes) + " overtakes, " + std::to_string(c.brakes) + " brakings, " +
         std::to_string(c.rams) + " rams, " + std::to_string(c.ramps) + " ramp runs, " + std::to_string(c.harbour) +
         " harbour runs, " + std::to_string(c.sirens) + " siren switches, " + std::to_string(c.nitros) + " nitro bursts, " + std::to_string(c.chases) + " chases, " +
         std::to_string(c.reverses) + " reverses, " + std::to_string(c.resets) + " resets, " + std::to_string(c.replans) +
         " replans";
}

// ---------------------------------------------------------------------------------------------
// Controls: each value goes on only when it changes, as the keyboard's do, so nothing else that
// writes them is fought every frame.

void Autopilot::Drive(GameManager& gm, float throttle, float brake, float steer) {
  if (throttle != lastThrottle_) gm.Accelration(lastThrottle_ = throttle);
  if (brake != lastBrake_) gm.Brake(lastBrake_ = brake);
  if (steer != lastSteer_) gm.Steering(lastSteer_ = steer);
}

void Autopilot::Release() {
  if (GameManager* gm = GameManager::Instance.Get()) gm->reset_all_inputs();
  lastThrottle_ = 0;
  lastBrake_ = 0;
  lastSteer_ = 0;
  lastNitro_ = false;
}

// ---------------------------------------------------------------------------------------------

void Autopilot::BeforeFrame() {
  GameManager* gm = GameManager::Instance.Get();
  if (!gm) return;
  now_ = rt_.GetTime().RealTime();
  // A full-screen advert (a windowed run's adverts wait for their close button): closed as soon
  // as it may be, as a player does.
  if (!advert_ && now_ >= nextAdvertLook_) {
    // The overlay lives in the persistent scene, a handful of objects.
    nextAdvertLook_ = now_ + 1.0;
    for (const auto& o : rt_.PersistentScene().Objects())
      if (Advert* a = o->GetComponent<Advert>()) advert_ = a;
  }
  if (Advert* advert = advert_.Get(); advert && advert->network && advert->network->OnScreen()) {
    if (advert->network->CanClose()) advert->Close();
    return;
  }
  if (gm->PausePanel && IsShown(gm->PausePanel)) {
    gm->Pause_Resume();
    return;
  }
  if (FuelPanel(*gm)) return;
  BikeControl* bike = gm->bikeScript.Get();
  if (!bike || IsShown(gm->LoadingPanel)) {
    Menus(*gm);
    return;
  }
  menuAt_ = -1;
  Ride(*gm, *bike);
}

void Autopilot::Menus(GameManager& gm) {
  if (gm.Player || IsShown(gm.LoadingPanel)) return;  // a ride is starting
  // The consent screen comes first on a new data folder.
  if (AdsPersonlize* consent = rt_.FindObjectOfType<AdsPersonlize>()) {
    if (!demo_) consent->Continue();
    return;
  }
  if (menuAt_ < 0) menuAt_ = now_;
  if (now_ - menuAt_ < 0.5) return;
  if (!gm.PlayerInGarage) {
    gm.CallGarage();
    menuAt_ = now_;
    return;
  }
  gm.Play();
  ++counts_.rides;
  menuAt_ = now_ + 5.0;  // no second press while the ride starts
  bikeSeen_ = nullptr;
  lastThrottle_ = lastBrake_ = lastSteer_ = -2;
}

// An empty tank: the refuelling window's video, its bar, or a restart.
bool Autopilot::FuelPanel(GameManager& gm) {
  if (!IsShown(gm.Fuel_Panel)) {
    fuelChoice_ = -1;
    return false;
  }
  if (fuelChoice_ < 0) {
    fuelSince_ = now_;
    videoAsked_ = false;
    const bool restartLate = runEnd_ && rt_.GetTime().RealTicks() + SecondsToTicks(60.0) > *runEnd_;
    const float r = random_.Value();
    fuelChoice_ = r < 0.45f && !demo_ ? 0 : (r < 0.8f || restartLate) ? 1 : 2;
  }
  if (now_ - fuelSince_ < 1.0) return true;
  switch (fuelChoice_) {
    case 0:
      if (!videoAsked_) {
        gm.WatchVideoAdForFreeFuel();
        videoAsked_ = true;
        ++counts_.fuelVideos;
        return true;
      }
      // The video pays a full tank; the window still closes through its button.
      if (gm.ExtraFueling || now_ - fuelSince_ > 40.0) {
        gm.OnClickFuelFill();
        ++counts_.refuels;
      }
      return true;
    case 1:
      if (!gm.Fill_fuel_start) {
        gm.OnClickFuelFill();
        ++counts_.refuels;
      }
      return true;
    default:
      gm.Restart();
      ++counts_.restarts;
      fuelChoice_ = 3;  // once; the scene goes at the end of the frame
      return true;
    case 3: return true;
  }
}

// ---------------------------------------------------------------------------------------------
// The route: legs along streets, on the bike's side of the road.

Autopilot::Leg Autopilot::MakeLeg(int street, bool forward) const {
  const std::size_t key = static_cast<std::size_t>(street) * 2 + (forward ? 1 : 0);
  if (key < legCache_.size() && legCache_[key].street >= 0) return legCache_[key];
  const city::CityLayout& L = City().layout;
  const city::CityStreet& s = L.streets[static_cast<std::size_t>(street)];
  Leg leg;
  leg.street = street;
  leg.forward = forward;
  leg.from = forward ? s.from : s.to;
  leg.to = forward ? s.to : s.from;
  const std::vector<content::StreetSample> samples = content::SampleCarriageway(L, s, 5.0f);
  // The kerb-side lane of the direction ridden.
  const int lanes = std::max(1, forward ? s.lanesForward : s.lanesBackward);
  const float offset = s.laneWidth * (static_cast<float>(lanes) - 0.5f);
  for (const content::StreetSample& p : samples) leg.points.push_back(p.position + p.right * (forward ? offset : -offset));
  if (!forward) std::reverse(leg.points.begin(), leg.points.end());
  if (leg.points.empty()) {
    const Vector3 a = L.nodes[static_cast<std::size_t>(leg.from)].position, b = L.nodes[static_cast<std::size_t>(leg.to)].position;
    leg.points = {a, b};
  }
  if (legCache_.size() < L.streets.size() * 2) legCache_.resize(L.streets.size() * 2);
  legCache_[key] = leg;
  return leg;
}

int Autopilot::NextStreet(int node, int cameFrom, Vector3 heading) {
  const city::CityLayout& L = City().layout;
  std::vector<int> options;  // street * 2 + (1 if forward)
  for (std::size_t i = 0; i < L.streets.size(); ++i) {
    const city::CityStreet& s = L.streets[i];
    if (static_cast<int>(i) == cameFrom) continue;
    if (s.from == node && s.lanesForward > 0) options.push_back(static_cast<int>(i) * 2 + 1);
    if (s.to == node && s.lanesBackward > 0) options.push_back(static_cast<int>(i) * 2);
  }
  if (options.empty()) {  // a dead end: back the way it came
    if (cameFrom < 0) return -1;
    const city::CityStreet& s = L.streets[static_cast<std::size_t>(cameFrom)];
    return cameFrom * 2 + (s.from == node ? 1 : 0);
  }
  // After a suspect: the way out on the shortest way along the streets to the junction nearest it.
  if (chase_) {
    const std::size_t n = L.nodes.size();
    std::size_t goal = 0;
    for (std::size_t i = 1; i < n; ++i)
      if (FlatDistance(L.nodes[i].position, *chase_) < FlatDistance(L.nodes[goal].position, *chase_)) goal = i;
    // Distances to the goal over the streets, against their driving direction (few nodes: a plain scan).
    std::vector<float> dist(n, 1e30f);
    std::vector<bool> done(n, false);
    dist[goal] = 0.0f;
    for (std::size_t round = 0; round < n; ++round) {
      std::size_t u = n;
      for (std::size_t i = 0; i < n; ++i)
        if (!done[i] && (u == n || dist[i] < dist[u])) u = i;
      if (u == n || dist[u] >= 1e30f) break;
      done[u] = true;
      for (const city::CityStreet& st : L.streets) {
        const float len = FlatDistance(L.nodes[static_cast<std::size_t>(st.from)].position, L.nodes[static_cast<std::size_t>(st.to)].position);
        // A street from a to b (forward lanes) brings a closer to b.
        if (static_cast<std::size_t>(st.to) == u && st.lanesForward > 0)
          dist[static_cast<std::size_t>(st.from)] = std::min(dist[static_cast<std::size_t>(st.from)], dist[u] + len);
        if (static_cast<std::size_t>(st.from) == u && st.lanesBackward > 0)
          dist[static_cast<std::size_t>(st.to)] = std::min(dist[static_cast<std::size_t>(st.to)], dist[u] + len);
      }
    }
    int best = options.front();
    float bestCost = 1e30f;
    for (int o : options) {
      const city::CityStreet& st = L.streets[static_cast<std::size_t>(o / 2)];
      const int far = o % 2 == 1 ? st.to : st.from;
      const float cost = FlatDistance(L.nodes[static_cast<std::size_t>(st.from)].position, L.nodes[static_cast<std::size_t>(st.to)].position) +
                         dist[static_cast<std::size_t>(far)];
      if (cost < bestCost) {
        bestCost = cost;
        best = o;
      }
    }
    return best;
  }
  // Straight on more often than not, as along an avenue; else any way out.
  if (random_.Value() < 0.55f) {
    int best = options.front();
    float bestDot = -2.0f;
    for (int o : options) {
      const Leg leg = MakeLeg(o / 2, o % 2 == 1);
      if (leg.points.size() < 2) continue;
      const float d = Vector3::Dot(Flat(leg.points[1] - leg.points[0]).Normalized(), heading);
      if (d > bestDot) {
        bestDot = d;
        best = o;
      }
    }
    if (bestDot > 0.8f) return best;
  }
  return options[static_cast<std::size_t>(random_.Range(0, static_cast<int>(options.size())))];
}

void Autopilot::RebuildPath() {
  path_.clear();
  for (const Leg& l : legs_) path_.insert(path_.end(), l.points.begin(), l.points.end());
}

void Autopilot::ExtendRoute() {
  while (legs_.size() < 3) {
    const Leg& last = legs_.back();
    const std::size_t n = last.points.size();
    const Vector3 heading = n >= 2 ? Flat(last.points[n - 1] - last.points[n - 2]).Normalized() : Vector3::Zero();
    const int pick = NextStreet(last.to, last.street, heading);
    if (pick < 0) break;
    legs_.push_back(MakeLeg(pick / 2, pick % 2 == 1));
  }
  RebuildPath();
}

// From where the bike is: the nearest street point in a direction it may ride, preferring the
// way the bike faces.
void Autopilot::Plan(Vector3 pos, Vector3 fwd) {
  const city::CityLayout& L = City().layout;
  ++counts_.replans;
  legs_.clear();
  float best = 1e30f;
  Leg bestLeg;
  std::size_t bestIndex = 0;
  for (std::size_t i = 0; i < L.streets.size(); ++i) {
    for (int dir = 0; dir < 2; ++dir) {
      const bool forward = dir == 1;
      if ((forward ? L.streets[i].lanesForward : L.streets[i].lanesBackward) <= 0) continue;
      Leg leg = MakeLeg(static_cast<int>(i), forward);
      for (std::size_t k = 0; k + 1 < leg.points.size(); ++k) {
        const Vector3 along = Flat(leg.points[k + 1] - leg.points[k]).Normalized();
        // Facing the wrong way costs as much as 20 m of distance.
        const float cost = FlatDistance(pos, leg.points[k]) + 10.0f * (1.0f - Vector3::Dot(along, Flat(fwd).Normalized()));
        if (cost < best) {
          best = cost;
          bestLeg = leg;
          bestIndex = k;
        }
      }
    }
  }
  if (bestLeg.street < 0) return;
  bestLeg.points.erase(bestLeg.points.begin(), bestLeg.points.begin() + static_cast<std::ptrdiff_t>(bestIndex));
  planDistance_ = bestLeg.points.empty() ? 0.0f : FlatDistance(pos, bestLeg.points.front());
  planAt_ = now_;
  legs_.push_back(std::move(bestLeg));
  ExtendRoute();
  pathIndex_ = 0;
  mode_ = Mode::Streets;
  planReady_ = true;
}

// Now and then, off the streets: over one of the plaza's ramps, or off the quay into the harbour.
bool Autopilot::StartExcursion(Vector3 pos) {
  const content::CityPlan& plan = City();
  const float r = random_.Value();
  if (r < 0.6f && !plan.ramps.empty()) {
    const content::CityRamp& ramp = plan.ramps[static_cast<std::size_t>(random_.Range(0, static_cast<int>(plan.ramps.size())))];
    const float yaw = ramp.yaw * kPi / 180.0f;
    const Vector3 rise{std::sin(yaw), 0.0f, std::cos(yaw)};
    const Vector3 foot = ramp.position - rise * (ramp.size.z * 0.5f + 14.0f);
    // Only from a street along the plaza: straight there from farther off would cross blocks.
    if (!NearPlaza(plan, pos) || FlatDistance(pos, foot) > 90.0f) return false;
    waypoints_ = {foot, ramp.position - rise * (ramp.size.z * 0.5f + 3.0f), ramp.position + rise * (ramp.size.z * 0.5f + 12.0f)};
    ++counts_.ramps;
  } else {
    // The quay lies along the city's north edge; the sea beyond it.
    const float x = std::clamp(pos.x, plan.landMinX + 30.0f, plan.landMaxX - 30.0f);
    const Vector3 edge{x, 0.0f, plan.quayZ};
    // Only from the harbour's own road, the last street before the quay.
    const float harbourRoad = plan.z0 + plan.spacing * static_cast<float>(plan.rows - 1);
    if (std::fabs(pos.z - harbourRoad) > 8.0f) return false;
    waypoints_ = {edge - Vector3{0, 0, 8.0f}, edge + Vector3{0, 0, 25.0f}};
    ++counts_.harbour;
  }
  mode_ = Mode::Waypoints;
  waypointDeadline_ = now_ + 40.0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The ride itself.

void Autopilot::Ride(GameManager& gm, BikeControl& bike) {
  const Vector3 pos = bike.GetTransform().Position();
  const Vector3 fwd = Flat(bike.GetTransform().Forward()).Normalized();
  const float speed = bike.speed;  // [km/h]
  const float mps = speed / kSpeedUnitsPerMetrePerSecond;

  // A new bike, a respawn or a reset moves the bike at once: plan again from where it is.
  if (bikeSeen_ != &bike || FlatDistance(pos, lastPos_) > 15.0f || !planReady_) {
    if (bikeSeen_ != &bike) {
      nextSiren_ = now_ + Seconds(random_, 5.0f, 30.0f);
      nextNitro_ = now_ + Seconds(random_, 8.0f, 20.0f);
      nextExcursion_ = now_ + Seconds(random_, 40.0f, 120.0f);
      stuckSince_ = reverseUntil_ = crashSince_ = -1;
      stuckTries_ = 0;
      strikes_ = 0;
      watchAt_ = now_;
      watchPos_ = pos;
    }
    bikeSeen_ = &bike;
    Plan(pos, fwd);
  }
  lastPos_ = pos;

  // No headway for a long while (wedged where reversing does not free it): the reset button,
  // and when that does not help either, a new ride from the pause panel.
  if (now_ - watchAt_ > 30.0) {
    if (FlatDistance(pos, watchPos_) < 15.0f && !bike.crash) {
      ++strikes_;
      if (strikes_ >= 3 && !(runEnd_ && rt_.GetTime().RealTicks() + SecondsToTicks(60.0) > *runEnd_)) {
        gm.Restart();
        ++counts_.restarts;
        strikes_ = 0;
        return;
      }
      gm.Reset_player();
      ++counts_.resets;
    } else {
      strikes_ = 0;
    }
    watchAt_ = now_;
    watchPos_ = pos;
  }

  // A pursuit: the siren on, and the route planned toward the suspect every few seconds.
  const PursuitManager* pursuit = PursuitManager::Instance.Get();
  const bool chasing = pursuit && pursuit->Active();
  const int suspect = chasing ? pursuit->Suspect() : -1;
  if (chasing) {
    chase_ = pursuit->SuspectPosition();
    if (chaseId_ != suspect) ++counts_.chases;
    chaseId_ = suspect;
    if (gm.PS && !gm.PS->moop_enabled) {
      gm.SireOnOff();
      ++counts_.sirens;
    }
    // The leg under way is kept (the bike stays on its street); the ones after it are chosen again
    // toward where the suspect is now.
    if (now_ - chasePlanAt_ > 1.5 && mode_ == Mode::Streets && !legs_.empty()) {
      chasePlanAt_ = now_;
      legs_.resize(1);
      ExtendRoute();
    }
  } else {
    chase_.reset();
    chaseId_ = -1;
  }

  // Siren and light bar, on and off.
  if (now_ >= nextSiren_ && !chasing) {
    gm.SireOnOff();
    ++counts_.sirens;
    nextSiren_ = now_ + Seconds(random_, 15.0f, 70.0f);
  }

  // A fallen rider: the reset button after a moment.
  if (bike.crash) {
    if (crashSince_ < 0) crashSince_ = now_;
    Drive(gm, 0, 0, 0);
    if (now_ - crashSince_ > 2.5) {
      gm.Reset_player();
      ++counts_.resets;
      crashSince_ = -1;
    }
    return;
  }
  crashSince_ = -1;

  // Reversing out of a standstill against something.
  if (now_ < reverseUntil_) {
    Drive(gm, 0, -1, -steerSign_);
    return;
  }

  // -- where to --
  Vector3 target = pos + fwd * 10.0f;
  float turn = 0;  // heading change ahead [deg]
  float cornerLimit = 1e9f;  // [km/h]
  if (mode_ == Mode::Waypoints) {
    while (!waypoints_.empty() && FlatDistance(pos, waypoints_.front()) < 5.0f) waypoints_.erase(waypoints_.begin());
    if (waypoints_.empty() || now_ > waypointDeadline_) {
      waypoints_.clear();
      Plan(pos, fwd);
    } else {
      target = waypoints_.front();
      turn = std::fabs(HeadingTo(fwd, target - pos)) * 0.5f;
    }
  }
  if (mode_ == Mode::Streets) {
    // The nearest path point a little ahead of the last one.
    float best = 1e30f;
    const std::size_t end = std::min(path_.size(), pathIndex_ + 12);
    for (std::size_t i = pathIndex_; i < end; ++i) {
      const float d = FlatDistance(pos, path_[i]);
      if (d < best) {
        best = d;
        pathIndex_ = i;
      }
    }
    // Well off the path (thrown off, or it was far from every street when planned, and did
    // not come nearer): plan again, at most every few seconds, and drive on meanwhile.
    if (best > std::max(25.0f, planDistance_ + 10.0f) && now_ - planAt_ > 3.0) Plan(pos, fwd);
    planDistance_ = std::min(planDistance_, best);
    // Drop legs behind the bike and add new ones ahead.
    while (!legs_.empty() && pathIndex_ >= legs_.front().points.size()) {
      pathIndex_ -= legs_.front().points.size();
      legs_.erase(legs_.begin());
      ExtendRoute();
      if (now_ >= nextExcursion_ && StartExcursion(pos)) {
        nextExcursion_ = now_ + Seconds(random_, 60.0f, 180.0f);
        return;
      }
    }
    auto ahead = [&](float metres) {
      std::size_t i = pathIndex_;
      Vector3 p = path_.empty() ? pos : path_[std::min(i, path_.size() - 1)];
      float left = metres;
      while (i + 1 < path_.size()) {
        const float seg = FlatDistance(path_[i], path_[i + 1]);
        if (seg >= left) return p + (path_[i + 1] - path_[i]) * (left / std::max(seg, 1e-3f));
        left -= seg;
        ++i;
        p = path_[i];
      }
      return p;
    };
    const float look = std::clamp(mps * 0.7f + 5.0f, 7.0f, 20.0f);
    target = ahead(look);
    const Vector3 far = ahead(std::clamp(mps * 3.0f + 10.0f, 20.0f, 75.0f));
    turn = std::fabs(HeadingTo(fwd, far - pos));
    // Slow enough for every corner of the next stretch: each corner's speed, plus what the
    // brakes take off on the way there.
    if (pathIndex_ + 1 < path_.size()) {
      const Vector3 now = Flat(path_[pathIndex_ + 1] - path_[pathIndex_]).Normalized();
      float along = FlatDistance(pos, path_[pathIndex_ + 1]);
      for (std::size_t k = pathIndex_ + 1; k + 1 < path_.size() && along < 120.0f; ++k) {
        const Vector3 dir = Flat(path_[k + 1] - path_[k]);
        const float len = dir.Magnitude();
        if (len < 1e-3f) continue;
        const float corner = std::fabs(HeadingTo(now, dir));
        const float cornerSpeed = std::max(kCornerSpeed, cruise_ - std::max(0.0f, corner - 8.0f) * 1.6f);  // [km/h]
        const float v = cornerSpeed / kSpeedUnitsPerMetrePerSecond;
        const float allowed = std::sqrt(v * v + 2.0f * kBraking * std::max(0.0f, along - 4.0f)) * kSpeedUnitsPerMetrePerSecond;
        cornerLimit = std::min(cornerLimit, allowed);
        along += len;
      }
    }
  }

  // Faster on the avenues, within what the bike can do.
  float cruise = chasing ? cruise_ * 1.5f : cruise_;
  if (mode_ == Mode::Streets && !legs_.empty() && City().layout.streets[static_cast<std::size_t>(legs_.front().street)].main)
    cruise = std::min(cruise_ * 1.35f, bike.bikeSetting.LimitForwardSpeed * 0.9f);
  float limit = std::min(cornerLimit, turn < 10.0f ? cruise : std::max(kCornerSpeed, cruise - (turn - 10.0f) * 1.5f));
  // -- cars ahead --
  bool nearestFree = true;
  if (TrafficLaneManager* traffic = TrafficLaneManager::Instance.Get()) {
    const std::vector<VehicleTrafficData>& cars = traffic->GetCarData();
    const SirenYield* yield = SirenYield::Instance.Get();
    const Vector3 right = content::RightOf(fwd);
    float nearest = 1e30f;
    int nearestId = -1;
    bool leftClear = true;
    const float reach = 10.0f + mps * 1.4f;
    for (std::size_t i = 0; i < cars.size(); ++i) {
      const SceneObject* car = cars[i].VehicleObj.Get();
      if (!car || static_cast<int>(i) == suspect) continue;  // the suspect is followed, below
      // A car that has pulled over for the siren is passed on its left, not followed.
      if (yield && yield->IsYielding(static_cast<int>(i)) && Vector3::Dot(car->transform.Position() - pos, content::RightOf(fwd)) > -0.5f)
        continue;
      const Vector3 d = car->transform.Position() - pos;
      if (std::fabs(d.y) > 5.0f) continue;  // parked out of play, or on another level
      const float along = Vector3::Dot(d, fwd), side = Vector3::Dot(d, right);
      if (along > 0.0f && along < reach && std::fabs(side) < 2.2f && along < nearest) {
        nearest = along;
        nearestId = static_cast<int>(i);
      }
      if (along > -8.0f && along < 45.0f && side < -1.5f && side > -7.5f) leftClear = false;
    }
    if (static_cast<int>(nearestId) != obstacleId_ && nearestId >= 0) {
      // A new car in the way: ram it now and then, overtake it when the other side is clear,
      // else follow it.
      const float r = random_.Value();
      if (r < 0.1f && !chasing) {
        ramId_ = nearestId;
        ramUntil_ = now_ + 4.0;
        ++counts_.rams;
      } else if (r < 0.6f && leftClear && speed > 15.0f) {
        overtakeUntil_ = now_ + 3.5;
        ++counts_.overtakes;
      } else {
        ++counts_.brakes;
      }
    }
    // Stood behind the same car for a while (it may be waiting for the bike): round it.
    if (nearestId >= 0 && nearestId == obstacleId_ && speed < 5.0f) {
      if (obstacleSince_ < 0) obstacleSince_ = now_;
      if (now_ - obstacleSince_ > 4.0 && now_ >= overtakeUntil_ && leftClear) {
        overtakeUntil_ = now_ + 3.5;
        obstacleSince_ = -1;
        ++counts_.overtakes;
      } else if (now_ - obstacleSince_ > 8.0) {
        // No way round, and the car may be waiting for the bike: back off out of its way.
        reverseUntil_ = now_ + 1.5;
        steerSign_ = 1.0f;
        obstacleSince_ = -1;
        ++counts_.reverses;
      }
    } else if (nearestId != obstacleId_) {
      obstacleSince_ = -1;
    }
    obstacleId_ = nearestId;
    nearestFree = nearestId < 0;
    if (now_ < ramUntil_ && ramId_ >= 0 && static_cast<std::size_t>(ramId_) < cars.size() && cars[static_cast<std::size_t>(ramId_)].VehicleObj) {
      target = cars[static_cast<std::size_t>(ramId_)].VehicleObj->transform.Position();
      limit = std::max(limit, 45.0f);
    } else if (now_ < overtakeUntil_) {
      target = target - right * 3.6f;  // by the left, a lane over
    } else if (nearestId >= 0) {
      // Keep behind it: stop close up, slow further out.
      limit = nearest < 7.0f ? 0.0f : std::min(limit, nearest * 2.0f);
    }
  }

  // -- the suspect close ahead: right behind it, at its speed --
  if (chasing && chase_) {
    const Vector3 d = Flat(*chase_ - pos);
    const float dist = d.Magnitude();
    // Only straight ahead on the bike's street: a suspect round a corner is reached by the streets.
    if (dist < 40.0f && dist > 0.1f && Vector3::Dot(d / dist, fwd) > 0.85f &&
        std::fabs(Vector3::Dot(d, content::RightOf(fwd))) < 6.0f) {
      target = *chase_;
      // Its speed now (it stops at junctions and behind cars): close up to arrest range, never into it.
      const TrafficLaneManager* traffic = TrafficLaneManager::Instance.Get();
      const AIVehicleLaneData* entry = traffic ? const_cast<TrafficLaneManager*>(traffic)->EntryOf(suspect) : nullptr;
      const float suspectKmh = (entry ? entry->VehicleSpeed : PursuitManager::kSuspectSpeed) * 15.0f * kSpeedUnitsPerMetrePerSecond;
      const float chaseLimit = dist < 6.0f ? 0.0f : std::clamp(suspectKmh + (dist - 9.0f) * 3.0f, 0.0f, suspectKmh + 30.0f);
      limit = nearestFree ? chaseLimit : std::min(limit, chaseLimit);
    }
  }

  // -- steering and speed --
  const float heading = HeadingTo(fwd, target - pos);
  const float steer = std::clamp(heading / 20.0f, -1.0f, 1.0f);
  float throttle = 0, brake = 0;
  if (speed < limit - 4.0f) {
    throttle = 1;
  } else if (speed > limit + 8.0f) {
    brake = -1;
  } else if (speed < limit) {
    throttle = 0.35f;
  }

  // -- nitro on a straight --
  // A straight with room to spare before the next corner.
  const bool straight = turn < 8.0f && speed > 45.0f && cornerLimit > speed + 15.0f && nearestFree && limit >= cruise;
  if (now_ >= nextNitro_ && straight && bike.powerShift > 30.0f) {
    nitroUntil_ = now_ + Seconds(random_, 1.5f, 4.0f);
    nextNitro_ = now_ + Seconds(random_, 12.0f, 40.0f);
    ++counts_.nitros;
  }
  const bool nitro = now_ < nitroUntil_ && straight;
  if (nitro != lastNitro_) gm.Nitro(lastNitro_ = nitro);

  // -- stuck: throttle open, no speed --
  if (throttle > 0 && speed < 3.0f) {
    if (stuckSince_ < 0) stuckSince_ = now_;
    if (now_ - stuckSince_ > 2.5) {
      stuckSince_ = -1;
      if (++stuckTries_ > 3) {
        gm.Reset_player();
        ++counts_.resets;
        stuckTries_ = 0;
      } else {
        reverseUntil_ = now_ + 1.5;
        steerSign_ = heading >= 0 ? 1.0f : -1.0f;
        ++counts_.reverses;
      }
    }
  } else if (speed > 10.0f) {
    stuckSince_ = -1;
    stuckTries_ = 0;
  }
  Drive(gm, throttle, brake, steer);
}

}  // namespace lk::app
