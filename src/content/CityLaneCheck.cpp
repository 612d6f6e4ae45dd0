// The city's places kept off the traffic: every prop, pickup, the start and respawn points are tested
// against the corridors the cars sweep along their lanes and through the junctions' connectors.
// Whatever stands in one is pushed out sideways, or left out when it cannot be put clear nearby,
// so no car ever drives into a cone row and no idle player waits in a lane.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "content/City.h"

namespace content {

namespace {

using lk::Vector3;

// Half the width of the strip a car body sweeps along a connector: half a lane, and a long body's
// overhang on a tight turn (a bus's front corner runs about a metre outside the curve). [m]
constexpr float kTurnCorridorHalfWidth = 2.75f;
// Half the width of an ordinary lane's strip when its street gives none. [m]
constexpr float kDefaultLaneHalfWidth = 1.75f;
// Spacing of the points a lane is tested at. [m]
constexpr float kSampleSpacing = 0.5f;
// How far an offender is moved at most before it is left out instead. [m]
constexpr float kMaxShift = 6.0f;

struct Corridor {
  std::vector<Vector3> points;  // along the lane, flat (y 0)
  float halfWidth = 0;
  Vector3 lo, hi;  // bounds of the points
  const TrafficRoadData* road = nullptr;
  int lane = 0;
};

Vector3 Flat(Vector3 v) { return {v.x, 0.0f, v.z}; }

std::vector<Corridor> Corridors(const MapTrafficData& map, const city::CityLayout& layout) {
  std::vector<Corridor> out;
  for (const TrafficRoadData& road : map.RoadData) {
    float half = road.IntersectionID >= 0 ? kTurnCorridorHalfWidth : kDefaultLaneHalfWidth;
    if (road.IntersectionID < 0 && road.SourceIndex >= 0 && road.SourceIndex < static_cast<int>(layout.streets.size()))
      half = layout.streets[static_cast<std::size_t>(road.SourceIndex)].laneWidth * 0.5f;
    for (int l = 0; l < static_cast<int>(road.Lanes.size()); ++l) {
      const LaneCurve& curve = road.Lanes[static_cast<std::size_t>(l)].Bezier;
      Corridor c;
      c.halfWidth = half;
      c.road = &road;
      c.lane = l;
      // The control polygon is at least as long as the curve.
      float length = 0.0f;
      Vector3 last = curve.GetPoint(0);
      for (int k = 1; k <= curve.ControlPointCount; ++k) length += Vector3::Distance(last, curve.GetPoint(k)), last = curve.GetPoint(k);
      length += Vector3::Distance(last, curve.GetPoint(3));
      const int n = std::max(2, static_cast<int>(std::ceil(length / kSampleSpacing)) + 1);
      c.lo = {std::numeric_limits<float>::max(), 0, std::numeric_limits<float>::max()};
      c.hi = {std::numeric_limits<float>::lowest(), 0, std::numeric_limits<float>::lowest()};
      for (int i = 0; i < n; ++i) {
        const Vector3 p = Flat(curve.GetPosition(static_cast<float>(i) / static_cast<float>(n - 1), true));
        c.points.push_back(p);
        c.lo = {std::min(c.lo.x, p.x), 0, std::min(c.lo.z, p.z)};
        c.hi = {std::max(c.hi.x, p.x), 0, std::max(c.hi.z, p.z)};
      }
      out.push_back(std::move(c));
    }
  }
  return out;
}

// The point of the corridor's centre line nearest to p (flat), or false when p lies clearly apart.
bool Nearest(const Corridor& c, Vector3 p, float reach, Vector3& nearest, Vector3& along) {
  if (p.x < c.lo.x - reach || p.x > c.hi.x + reach || p.z < c.lo.z - reach || p.z > c.hi.z + reach) return false;
  float best = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i + 1 < c.points.size(); ++i) {
    const Vector3 a = c.points[i], b = c.points[i + 1], ab = b - a;
    const float len2 = ab.SqrMagnitude();
    const float t = len2 > 0.0f ? lk::Clamp01(Vector3::Dot(p - a, ab) / len2) : 0.0f;
    const Vector3 q = a + ab * t;
    const float d2 = (p - q).SqrMagnitude();
    if (d2 < best) {
      best = d2;
      nearest = q;
      along = len2 > 0.0f ? ab : along;
    }
  }
  return true;
}

struct Intrusion {
  const Corridor* corridor = nullptr;
  float depth = 0;  // how far inside the corridor the thing's edge reaches [m]
  Vector3 out;      // flat unit direction out of it
};

// The corridor the thing of radius r at p reaches deepest into, if any.
Intrusion Deepest(const std::vector<Corridor>& corridors, Vector3 p, float r) {
  Intrusion worst;
  const Vector3 fp = Flat(p);
  for (const Corridor& c : corridors) {
    Vector3 q, along{0, 0, 1};
    if (!Nearest(c, fp, c.halfWidth + r, q, along)) continue;
    const float d = Vector3::Distance(fp, q);
    const float depth = c.halfWidth + r - d;
    if (depth <= worst.depth) continue;
    worst.corridor = &c;
    worst.depth = depth;
    // On the centre line itself: out to the lane's right, towards the kerb of its direction.
    worst.out = d > 1e-4f ? (fp - q) / d : Vector3{along.z, 0, -along.x}.Normalized();
  }
  return worst;
}

std::string Describe(Vector3 p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", static_cast<double>(p.x), static_cast<double>(p.y),
                static_cast<double>(p.z));
  return buf;
}

