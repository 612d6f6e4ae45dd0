#include "traffic/TrafficNetwork.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "traffic/Bezier.h"

using lk::Vector3;

namespace traffic {
namespace {

Vector3 Flat(Vector3 v) { return {v.x, 0.0f, v.z}; }
Vector3 FlatDir(Vector3 v) { return Flat(v).Normalized(); }
/// Right of a horizontal direction (right-hand traffic lies there).
Vector3 RightOf(Vector3 d) { return Vector3{d.z, 0.0f, -d.x}.Normalized(); }
// Heading in degrees: +z is 0 and +x is 90. RightOf takes +z to +x too, so a positive change of
// yaw is a right turn.
float Yaw(Vector3 d) { return std::atan2(d.x, d.z) * lk::kRad2Deg; }
// Positive when b points to the left of a seen from above, zero when they are parallel;
// SegmentDistance uses only the sign.
float Cross2(Vector3 a, Vector3 b) { return a.x * b.z - a.z * b.x; }

struct Cubic {
  Vector3 p[4];
  Vector3 At(float t) const { return Bezier::GetPoint(p[0], p[1], p[2], p[3], t); }
};

// Indexes the nodes unchecked, so the caller must have validated from and to.
Cubic CentreCurve(const city::CityLayout& layout, const city::CityStreet& s) {
  Vector3 a = layout.nodes[static_cast<std::size_t>(s.from)].position;
  Vector3 b = layout.nodes[static_cast<std::size_t>(s.to)].position;
  // Handles at the thirds of the chord make a straight line on which t is proportional to
  // distance.
  if (s.controlPoints.empty()) return {{a, a + (b - a) / 3.0f, a + (b - a) * (2.0f / 3.0f), b}};
  if (s.controlPoints.size() == 1) {  // a quadratic street, raised to a cubic
    Vector3 c = s.controlPoints[0];
    return {{a, a + (c - a) * (2.0f / 3.0f), b + (c - b) * (2.0f / 3.0f), b}};
  }
  return {{a, s.controlPoints[0], s.controlPoints[1], b}};
}

/// de Casteljau split at t: the part before (left) or after (right).
void Split(const Cubic& c, float t, Cubic* left, Cubic* right) {
  Vector3 a = Vector3::LerpUnclamped(c.p[0], c.p[1], t), b = Vector3::LerpUnclamped(c.p[1], c.p[2], t),
          d = Vector3::LerpUnclamped(c.p[2], c.p[3], t);
  Vector3 e = Vector3::LerpUnclamped(a, b, t), f = Vector3::LerpUnclamped(b, d, t);
  // The point of the curve at t; both halves use it, so they meet without a gap.
  Vector3 g = Vector3::LerpUnclamped(e, f, t);
  if (left) *left = {{c.p[0], a, e, g}};
  if (right) *right = {{g, f, d, c.p[3]}};
}

Cubic SubCurve(const Cubic& c, float t0, float t1) {
  Cubic left, out;
  Split(c, t1, &left, nullptr);
  // The left piece has its own 0 to 1 range, so t0 is rescaled to it: for 0.2 to 0.8 the second
  // cut is at 0.2 / 0.8 = 0.25.
  Split(left, t1 > 0.0f ? t0 / t1 : 0.0f, nullptr, &out);
  return out;
}

/// Parameter where the curve first gets `r` away from `centre` (searching from `fromStart`'s end).
float TrimParameter(const Cubic& c, Vector3 centre, float r, bool fromStart) {
  // Bisection with lo inside the disc and hi outside. If the curve never leaves the disc, hi stays
  // 1 and the result is the far end (1 from the start, 0 from the end), which BuildTrafficMap's
  // length check refuses.
  float lo = 0.0f, hi = 1.0f;
  for (int i = 0; i < 40; ++i) {
    float mid = 0.5f * (lo + hi);
    float t = fromStart ? mid : 1.0f - mid;
    bool inside = Vector3::Distance(Flat(c.At(t)), Flat(centre)) < r;
    (inside ? lo : hi) = mid;
  }
  return fromStart ? hi : 1.0f - hi;
}

/// The curve offset sideways by d (right positive), as a cubic: the ends move along the end
/// normals, the handles keep their directions and are scaled so that the middle of the new curve
/// lies exactly on the true offset curve (heights of the control points kept).
Cubic Offset(const Cubic& c, float d) {
  Vector3 a = Flat(c.p[1] - c.p[0]), e = Flat(c.p[3] - c.p[2]);
  // A handle of no length has no direction, so the end tangent is taken towards the next control
  // point instead.
  Vector3 t0 = a.SqrMagnitude() > 1e-8f ? a : Flat(c.p[2] - c.p[0]);
  Vector3 t3 = e.SqrMagnitude() > 1e-8f ? e : Flat(c.p[3] - c.p[1]);
  Cubic o;
  o.p[0] = c.p[0] + RightOf(t0) * d;
  o.p[3] = c.p[3] + RightOf(t3) * d;
  Vector3 mid = c.At(0.5f) + RightOf(Bezier::GetFirstDerivative(c.p[0], c.p[1], c.p[2], c.p[3], 0.5f)) * d;
  // Solve (3/8)(alpha a - beta e) = mid - (p0' + p3') / 2 in the ground plane.
  Vector3 rhs = Flat(mid - (o.p[0] + o.p[3]) * 0.5f) * (8.0f / 3.0f);
  // Near zero when the two handles are parallel, as on a straight street. The system then has no
  // single solution and the handles keep their lengths.
  float det = -a.x * e.z + e.x * a.z;
  float alpha = 1.0f, beta = 1.0f;
  if (std::fabs(det) > 1e-6f * std::max(1e-6f, a.SqrMagnitude() + e.SqrMagnitude())) {
    alpha = (-rhs.x * e.z + e.x * rhs.z) / det;
    beta = (a.x * rhs.z - a.z * rhs.x) / det;
    // Nearly parallel handles can give huge or negative factors that would make the lane loop or
    // run backwards. The negated test also catches NaN.
    if (!(alpha > 0.2f && alpha < 5.0f && beta > 0.2f && beta < 5.0f)) alpha = beta = 1.0f;
  }
  o.p[1] = o.p[0] + a * alpha;
  o.p[2] = o.p[3] - e * beta;
  // a and e are flat, so the handle heights have to be put back by hand.
  o.p[1].y = c.p[1].y;
  o.p[2].y = c.p[2].y;
  return o;
}

/// Handle length of a cubic arc turning by `angleDeg` over `chord`.
float HandleLength(float chord, float angleDeg) {
  float th = std::fabs(angleDeg) * lk::kDeg2Rad;
  // The formula below tends to chord / 3 as the angle goes to zero, but would divide zero by zero
  // there.
  if (th < 1e-3f) return chord / 3.0f;
  // The usual 4/3 tan(th/4) times the radius, with the radius written as chord / (2 sin(th/2)). A
  // 90 degree turn over a 10 m chord gives about 3.9 m.
  return chord * (2.0f / 3.0f) * std::tan(th / 4.0f) / std::sin(th / 2.0f);
}

// The numeric order is the priority in which connectors are admitted to the free set below, so
// reordering the values changes who waits.
enum class Turn { Straight = 0, Right = 1, Left = 2, UTurn = 3 };

// Indices rather than a pointer, because RoadData grows while junctions are being added and may
// move its roads.
struct LaneRef {
  int road;
  int lane;
  bool operator==(const LaneRef&) const = default;
};

// One street seen from one node; each street yields two. In both lists entry 0 is the lane nearest
// the centre line.
struct Arm {
  int street;
  bool atFrom;                 // the street leaves this node (its from end is here)
  std::vector<int> incoming;   // lane indices of the street road arriving here
  std::vector<int> outgoing;   // lane indices leaving from here
  bool main;
};

// Its position in the junction's list is also its lane index in the junction road, so the two must
// stay parallel. The samples are filled in when the curve is shaped.
struct Connector {
  LaneRef in, out;
  Turn turn;
  bool main;
  std::vector<Vector3> samples;
};

float SegmentPointDistance(Vector3 a, Vector3 b, Vector3 p) {
  Vector3 ab = b - a;
  float l2 = ab.x * ab.x + ab.z * ab.z;
  // Clamping keeps the nearest point on the segment; a segment of no length counts as the point a.
  float t = l2 > 0.0f ? lk::Clamp(((p.x - a.x) * ab.x + (p.z - a.z) * ab.z) / l2, 0.0f, 1.0f) : 0.0f;
  float dx = a.x + ab.x * t - p.x, dz = a.z + ab.z * t - p.z;
  return std::sqrt(dx * dx + dz * dz);
}

float SegmentDistance(Vector3 a, Vector3 b, Vector3 c, Vector3 d) {
  float d1 = Cross2(b - a, c - a), d2 = Cross2(b - a, d - a), d3 = Cross2(d - c, a - c), d4 = Cross2(d - c, b - c);
  // Each segment has its ends on opposite sides of the other, so they cross. Otherwise the
  // smallest distance is found at one of the four ends, which also covers touching segments.
  if (((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0))) return 0.0f;
  return std::min({SegmentPointDistance(a, b, c), SegmentPointDistance(a, b, d), SegmentPointDistance(c, d, a),
                   SegmentPointDistance(c, d, b)});
}

// Ground-plane box of a run of points.
struct FlatBox {
  float x0 = INFINITY, z0 = INFINITY, x1 = -INFINITY, z1 = -INFINITY;
  void Add(Vector3 p) {
    x0 = std::min(x0, p.x), z0 = std::min(z0, p.z);
    x1 = std::max(x1, p.x), z1 = std::max(z1, p.z);
  }
  // Two points in the boxes are at least this far apart.
  float Gap(const FlatBox& o) const {
    const float dx = std::max({0.0f, o.x0 - x1, x0 - o.x1}), dz = std::max({0.0f, o.z0 - z1, z0 - o.z1});
    return std::sqrt(dx * dx + dz * dz);
  }
};

FlatBox BoxOf(const std::vector<Vector3>& points, std::size_t from, std::size_t count) {
  FlatBox b;
  for (std::size_t i = from; i < from + count && i < points.size(); ++i) b.Add(points[i]);
  return b;
}

// Whether the two polylines come closer than `limit` anywhere. Segment pairs whose boxes lie
// `limit` or more apart cannot, so only the pairs of nearby boxes are measured (most connector
// pairs of a junction are apart by their whole boxes and cost one test).
bool PolylinesWithin(const std::vector<Vector3>& a, const std::vector<Vector3>& b, float limit) {
  if (a.size() < 2 || b.size() < 2 || BoxOf(a, 0, a.size()).Gap(BoxOf(b, 0, b.size())) >= limit) return false;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    const FlatBox sa = BoxOf(a, i, 2);
    for (std::size_t j = 0; j + 1 < b.size(); ++j) {
      if (sa.Gap(BoxOf(b, j, 2)) >= limit) continue;
      if (SegmentDistance(a[i], a[i + 1], b[j], b[j + 1]) < limit) return true;
    }
  }
  return false;
}

/// A way on from an arm of a junction: the arm it leaves by, and how.
struct Option {
  std::size_t arm;
  Turn turn;
  float absDelta;
};

/// The turn rules are local to a junction, so lanes can form a closed loop with no way out: the
/// inner lane of a roundabout turns left into the inner lane at every node, and only the outer
/// lane turns off. Cars that enter such a loop circle it for good until it is full, and then no
/// car in it can move. A street lane of such a trap, at the junction it ends in, also takes each
/// way on the rules gave it none to (into the lane of its own index, as straight on does), until
/// no lane is trapped or there is no way left to add.
void GiveTrappedLanesAWayOut(const MapTrafficData& map, const std::vector<std::vector<Arm>>& arms,
                             const std::vector<std::vector<std::vector<Option>>>& exitsAt, std::vector<std::vector<Connector>>& consAt) {
  std::vector<std::size_t> base(map.RoadData.size() + 1, 0);
  for (std::size_t r = 0; r < map.RoadData.size(); ++r) base[r + 1] = base[r] + map.RoadData[r].Lanes.size();
  const std::size_t n = base.back();
  auto index = [&](LaneRef l) { return base[static_cast<std::size_t>(l.road)] + static_cast<std::size_t>(l.lane); };
  for (int round = 0; round < 8; ++round) {
    std::vector<std::vector<std::size_t>> next(n);
    for (const auto& cons : consAt)
      for (const Connector& c : cons) next[index(c.in)].push_back(index(c.out));
    std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
    for (std::size_t a = 0; a < n; ++a) {
      std::vector<std::size_t> todo{a};
      while (!todo.empty()) {
        const std::size_t x = todo.back();
        todo.pop_back();
        for (std::size_t y : next[x])
          if (!reach[a][y]) reach[a][y] = true, todo.push_back(y);
      }
    }
    bool added = false;
    for (std::size_t node = 0; node < arms.size(); ++node)
      for (std::size_t ai = 0; ai < arms[node].size(); ++ai) {
        const Arm& in = arms[node][ai];
        for (std::size_t i = 0; i < in.incoming.size(); ++i) {
          const LaneRef lane{in.street, in.incoming[i]};
          const std::size_t a = index(lane);
          // In a trap: some lane that leads here cannot be reached from here, and everything
          // reachable from here leads back (the lanes before a trap are not in it).
          bool cut = false, closed = true;
          for (std::size_t b = 0; b < n; ++b) {
            cut = cut || (reach[b][a] && !reach[a][b]);
            closed = closed && (!reach[a][b] || reach[b][a]);
          }
          if (!cut || !closed) continue;
          std::vector<Connector>& cons = consAt[node];
          for (const Option& o : exitsAt[node][ai]) {
            const Arm& out = arms[node][o.arm];
            const bool taken = std::any_of(cons.begin(), cons.end(), [&](const Connector& c) { return c.in == lane && c.out.road == out.street; });
            if (taken) continue;
            const std::size_t j = std::min(i, out.outgoing.size() - 1);
            cons.push_back({lane, {out.street, out.outgoing[j]}, o.turn, in.main || out.main, {}});
            added = true;
          }
        }
      }
    if (!added) return;
  }
}

std::string RoadName(const MapTrafficData& map, std::size_t r) {
  const TrafficRoadData& road = map.RoadData[r];
  std::string s = "road " + std::to_string(r);
  if (!road.Name.empty()) s += " (" + road.Name + ")";
  return s;
}

}  // namespace

