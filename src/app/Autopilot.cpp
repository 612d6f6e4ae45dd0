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
constexpr float kDegrees = 180.0f / kPi;
// What the pilot plans with, well within what the bikes do: their brakes take 5.5-7 m/s^2 off,
// and on a bend their tyres hold about 5 m/s^2 before the front runs wide.
constexpr float kBraking = 4.5f;      // [m/s^2]
constexpr float kSideGrip = 4.0f;     // [m/s^2]
// After a suspect it rides nearer those limits: later on the brakes, quicker round the corners.
constexpr float kChaseBraking = 5.5f;   // [m/s^2]
constexpr float kChaseSideGrip = 4.6f;  // [m/s^2]
constexpr float kTurnRadius = 12.0f;  // of the pilot's line through a junction's turn [m]
constexpr float kMinCorner = 12.0f;   // the slowest it takes any bend [km/h]
constexpr float kSteerGive = 1.8f;    // the bike turns as a rigid one of this many wheelbases would
constexpr float kPassClear = 2.3f;    // the bike's line beside a car it passes, from the car's middle [m]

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
  cruise_ = random_.Range(0.55f, 0.8f);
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
// Controls: each value goes on only when the bike's own differs, as the keyboard's do, so nothing
// else that writes them is fought every frame; and whatever let go of them (a pause, an advert
// over the ride, a respawn) is answered by the next frame.

void Autopilot::Drive(GameManager& gm, const BikeControl& bike, float throttle, float brake, float steer, bool nitro) {
  if (bike.accelFwd != throttle) gm.Accelration(throttle);
  if (bike.accelBack != brake) gm.Brake(brake);
  if (bike.steerAmount != steer) gm.Steering(steer);
  if (bike.shift != nitro) gm.Nitro(nitro);
}