enum class Outcome { Clear, Moved, Refused };

// Pushes p out of every corridor; refused when that takes more than kMaxShift or keeps meeting lanes.
Outcome KeepOff(const std::vector<Corridor>& corridors, Vector3& p, float r, std::string& lane) {
  Intrusion first = Deepest(corridors, p, r);
  if (!first.corridor) return Outcome::Clear;
  lane = "lane " + std::to_string(first.corridor->lane) + " of " +
         (first.corridor->road->IntersectionID >= 0 ? "the junction " : "") + "\"" + first.corridor->road->Name + "\"";
  Vector3 q = p;
  for (int i = 0; i < 16; ++i) {
    const Intrusion in = Deepest(corridors, q, r);
    if (!in.corridor) {
      if (Vector3::Distance(Flat(q), Flat(p)) > kMaxShift) return Outcome::Refused;
      p = q;
      return Outcome::Moved;
    }
    q = q + in.out * (in.depth + 0.05f);
  }
  return Outcome::Refused;
}

}  // namespace

void KeepPlacesOffLanes(CityPlan& plan, const MapTrafficData& map, std::vector<std::string>& lines) {
  const std::vector<Corridor> corridors = Corridors(map, plan.layout);
  std::string lane;
  std::vector<CityProp> props;
  for (std::size_t i = 0; i < plan.props.size(); ++i) {
    CityProp prop = plan.props[i];
    const std::string what = std::string("prop ") + std::to_string(i) + " (" + (prop.cone ? "cone" : "crate") + " at " +
                             Describe(prop.position) + ")";
    switch (KeepOff(corridors, prop.position, prop.cone ? kConeRadius : kCrateRadius, lane)) {
      case Outcome::Clear: props.push_back(prop); break;
      case Outcome::Moved:
        lines.push_back("City: " + what + " stood on " + lane + "; moved to " + Describe(prop.position));
        props.push_back(prop);
        break;
      case Outcome::Refused: lines.push_back("City: " + what + " stands on " + lane + "; left out"); break;
    }
  }
  plan.props = std::move(props);
  std::vector<Vector3> pickups;
  for (std::size_t i = 0; i < plan.pickups.size(); ++i) {
    Vector3 p = plan.pickups[i];
    const std::string what = "pickup " + std::to_string(i) + " (at " + Describe(p) + ")";
    switch (KeepOff(corridors, p, kPickupRadius, lane)) {
      case Outcome::Clear: pickups.push_back(p); break;
      case Outcome::Moved:
        lines.push_back("City: " + what + " stood on " + lane + "; moved to " + Describe(p));
        pickups.push_back(p);
        break;
      case Outcome::Refused: lines.push_back("City: " + what + " stands on " + lane + "; left out"); break;
    }
  }
  plan.pickups = std::move(pickups);
  Vector3 start = plan.start;
  const std::string what = "the start point (at " + Describe(start) + ")";
  switch (KeepOff(corridors, start, kStartRadius, lane)) {
    case Outcome::Clear: break;
    case Outcome::Moved:
      lines.push_back("City: " + what + " stood on " + lane + "; moved to " + Describe(start));
      plan.start = start;
      break;
    case Outcome::Refused:
      // A ride needs a start: it stays, and the line says the bike will wait in traffic there.
      lines.push_back("City: " + what + " stands on " + lane + " and cannot be moved clear; the bike starts in the lane");
      break;
  }
  // A bike put back in a lane would stand in the traffic's way, as at the start.
  for (std::size_t i = 0; i < plan.respawns.size(); ++i) {
    Vector3 p = plan.respawns[i];
    const std::string where = "respawn point " + std::to_string(i) + " (at " + Describe(p) + ")";
    switch (KeepOff(corridors, p, kStartRadius, lane)) {
      case Outcome::Clear: break;
      case Outcome::Moved:
        lines.push_back("City: " + where + " stood on " + lane + "; moved to " + Describe(p));
        plan.respawns[i] = p;
        break;
      case Outcome::Refused:
        lines.push_back("City: " + where + " stands on " + lane + " and cannot be moved clear; it stays");
        break;
    }
  }
}

}  // namespace content