NetworkResult BuildTrafficMap(const city::CityLayout& layout, const NetworkOptions& options) {
  NetworkResult result;
  MapTrafficData& map = result.map;
  const int nodeCount = static_cast<int>(layout.nodes.size());
  const int streetCount = static_cast<int>(layout.streets.size());
  auto refuse = [&](std::string why) {
    result.ok = false;
    result.error = "Traffic network refused: " + std::move(why);
    return result;
  };

  // -- streets: one road each, forward lanes then backward lanes --
  std::vector<std::vector<Arm>> arms(static_cast<std::size_t>(nodeCount));
  map.RoadData.resize(static_cast<std::size_t>(streetCount));
  for (int s = 0; s < streetCount; ++s) {
    const city::CityStreet& st = layout.streets[static_cast<std::size_t>(s)];
    std::string label = "street " + std::to_string(s) + (st.name.empty() ? "" : " (" + st.name + ")");
    if (st.from < 0 || st.to < 0 || st.from >= nodeCount || st.to >= nodeCount || st.from == st.to)
      return refuse(label + ": its nodes " + std::to_string(st.from) + " and " + std::to_string(st.to) + " are not two nodes of the plan");
    if (st.lanesForward < 0 || st.lanesBackward < 0 || st.lanesForward + st.lanesBackward == 0 || !(st.laneWidth > 0.0f))
      return refuse(label + ": it has no lanes");
    const city::CityNode& a = layout.nodes[static_cast<std::size_t>(st.from)];
    const city::CityNode& b = layout.nodes[static_cast<std::size_t>(st.to)];
    Cubic centre = CentreCurve(layout, st);
    float t0 = TrimParameter(centre, a.position, a.radius, true);
    float t1 = TrimParameter(centre, b.position, b.radius, false);
    if (!(t0 < t1 - 1e-3f)) return refuse(label + ": shorter than the discs of its two junctions");
    Cubic trimmed = SubCurve(centre, t0, t1);
    bool straight = st.controlPoints.empty();

    TrafficRoadData& road = map.RoadData[static_cast<std::size_t>(s)];
    road.Name = st.name.empty() ? "street " + std::to_string(s) : st.name;
    road.SourceIndex = s;
    road.IntersectionID = -1;
    Arm fromArm{s, true, {}, {}, st.main}, toArm{s, false, {}, {}, st.main};
    for (int side = 0; side < 2; ++side) {
      int count = side == 0 ? st.lanesForward : st.lanesBackward;
      for (int k = 0; k < count; ++k) {
        float d = (static_cast<float>(k) + 0.5f) * st.laneWidth * (side == 0 ? 1.0f : -1.0f);
        Cubic o = Offset(trimmed, d);
        if (straight) {
          Vector3 right = RightOf(trimmed.p[3] - trimmed.p[0]) * d;
          o = {{trimmed.p[0] + right, {}, {}, trimmed.p[3] + right}};
        }
        if (side == 1) std::swap(o.p[0], o.p[3]), std::swap(o.p[1], o.p[2]);
        TrafficLaneData lane;
        lane.RoadID = s;
        lane.Bezier.SetShape(o.p[0], o.p[3], straight ? 0 : 2, o.p[1], o.p[2]);
        int index = static_cast<int>(road.Lanes.size());
        road.Lanes.push_back(std::move(lane));
        (side == 0 ? toArm.incoming : fromArm.incoming).push_back(index);
        (side == 0 ? fromArm.outgoing : toArm.outgoing).push_back(index);
      }
    }
    road.LaneCount = static_cast<int>(road.Lanes.size());
    arms[static_cast<std::size_t>(st.from)].push_back(std::move(fromArm));
    arms[static_cast<std::size_t>(st.to)].push_back(std::move(toArm));
  }

  auto laneOf = [&](LaneRef r) -> TrafficLaneData& {
    return map.RoadData[static_cast<std::size_t>(r.road)].Lanes[static_cast<std::size_t>(r.lane)];
  };
  auto endDir = [&](LaneRef r) { return FlatDir(laneOf(r).Bezier.GetVelocity(1.0f)); };
  auto startDir = [&](LaneRef r) { return FlatDir(laneOf(r).Bezier.GetVelocity(0.0f)); };

  // -- junctions: the connectors of every node first, then one intersection road per node --
  std::vector<std::vector<Connector>> consAt(static_cast<std::size_t>(nodeCount));
  std::vector<std::vector<std::vector<Option>>> exitsAt(static_cast<std::size_t>(nodeCount));  // per node, per arm
  for (int n = 0; n < nodeCount; ++n) {
    const std::vector<Arm>& nodeArms = arms[static_cast<std::size_t>(n)];
    if (nodeArms.empty()) continue;
    const bool deadEnd = nodeArms.size() == 1;
    const bool bend = nodeArms.size() == 2;
    std::vector<Connector>& cons = consAt[static_cast<std::size_t>(n)];
    exitsAt[static_cast<std::size_t>(n)].resize(nodeArms.size());
    for (std::size_t ai = 0; ai < nodeArms.size(); ++ai) {
      const Arm& in = nodeArms[ai];
      int nIn = static_cast<int>(in.incoming.size());
      std::vector<bool> served(static_cast<std::size_t>(nIn), false);
      std::vector<Option>& exits = exitsAt[static_cast<std::size_t>(n)][ai];
      for (std::size_t bi = 0; bi < nodeArms.size(); ++bi) {
        const Arm& out = nodeArms[bi];
        if (out.outgoing.empty() || nIn == 0) continue;
        if (bi == ai && !deadEnd) continue;  // no U-turns at a junction
        float delta = lk::DeltaAngle(Yaw(endDir({in.street, in.incoming[0]})), Yaw(startDir({out.street, out.outgoing[0]})));
        Turn turn = bi == ai ? Turn::UTurn
                    : (bend || std::fabs(delta) <= 40.0f) ? Turn::Straight
                    : std::fabs(delta) >= 150.0f ? Turn::UTurn
                    : delta > 0.0f ? Turn::Right
                                   : Turn::Left;
        if (turn == Turn::UTurn && !deadEnd) continue;
        exits.push_back({bi, turn, std::fabs(delta)});
      }
      auto add = [&](int i, const Option& o, int j) {
        const Arm& out = nodeArms[o.arm];
        cons.push_back({{in.street, in.incoming[static_cast<std::size_t>(i)]}, {out.street, out.outgoing[static_cast<std::size_t>(j)]},
                        o.turn, in.main || out.main, {}});
        served[static_cast<std::size_t>(i)] = true;
      };
      for (const Option& o : exits) {
        int nOut = static_cast<int>(nodeArms[o.arm].outgoing.size());
        switch (o.turn) {
          case Turn::Straight:
          case Turn::UTurn:
            for (int i = 0; i < nIn; ++i) add(i, o, std::min(i, nOut - 1));
            break;
          case Turn::Right:
            add(nIn - 1, o, nOut - 1);
            break;
          case Turn::Left:
            add(0, o, 0);
            break;
        }
      }
      // A lane the rules left without a way on takes the straightest one there is.
      if (!exits.empty()) {
        const Option* best = &*std::min_element(exits.begin(), exits.end(),
                                                [](const Option& x, const Option& y) { return x.absDelta < y.absDelta; });
        int nOut = static_cast<int>(nodeArms[best->arm].outgoing.size());
        for (int i = 0; i < nIn; ++i)
          if (!served[static_cast<std::size_t>(i)]) add(i, *best, std::min(i, nOut - 1));
      }
    }
  }
  GiveTrappedLanesAWayOut(map, arms, exitsAt, consAt);

  int intersectionCount = 0;
  for (int n = 0; n < nodeCount; ++n) {
    std::vector<Connector>& cons = consAt[static_cast<std::size_t>(n)];
    if (cons.empty()) continue;

    const city::CityNode& node = layout.nodes[static_cast<std::size_t>(n)];
    TrafficRoadData road;
    road.Name = "junction " + std::to_string(n);
    road.SourceIndex = n;
    road.IntersectionID = intersectionCount++;
    const int roadId = static_cast<int>(map.RoadData.size());
    for (Connector& c : cons) {
      const TrafficLaneData& inLane = laneOf(c.in);
      const TrafficLaneData& outLane = laneOf(c.out);
      Vector3 p = inLane.Bezier.GetPoint(3), q = outLane.Bezier.GetPoint(0);
      Vector3 dIn = endDir(c.in), dOut = startDir(c.out);
      float angle = lk::DeltaAngle(Yaw(dIn), Yaw(dOut));
      float chord = Vector3::Distance(Flat(p), Flat(q));
      float h = HandleLength(chord, angle);
      if (c.turn == Turn::UTurn) h = std::max(h, node.radius * 0.9f);
      Vector3 c1 = p + dIn * h, c2 = q - dOut * h;
      c1.y = lk::LerpUnclamped(p.y, q.y, 1.0f / 3.0f);
      c2.y = lk::LerpUnclamped(p.y, q.y, 2.0f / 3.0f);
      TrafficLaneData lane;
      lane.RoadID = roadId;
      lane.Bezier.SetShape(p, q, 2, c1, c2);
      lane.JointLanes.emplace_back(c.out.road, c.out.lane);
      lane.JointLaneCount = 1;
      for (int i = 0; i <= 16; ++i) c.samples.push_back(lane.Bezier.GetPosition(static_cast<float>(i) / 16.0f, true));
      road.Lanes.push_back(std::move(lane));
    }
    // Conflicts: same target lane (merging), or curves closer than a car's width (crossing);
    // connectors leaving the same lane follow each other out of it and do not conflict.
    const std::size_t m = cons.size();
    std::vector<std::vector<bool>> conflict(m, std::vector<bool>(m, false));
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j < m; ++j) {
        bool c = cons[i].out == cons[j].out ||
                 (!(cons[i].in == cons[j].in) && PolylinesWithin(cons[i].samples, cons[j].samples, options.conflictDistance));
        conflict[i][j] = conflict[j][i] = c;
      }
    std::vector<std::size_t> order(m);
    for (std::size_t i = 0; i < m; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (cons[a].turn != cons[b].turn) return cons[a].turn < cons[b].turn;
      return cons[a].main && !cons[b].main;
    });
    std::vector<std::size_t> free;  // the set that never waits for each other
    for (std::size_t i : order) {
      TrafficLaneData& lane = road.Lanes[i];
      bool any = std::find(conflict[i].begin(), conflict[i].end(), true) != conflict[i].end();
      for (std::size_t j = 0; j < m; ++j)
        if (conflict[i][j]) lane.ConflictingLanes.push_back(static_cast<int>(j));
      if (!any) {
        lane.DontWaitForThisLane = true;
        continue;
      }
      bool fits = std::none_of(free.begin(), free.end(), [&](std::size_t f) { return conflict[i][f]; });
      if (fits) free.push_back(i);
      else lane.WaitForClearIntersection = true;
    }
    road.LaneCount = static_cast<int>(road.Lanes.size());
    for (int i = 0; i < road.LaneCount; ++i) {
      TrafficLaneData& in = laneOf(cons[static_cast<std::size_t>(i)].in);
      in.JointLanes.emplace_back(roadId, i);
      in.JointLaneCount = static_cast<int>(in.JointLanes.size());
    }
    map.RoadData.push_back(std::move(road));
  }
  map.RoadCount = static_cast<int>(map.RoadData.size());
  for (auto& road : map.RoadData)
    for (auto& lane : road.Lanes) lane.Bezier.GetLength(10, false);

  result.error = CheckTrafficMap(map);
  if (!result.error.empty()) return refuse(result.error);
  result.ok = true;
  return result;
}