void Autopilot::Release() {
  if (GameManager* gm = GameManager::Instance.Get()) gm->reset_all_inputs();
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
    // At the junction nearest the suspect: the way out that heads most toward it.
    if (static_cast<std::size_t>(node) == goal) {
      const Vector3 toward = Flat(*chase_ - L.nodes[goal].position);
      float bestDot = -1e30f;
      for (int o : options) {
        const Leg leg = MakeLeg(o / 2, o % 2 == 1);
        if (leg.points.size() < 2) continue;
        const float d = Vector3::Dot(Flat(leg.points.back() - leg.points.front()).Normalized(), toward);
        if (d > bestDot) {
          bestDot = d;
          best = o;
        }
      }
      return best;
    }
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
  // On the way to the plaza or the harbour: mostly the way out that ends nearest to it.
  if (goal_ && random_.Value() < 0.85f) {
    int best = options.front();
    float bestDistance = 1e30f;
    for (int o : options) {
      const city::CityStreet& s = L.streets[static_cast<std::size_t>(o / 2)];
      const int end = o % 2 == 1 ? s.to : s.from;
      const float d = FlatDistance(L.nodes[static_cast<std::size_t>(end)].position, *goal_);
      if (d < bestDistance) {
        bestDistance = d;
        best = o;
      }
    }
    return best;
  }
  // Straight on more often than not, and most often along an avenue, where the speed builds;
  // else any way out.
  const bool onAvenue = cameFrom >= 0 && L.streets[static_cast<std::size_t>(cameFrom)].main;
  // Off a side street, onto an avenue half the time: that is where a bike opens up.
  if (!onAvenue && random_.Value() < 0.5f) {
    std::vector<int> avenues;
    for (int o : options)
      if (L.streets[static_cast<std::size_t>(o / 2)].main) avenues.push_back(o);
    if (!avenues.empty()) return avenues[static_cast<std::size_t>(random_.Range(0, static_cast<int>(avenues.size())))];
  }
  if (random_.Value() < (onAvenue ? 0.85f : 0.55f)) {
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

// A leg on at the end of the path. Where the route turns from one street into the next, the
// corner becomes an arc the bike can ride: wide enough for its steering (a bike turns no tighter
// than about 10 m), and a turn to the right runs out to the middle of the street it turns into,
// as the kerb lane's corner is too tight for that; then back to the lane.
void Autopilot::AppendLeg(const Leg& leg) {
  std::vector<Vector3> next = leg.points;
  const std::size_t n = path_.size();
  if (n >= 2 && next.size() >= 2) {
    const Vector3 din = Flat(path_[n - 1] - path_[n - 2]).Normalized();
    const Vector3 dout = Flat(next[1] - next[0]).Normalized();
    const float turn = HeadingTo(din, dout);  // positive: to the right [deg]
    if (std::fabs(turn) > 15.0f && std::fabs(turn) < 150.0f) {
      float outShift = 0.0f;
      if (turn > 0) {
        const city::CityStreet& st = City().layout.streets[static_cast<std::size_t>(leg.street)];
        const int lanes = std::max(1, leg.forward ? st.lanesForward : st.lanesBackward);
        outShift = st.laneWidth * (static_cast<float>(lanes) - 0.5f);
      }
      const Vector3 outRight = content::RightOf(dout);
      // Where the lines in and out cross.
      const Vector3 a = path_[n - 1], b = next[0] - outRight * outShift;
      const float cross = din.x * dout.z - din.z * dout.x;
      const float t = ((b.x - a.x) * dout.z - (b.z - a.z) * dout.x) / cross;
      const Vector3 c = a + din * t;
      const float half = std::fabs(turn) * 0.5f / kDegrees;
      // No longer than the two streets give.
      float inRoom = 0;
      for (std::size_t k = n; k-- > 0;) {
        if (pathStreet_[k] != pathStreet_[n - 1]) break;
        inRoom = -Vector3::Dot(path_[k] - c, din);
      }
      const float outRoom = Vector3::Dot(next.back() - c, dout) - 1.0f;
      const float tangent = std::min({kTurnRadius * std::tan(half), inRoom, outRoom});
      if (tangent > 1.0f) {
        while (path_.size() > 1 && Vector3::Dot(path_.back() - c, din) > -tangent) {
          path_.pop_back();
          pathStreet_.pop_back();
        }
        const Vector3 p0 = c - din * tangent, p1 = c + dout * tangent;
        const float radius = tangent / std::tan(half);
        const Vector3 centre = p0 + content::RightOf(din) * (turn > 0 ? radius : -radius);
        const Vector3 from = p0 - centre, to = p1 - centre;
        const float total = 2.0f * half;
        const int steps = std::max(3, static_cast<int>(std::ceil(radius * total / 2.0f)));
        for (int i = 0; i <= steps; ++i) {
          const float ang = total * static_cast<float>(i) / static_cast<float>(steps);
          const Vector3 q = (from * std::sin(total - ang) + to * std::sin(ang)) / std::sin(total);
          path_.push_back(Vector3{centre.x + q.x, a.y, centre.z + q.z});
          pathStreet_.push_back(leg.street);
        }
        std::size_t first = 0;
        while (first < next.size() && Vector3::Dot(next[first] - c, dout) < tangent + 0.5f) ++first;
        next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(first));
        // Back into the lane over the next 20 m.
        for (Vector3& p : next) {
          const float k = std::clamp(1.0f - (Vector3::Dot(p - c, dout) - tangent) / 20.0f, 0.0f, 1.0f);
          p = p - outRight * (outShift * k);
        }
      }
    }
  }
  path_.insert(path_.end(), next.begin(), next.end());
  pathStreet_.insert(pathStreet_.end(), next.size(), leg.street);
  lastLeg_ = leg;
  // The bend at each point: its heading change over its two segments. [1/m]
  bend_.assign(path_.size(), 0.0f);
  for (std::size_t k = 1; k + 1 < path_.size(); ++k) {
    const Vector3 d0 = Flat(path_[k] - path_[k - 1]), d1 = Flat(path_[k + 1] - path_[k]);
    const float l0 = d0.Magnitude(), l1 = d1.Magnitude();
    if (l0 < 1e-3f || l1 < 1e-3f) continue;
    bend_[k] = std::fabs(HeadingTo(d0, d1)) / kDegrees / (0.5f * (l0 + l1));
  }
}

// Far enough ahead to stop from the top speed before the path's end.
void Autopilot::ExtendRoute() {
  for (int added = 0; added < 8 && lastLeg_.street >= 0; ++added) {
    float ahead = 0;
    for (std::size_t k = pathIndex_; k + 1 < path_.size(); ++k) ahead += FlatDistance(path_[k], path_[k + 1]);
    if (ahead > 420.0f) break;
    const std::size_t n = lastLeg_.points.size();
    const Vector3 heading = n >= 2 ? Flat(lastLeg_.points[n - 1] - lastLeg_.points[n - 2]).Normalized() : Vector3::Zero();
    const int pick = NextStreet(lastLeg_.to, lastLeg_.street, heading);
    if (pick < 0) break;
    AppendLeg(MakeLeg(pick / 2, pick % 2 == 1));
  }
}

// From where the bike is: the nearest street point in a direction it may ride, preferring the
// way the bike faces.
void Autopilot::Plan(Vector3 pos, Vector3 fwd) {
  const city::CityLayout& L = City().layout;
  ++counts_.replans;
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
  path_.clear();
  pathStreet_.clear();
  pathIndex_ = 0;
  AppendLeg(bestLeg);
  ExtendRoute();
  mode_ = Mode::Streets;
  planReady_ = true;
}

// Now and then, off the streets: over one of the plaza's ramps, or through a gap in the quay's
// barrier into the harbour. The route heads there first; the run starts once the bike is close.
void Autopilot::ChooseExcursion() {
  const content::CityPlan& plan = City();
  excursion_ = random_.Value() < 0.6f && !plan.ramps.empty() && plan.plaza.first >= 0 ? 0 : 1;
  if (excursion_ == 0) {
    goal_ = Vector3{plan.x0 + plan.spacing * (static_cast<float>(plan.plaza.first) + 0.5f), 0.0f,
                    plan.z0 + plan.spacing * (static_cast<float>(plan.plaza.second) + 0.5f)};
  } else {
    goal_ = Vector3{random_.Range(plan.landMinX + 60.0f, plan.landMaxX - 60.0f), 0.0f,
                    plan.z0 + plan.spacing * static_cast<float>(plan.rows - 1)};
  }
}

bool Autopilot::StartExcursion(Vector3 pos, Vector3 fwd) {
  const content::CityPlan& plan = City();
  if (excursion_ == 0) {
    const content::CityRamp& ramp = plan.ramps[static_cast<std::size_t>(random_.Range(0, static_cast<int>(plan.ramps.size())))];
    const float yaw = ramp.yaw * kPi / 180.0f;
    const Vector3 rise{std::sin(yaw), 0.0f, std::cos(yaw)};
    const Vector3 foot = ramp.position - rise * (ramp.size.z * 0.5f + 14.0f);
    // Only from a street along the plaza: straight there from farther off would cross blocks.
    if (!NearPlaza(plan, pos) || FlatDistance(pos, foot) > 90.0f) return false;
    // From behind its foot, on a line to it clear of every ramp (their high ends are walls).
    if (Vector3::Dot(pos - ramp.position, rise) > -(ramp.size.z * 0.5f + 6.0f)) return false;
    for (const content::CityRamp& other : plan.ramps) {
      const float oy = other.yaw * kPi / 180.0f;
      const Vector3 along{std::sin(oy), 0.0f, std::cos(oy)};
      const Vector3 across = content::RightOf(along);
      for (float f = 0; f <= 1.0f; f += 0.02f) {
        const Vector3 d = pos + (foot - pos) * f - other.position;
        if (std::fabs(Vector3::Dot(d, along)) < other.size.z * 0.5f + 2.0f && std::fabs(Vector3::Dot(d, across)) < other.size.x * 0.5f + 2.0f)
          return false;
      }
    }
    waypoints_ = {foot, ramp.position - rise * (ramp.size.z * 0.5f + 3.0f), ramp.position + rise * (ramp.size.z * 0.5f + 12.0f)};
    ++counts_.ramps;
  } else {
    // From the harbour's own road, the last street before the quay, a little before a street's
    // end at the water (where the barrier has its gap), riding along the road.
    const float harbourRoad = plan.z0 + plan.spacing * static_cast<float>(plan.rows - 1);
    if (std::fabs(pos.z - harbourRoad) > 8.0f || std::fabs(fwd.x) < 0.8f) return false;
    float gap = 1e9f;
    for (int k = 0; k < plan.columns; ++k) {
      const float x = plan.x0 + plan.spacing * static_cast<float>(k);
      const float along = (x - pos.x) * (fwd.x > 0 ? 1.0f : -1.0f);
      if (along > 15.0f && along < 45.0f) gap = x;
    }
    if (gap > 1e8f) return false;
    // Along the road to the junction there, then up the street's end and over the edge.
    waypoints_ = {Vector3{gap, 0.0f, pos.z}, Vector3{gap, 0.0f, plan.quayZ - 2.0f}, Vector3{gap, 0.0f, plan.quayZ + 25.0f}};
    ++counts_.harbour;
  }
  goal_.reset();
  excursion_ = -1;
  lineFrom_ = pos;
  mode_ = Mode::Waypoints;
  waypointDeadline_ = now_ + 40.0;
  return true;
}

// The fastest the bike takes a bend of `bend` (1/m): its steering turns it no tighter than the
// wheelbase over the steering angle (which narrows with speed), and the tyres' grip holds it. [km/h]
float Autopilot::BendSpeed(const BikeControl& bike, float bend) const {
  const float top = bike.bikeSetting.LimitForwardSpeed;
  if (bend < 1e-4f) return top;
  const float maxSteer = std::max(1.0f, bike.bikeSetting.maxSteerAngle);
  float s = top;
  for (; s > kMinCorner; s -= 2.0f) {
    const float angle = maxSteer / std::clamp(s / maxSteer, 1.0f, maxSteer);
    const float tightest = std::tan(angle / kDegrees) / wheelbase_;  // [1/m]
    const float v = s / kSpeedUnitsPerMetrePerSecond;
    if (bend < 0.8f * tightest && v * v * bend < grip_) break;
  }
  return std::max(s, kMinCorner);
}

// Close behind the suspect on the way it took: the point steered at lies `look` on along its
// trail (and on past it along its lane), the speed keeps to the trail's bends and closes up to a
// few metres behind it. False while the bike is not on that way (the streets lead there).
bool Autopilot::FollowTrail(const BikeControl& bike, Vector3 pos, Vector3 fwd, float look, float suspectKmh, Vector3& target,
                            float& limit) {
  if (trail_.size() < 2) return false;
  // The trail's point nearest the bike, near enough to be on it, and going the bike's way (once
  // on it, a sharp corner of it may face across for a moment).
  std::size_t near = trail_.size();
  float best = onTrail_ ? 9.0f : 7.0f;
  for (std::size_t i = 0; i + 1 < trail_.size(); ++i) {
    const float d = FlatDistance(pos, trail_[i]);
    if (d >= best) continue;
    const Vector3 dir = Flat(trail_[i + 1] - trail_[i]).Normalized();
    if (Vector3::Dot(dir, fwd) < (onTrail_ ? -0.3f : 0.3f)) continue;
    best = d;
    near = i;
  }
  if (near == trail_.size()) return false;
  // Measured from where the bike is along that point's segment.
  const Vector3 seg0 = Flat(trail_[near + 1] - trail_[near]);
  const float len0 = std::max(seg0.Magnitude(), 1e-3f);
  const float done = std::clamp(Vector3::Dot(Flat(pos - trail_[near]), seg0 / len0), 0.0f, len0);
  float gap = -done;
  for (std::size_t k = near; k + 1 < trail_.size(); ++k) gap += FlatDistance(trail_[k], trail_[k + 1]);
  gap += FlatDistance(trail_.back(), suspectAt_);
  std::size_t i = near;
  float left = look + done;
  target = suspectAt_ + suspectWay_ * look;
  for (; i + 1 < trail_.size(); ++i) {
    const float seg = FlatDistance(trail_[i], trail_[i + 1]);
    if (seg >= left) {
      target = trail_[i] + (trail_[i + 1] - trail_[i]) * (left / std::max(seg, 1e-3f));
      break;
    }
    left -= seg;
  }
  if (i + 1 >= trail_.size()) target = suspectAt_ + suspectWay_ * std::max(left, 2.0f);
  // Slow enough for each of its corners ahead, braked for on the way there. Its bends are taken
  // over some metres each side: the sidestep of a lane change is no corner for the bike.
  const float top = bike.bikeSetting.LimitForwardSpeed;
  constexpr std::size_t kSpan = 4;
  float allowed = top, along = len0 - done;
  for (std::size_t k = near + 1; k + 1 < trail_.size(); ++k) {
    const std::size_t a = k >= kSpan ? k - kSpan : 0, b = std::min(trail_.size() - 1, k + kSpan);
    const Vector3 d0 = Flat(trail_[k] - trail_[a]), d1 = Flat(trail_[b] - trail_[k]);
    const float l0 = d0.Magnitude(), l1 = d1.Magnitude();
    if (l0 > 1e-3f && l1 > 1e-3f) {
      const float bend = std::fabs(HeadingTo(d0, d1)) / kDegrees / (0.5f * (l0 + l1));
      const float v = BendSpeed(bike, bend) / kSpeedUnitsPerMetrePerSecond;
      allowed = std::min(allowed, std::sqrt(v * v + 2.0f * braking_ * std::max(0.0f, along - 3.0f)) * kSpeedUnitsPerMetrePerSecond);
    }
    along += FlatDistance(trail_[k], trail_[k + 1]);
  }
  // Up to a few metres behind it, at its speed (it stops at junctions and behind cars).
  const float close = gap < 5.0f ? std::max(0.0f, suspectKmh - 15.0f) : std::clamp(suspectKmh + (gap - 8.0f) * 4.0f, 0.0f, top);
  // Near it, no faster than lets the bike stop short of it should it brake hard (it stops dead
  // behind a car or at a junction), over what it would still roll on meanwhile.
  const float stop = std::sqrt(2.0f * braking_ * std::max(0.0f, gap - 3.0f)) * kSpeedUnitsPerMetrePerSecond + 0.5f * suspectKmh;
  limit = std::min({allowed, close, stop});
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
      // The wheelbase the steering works with: the axles' distance, with the tyres' give.
      const auto& wheels = bike.Wheels();
      if (wheels[0].wheel && wheels[1].wheel)
        wheelbase_ = std::max(1.0f, FlatDistance(wheels[0].wheel->transform.Position(), wheels[1].wheel->transform.Position())) * kSteerGive;
    }
    bikeSeen_ = &bike;
    Plan(pos, fwd);
  }
  lastPos_ = pos;
  // A pause, a menu or the refuelling window held the ride: no standstill counts from before it.
  if (now_ - lastRide_ > 0.5) stuckSince_ = -1;
  lastRide_ = now_;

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
  float suspectKmh = PursuitManager::kSuspectSpeed * 15.0f * kSpeedUnitsPerMetrePerSecond;
  braking_ = chasing ? kChaseBraking : kBraking;
  grip_ = chasing ? kChaseSideGrip : kSideGrip;
  if (chasing) {
    const Vector3 at = pursuit->SuspectPosition();
    if (chaseId_ != suspect) {
      ++counts_.chases;
      trail_.clear();
      onTrail_ = false;
    }
    chaseId_ = suspect;
    // Its way so far: a jump (its place taken elsewhere) starts the trail again.
    if (!trail_.empty() && FlatDistance(trail_.back(), at) > 30.0f) trail_.clear();
    if (trail_.empty() || FlatDistance(trail_.back(), at) > 2.0f) trail_.push_back(at);
    if (trail_.size() > 200) trail_.erase(trail_.begin(), trail_.begin() + 50);
    // The streets are chosen toward where it is going: the end of the lane it is on (the next
    // junction), where it will be by the time a bike some way off gets there.
    chase_ = at;
    suspectAt_ = at;
    suspectWay_ = fwd;
    TrafficLaneManager* traffic = TrafficLaneManager::Instance.Get();
    if (traffic) {
      const AIVehicleLaneData* entry = traffic->EntryOf(suspect);
      const TrafficLaneData* lane = traffic->LaneOf(suspect);
      if (entry) suspectKmh = entry->VehicleSpeed * 15.0f * kSpeedUnitsPerMetrePerSecond;
      if (entry && lane) suspectWay_ = Flat(lane->Bezier.GetVelocity(entry->VehicleProgress)).Normalized();
      // In a junction it is only known where it leaves it; far off, where it will be.
      const bool turning = lane && traffic->ActiveMapData() &&
                           traffic->ActiveMapData()->RoadData[static_cast<std::size_t>(lane->RoadID)].IntersectionID >= 0;
      if (lane && (turning || FlatDistance(pos, at) > 60.0f)) chase_ = lane->Bezier.GetPoint(3);
    }
    if (gm.PS && !gm.PS->moop_enabled) {
      gm.SireOnOff();
      ++counts_.sirens;
    }
    // The way is planned again every few seconds from where the bike is, each junction ahead
    // chosen toward where the suspect is now.
    // A suspect behind the bike: the street the other way, turned round for.
    if (now_ - chasePlanAt_ > 3.0 && mode_ == Mode::Streets) {
      chasePlanAt_ = now_;
      const Vector3 toward = Flat(*chase_ - pos).Normalized();
      Plan(pos, Vector3::Dot(toward, fwd) < -0.3f ? toward : fwd);
    }
  } else {
    chase_.reset();
    chaseId_ = -1;
    trail_.clear();
    onTrail_ = false;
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
    Drive(gm, bike, 0, 0, 0, false);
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
    Drive(gm, bike, 0, -1, -steerSign_, false);
    return;
  }

  // -- where to --
  Vector3 target = pos + fwd * 10.0f;
  float limit = bike.bikeSetting.LimitForwardSpeed;  // the speed to ride at [km/h]
  float clearAhead = 0;                              // of bends: metres the bike may ride flat out
  const float look = std::clamp(mps * 0.55f + 4.0f, 6.0f, 28.0f);  // to the point steered at [m]
  if (mode_ == Mode::Waypoints) {
    // A waypoint is passed when the bike is near it, or level with it on the line to it.
    while (!waypoints_.empty()) {
      const Vector3 to = Flat(waypoints_.front() - lineFrom_).Normalized();
      if (FlatDistance(pos, waypoints_.front()) > 5.0f && Vector3::Dot(Flat(pos - waypoints_.front()), to) < -1.0f) break;
      lineFrom_ = waypoints_.front();
      waypoints_.erase(waypoints_.begin());
    }
    if (waypoints_.empty() || now_ > waypointDeadline_) {
      waypoints_.clear();
      Plan(pos, fwd);
    } else {
      // Along the line from the last waypoint to the next, as on a path: the bike comes onto
      // the ramp or through the gap square, not from wherever it passed the last one.
      const Vector3 to = Flat(waypoints_.front() - lineFrom_).Normalized();
      const Vector3 onLine = lineFrom_ + to * Vector3::Dot(Flat(pos - lineFrom_), to);
      target = onLine + to * look;
      // Slow enough for the turn at the waypoint ahead, braked for on the way there.
      if (waypoints_.size() >= 2) {
        const float corner = std::fabs(HeadingTo(to, Flat(waypoints_[1] - waypoints_[0]))) / kDegrees;
        const float v = BendSpeed(bike, corner / 8.0f) / kSpeedUnitsPerMetrePerSecond;
        const float d = std::max(0.0f, FlatDistance(pos, waypoints_.front()) - 3.0f);
        limit = std::min(limit, std::sqrt(v * v + 2.0f * braking_ * d) * kSpeedUnitsPerMetrePerSecond);
      }
      // A brisk run at the ramp or the water, slowed for the turn towards it.
      limit = std::min(limit, std::max(45.0f, bike.bikeSetting.LimitForwardSpeed * 0.5f));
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
    // Drop the path behind the bike and add more ahead.
    if (pathIndex_ > 16) {
      const auto drop = static_cast<std::ptrdiff_t>(pathIndex_ - 2);
      path_.erase(path_.begin(), path_.begin() + drop);
      pathStreet_.erase(pathStreet_.begin(), pathStreet_.begin() + drop);
      bend_.erase(bend_.begin(), bend_.begin() + drop);
      pathIndex_ = 2;
      ExtendRoute();
    }
    if (excursion_ < 0 && now_ >= nextExcursion_ && !chasing) ChooseExcursion();
    if (excursion_ >= 0 && now_ >= nextExcursion_ && !chasing && StartExcursion(pos, fwd)) {
      nextExcursion_ = now_ + Seconds(random_, 50.0f, 120.0f);
      return;
    }
    // The point steered at: `look` metres on along the path from the nearest point's segment.
    {
      std::size_t i = pathIndex_;
      float left = look;
      if (i + 1 < path_.size()) {
        // Measured from where the bike is along its segment.
        const Vector3 seg = Flat(path_[i + 1] - path_[i]);
        const float len = std::max(seg.Magnitude(), 1e-3f);
        left += std::clamp(Vector3::Dot(Flat(pos - path_[i]), seg / len), -len, len);
      }
      target = path_.empty() ? pos + fwd * look : path_[std::min(i, path_.size() - 1)];
      while (i + 1 < path_.size()) {
        const float seg = FlatDistance(path_[i], path_[i + 1]);
        if (seg >= left) {
          target = path_[i] + (path_[i + 1] - path_[i]) * (left / std::max(seg, 1e-3f));
          break;
        }
        left -= seg;
        ++i;
        target = path_[i];
      }
    }
    // Slow enough for every bend ahead: its own speed, plus what the brakes take off on the way
    // there; the end of the path is a stop.
    float along = pathIndex_ + 1 < path_.size() ? FlatDistance(pos, path_[pathIndex_ + 1]) : 0.0f;
    const float horizon = mps * mps / (2.0f * braking_) + 40.0f;
    bool seenBend = false;
    for (std::size_t k = pathIndex_ + 1; k < path_.size() && along < horizon; ++k) {
      const float bendSpeed = k + 1 < path_.size() ? BendSpeed(bike, bend_[k]) : 0.0f;
      const float v = bendSpeed / kSpeedUnitsPerMetrePerSecond;
      const float allowed = std::sqrt(v * v + 2.0f * braking_ * std::max(0.0f, along - 3.0f)) * kSpeedUnitsPerMetrePerSecond;
      limit = std::min(limit, allowed);
      if (!seenBend && bendSpeed < bike.bikeSetting.LimitForwardSpeed * 0.9f) seenBend = true;
      if (!seenBend) clearAhead = along;
      if (k + 1 < path_.size()) along += FlatDistance(path_[k], path_[k + 1]);
    }
    if (!seenBend) clearAhead = along;
    // A side street is ridden briskly, an avenue flat out.
    const bool avenue = pathIndex_ < pathStreet_.size() && pathStreet_[pathIndex_] >= 0 &&
                        City().layout.streets[static_cast<std::size_t>(pathStreet_[pathIndex_])].main;
    // After a suspect: flat out wherever the road allows.
    if (!avenue && !chasing) limit = std::min(limit, bike.bikeSetting.LimitForwardSpeed * cruise_);
    // Round the plaza looking for a way at a ramp: slow enough to turn in.
    if (excursion_ == 0 && goal_ && FlatDistance(pos, *goal_) < 110.0f) limit = std::min(limit, 40.0f);
  }
  // -- the suspect near: along its own way, up to arrest range behind it --
  onTrail_ = chasing && mode_ == Mode::Streets && FollowTrail(bike, pos, fwd, look, suspectKmh, target, limit);
  // Met face to face, or come at it across a junction: at once toward where it is going, at its
  // speed, turning round if need be, so it stays within reach as it goes by.
  // Coming at the bike, it is met slowly enough to turn in behind it; one behind the bike is
  // reached by the streets (turning round in the road), not across the kerbs.
  if (chasing && !onTrail_ && mode_ == Mode::Streets) {
    const float dist = FlatDistance(pos, suspectAt_);
    const Vector3 meet = suspectAt_ + suspectWay_ * 6.0f;
    if (Vector3::Dot(suspectWay_, fwd) < -0.5f && Vector3::Dot(suspectAt_ - pos, fwd) > 0.0f && dist < 45.0f)
      limit = std::min(limit, 20.0f + dist * 0.5f);
    if (dist < 20.0f && std::fabs(HeadingTo(fwd, meet - pos)) < 100.0f) {
      target = meet;
      limit = std::min(limit, dist < 8.0f ? suspectKmh : suspectKmh + 15.0f);
    }
  }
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
    float passShift = 0.0f, passAt = 1e30f;
    for (std::size_t i = 0; i < cars.size(); ++i) {
      const SceneObject* car = cars[i].VehicleObj.Get();
      if (!car || static_cast<int>(i) == suspect) continue;  // the suspect is followed, below
      const Vector3 d = car->transform.Position() - pos;
      if (std::fabs(d.y) > 5.0f) continue;  // parked out of play, or on another level
      const float along = Vector3::Dot(d, fwd), side = Vector3::Dot(d, right);
      // A car that has pulled over for the siren is passed on its left, not followed: wide
      // enough of it where it stands in the bike's own lane (at the kerb edge of a one-lane road).
      if (yield && yield->IsYielding(static_cast<int>(i)) && side > -0.5f) {
        if (along > 0.0f && along < reach && side < kPassClear + 0.5f) {
          passShift = std::max(passShift, kPassClear - side);
          passAt = std::min(passAt, along);
        }
        continue;
      }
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
    // Stood behind the same car for a while (it may be waiting for the bike): round it. After a
    // suspect sooner, and from close behind it first backs off for room to turn out.
    const double roundAfter = chasing ? 2.0 : 4.0, backAfter = chasing ? 5.0 : 8.0;
    if (nearestId >= 0 && nearestId == obstacleId_ && speed < 5.0f) {
      if (obstacleSince_ < 0) obstacleSince_ = now_;
      if (chasing && now_ - obstacleSince_ > roundAfter && now_ >= overtakeUntil_ && leftClear && nearest < 6.0f && backedOffFrom_ != nearestId) {
        reverseUntil_ = now_ + 2.0;
        steerSign_ = 0.0f;
        backedOffFrom_ = nearestId;
        ++counts_.reverses;
      } else if (now_ - obstacleSince_ > roundAfter && now_ >= overtakeUntil_ && leftClear) {
        overtakeUntil_ = now_ + 3.5;
        obstacleSince_ = -1;
        ++counts_.overtakes;
      } else if (now_ - obstacleSince_ > backAfter) {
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
    // A car to ram while it is still ahead and near; once passed or lost, back to the route.
    if (now_ < ramUntil_ && ramId_ >= 0 && static_cast<std::size_t>(ramId_) < cars.size() && cars[static_cast<std::size_t>(ramId_)].VehicleObj) {
      const Vector3 car = cars[static_cast<std::size_t>(ramId_)].VehicleObj->transform.Position();
      if (std::fabs(HeadingTo(fwd, car - pos)) > 35.0f || FlatDistance(car, pos) > 40.0f) ramUntil_ = -1;
    }
    if (now_ < ramUntil_ && ramId_ >= 0 && static_cast<std::size_t>(ramId_) < cars.size() && cars[static_cast<std::size_t>(ramId_)].VehicleObj) {
      target = cars[static_cast<std::size_t>(ramId_)].VehicleObj->transform.Position();
      limit = std::max(limit, 45.0f);
    } else if (now_ < overtakeUntil_) {
      target = target - right * 3.6f;  // by the left, a lane over
    } else if (passShift > 0.0f) {
      target = target - right * passShift;
      limit = std::min(limit, std::max(50.0f, speed - (passAt < 15.0f ? 10.0f : 0.0f)));
    } else if (nearestId >= 0) {
      // Keep behind it: stop close up, slow further out.
      limit = std::min(limit, std::sqrt(2.0f * braking_ * std::max(0.0f, nearest - 7.0f)) * kSpeedUnitsPerMetrePerSecond);
    }
  }

  // Facing away from where it goes (after a bump, a replan, a sharp bend): no faster than the
  // bike can turn there.
  const float heading = HeadingTo(fwd, target - pos);
  const float wantBend = 2.0f * std::sin(std::min(std::fabs(heading), 90.0f) / kDegrees) / std::max(look, 1.0f);
  limit = std::min(limit, BendSpeed(bike, wantBend));

  // -- steering and speed --
  // Pure pursuit: the bend that brings the bike onto the point steered at, as a steering angle
  // for its wheelbase, over the steering angle its speed allows.
  const float aim = HeadingTo(fwd, target - pos);
  const float bendTo = 2.0f * std::sin(std::clamp(aim, -90.0f, 90.0f) / kDegrees) / std::max(FlatDistance(pos, target), 1.0f);
  const float maxSteer = std::max(1.0f, bike.bikeSetting.maxSteerAngle);
  const float steerRange = maxSteer / std::clamp(speed / maxSteer, 1.0f, maxSteer);  // [deg]
  const float steer = std::clamp(std::atan(bendTo * wheelbase_) * kDegrees / steerRange, -1.0f, 1.0f);
  float throttle = 0, brake = 0;
  if (speed < limit - 2.0f) {
    throttle = 1;
  } else if (speed > limit + 3.0f && speed > 2.0f) {
    // Hard when well over; a brake held at a standstill would reverse.
    brake = -std::clamp((speed - limit) / 12.0f, 0.3f, 1.0f);
  } else if (speed < limit) {
    throttle = 0.4f;
  }

  // -- nitro on a straight --
  // A straight with room to spare: no bend and no car for a good way.
  const bool straight = std::fabs(aim) < 6.0f && speed > 40.0f && nearestFree && mode_ == Mode::Streets &&
                        clearAhead > std::max(120.0f, mps * 4.0f) && speed < bike.bikeSetting.LimitForwardSpeed * 0.97f;
  if (now_ >= nextNitro_ && straight && bike.powerShift > 30.0f) {
    nitroUntil_ = now_ + Seconds(random_, 1.5f, 4.0f);
    nextNitro_ = now_ + Seconds(random_, 8.0f, 25.0f);
    ++counts_.nitros;
  }
  const bool nitro = now_ < nitroUntil_ && straight && throttle > 0;

  // -- stuck: throttle open, no speed --
  if (throttle > 0 && speed < 3.0f) {
    if (stuckSince_ < 0) stuckSince_ = now_;
    if (now_ - stuckSince_ > 2.5) {
      stuckSince_ = -1;
      // Stuck again where it was stuck before: backing off does not free it.
      stuckTries_ = FlatDistance(pos, stuckPos_) < 12.0f ? stuckTries_ + 1 : 1;
      stuckPos_ = pos;
      if (stuckTries_ > 2) {
        gm.Reset_player();
        ++counts_.resets;
        stuckTries_ = 0;
      } else {
        // Longer when the way on lies behind: room to turn.
        reverseUntil_ = now_ + (std::fabs(aim) > 90.0f ? 3.0 : 1.5);
        steerSign_ = heading >= 0 ? 1.0f : -1.0f;
        ++counts_.reverses;
        // Off the streets (a ramp's side, a post by the quay): back to the streets.
        if (mode_ == Mode::Waypoints) waypointDeadline_ = now_;
      }
    }
  } else if (speed > 10.0f) {
    stuckSince_ = -1;
  }
  Drive(gm, bike, throttle, brake, steer, nitro);
}

}  // namespace lk::app