std::string CheckTrafficMap(const MapTrafficData& map) {
  // Checked first because the joint test below uses RoadCount as its bound when indexing RoadData.
  if (map.RoadCount != static_cast<int>(map.RoadData.size()))
    return "RoadCount " + std::to_string(map.RoadCount) + " but " + std::to_string(map.RoadData.size()) + " roads";
  for (std::size_t r = 0; r < map.RoadData.size(); ++r) {
    const TrafficRoadData& road = map.RoadData[r];
    if (road.LaneCount != static_cast<int>(road.Lanes.size()))
      return RoadName(map, r) + ": LaneCount " + std::to_string(road.LaneCount) + " but " + std::to_string(road.Lanes.size()) + " lanes";
    for (std::size_t l = 0; l < road.Lanes.size(); ++l) {
      const TrafficLaneData& lane = road.Lanes[l];
      std::string where = RoadName(map, r) + " lane " + std::to_string(l);
      if (lane.RoadID != static_cast<int>(r)) return where + ": RoadID is " + std::to_string(lane.RoadID);
      if (lane.JointLaneCount != static_cast<int>(lane.JointLanes.size()))
        return where + ": JointLaneCount " + std::to_string(lane.JointLaneCount) + " but " + std::to_string(lane.JointLanes.size()) + " joints";
      if (lane.TotalActiveAIVehicles != static_cast<int>(lane.ActiveAIVehicles.size()))
        return where + ": TotalActiveAIVehicles " + std::to_string(lane.TotalActiveAIVehicles) + " but " +
               std::to_string(lane.ActiveAIVehicles.size()) + " entries";
      for (std::size_t j = 0; j < lane.JointLanes.size(); ++j) {
        const JointLaneData& jl = lane.JointLanes[j];
        if (jl.RoadID < 0 || jl.RoadID >= map.RoadCount || jl.LaneID < 0 ||
            jl.LaneID >= static_cast<int>(map.RoadData[static_cast<std::size_t>(jl.RoadID)].Lanes.size()))
          return where + ": joint " + std::to_string(j) + " names road " + std::to_string(jl.RoadID) + " lane " +
                 std::to_string(jl.LaneID) + ", which does not exist";
      }
      // The map is const, so a lane without a cached length is measured on a temporary copy.
      float len = lane.Bezier.CachedLength > 0.0f ? lane.Bezier.CachedLength : LaneCurve(lane.Bezier).GetLength(10, false);
      if (!(len > 0.0f) || !std::isfinite(len)) return where + ": its curve has no length";
      for (int i = 0; i < 4; ++i) {
        Vector3 p = lane.Bezier.GetPoint(i);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return where + ": its curve has a point that is not finite";
      }
    }
  }
  return "";
}

city::CityLayout MakeGridLayout(int n, float spacing, int lanes) {
  city::CityLayout layout;
  // The disc grows with the street: 6.5 for one lane each way, 10 for two. The spacing must exceed
  // twice this, or BuildTrafficMap refuses the streets.
  const float radius = static_cast<float>(lanes) * 3.5f + 3.0f;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) layout.nodes.push_back({Vector3{static_cast<float>(i) * spacing, 0.0f, static_cast<float>(j) * spacing}, radius});
  // Matches the row by row order in which the nodes were pushed: for n = 3, node (2, 1) is 5.
  auto id = [n](int i, int j) { return j * n + i; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // Each node adds only the streets to its next column and next row, so no pair is joined
      // twice: n = 3 gives 12 streets.
      if (i + 1 < n) {
        city::CityStreet s;
        s.from = id(i, j);
        s.to = id(i + 1, j);
        s.lanesForward = s.lanesBackward = lanes;
        s.main = lanes >= 2;
        layout.streets.push_back(s);
      }
      if (j + 1 < n) {
        city::CityStreet s;
        s.from = id(i, j);
        s.to = id(i, j + 1);
        s.lanesForward = s.lanesBackward = lanes;
        s.main = lanes >= 2;
        layout.streets.push_back(s);
      }
    }
  return layout;
}

}  // namespace traffic
