#include "content/CityPlan.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "content/CityGeometry.h"
#include "engine/services/Files.h"
#include "engine/services/GameData.h"

namespace content {

using json = nlohmann::json;
using lk::Vector3;

namespace {

constexpr int kMaxGrid = 64;       // nodes per side; a bigger grid is a typo, not a city
constexpr std::size_t kMaxRespawns = 6;  // the session keeps six distances
constexpr int kMaxDepth = 32;

struct Grid {
  int columns = 9, rows = 9;
  float x0 = -360, z0 = -360, spacing = 90;
  std::vector<int> mainColumns{1, 4, 7}, mainRows{1, 4, 7};
  float laneWidth = 3.5f;
  int mainLanes = 2, sideLanes = 1;
  float mainRadius = 14.0f, sideRadius = 10.0f;
  std::vector<std::string> columnNames, rowNames;
};

bool Number(const json& v, float& out) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > 1e6) return false;
  out = static_cast<float>(d);
  return true;
}

bool Vec3(const json& v, Vector3& out) {
  if (!v.is_array() || v.size() != 3) return false;
  return Number(v[0], out.x) && Number(v[1], out.y) && Number(v[2], out.z);
}

bool Cell(const json& v, int& i, int& j) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer()) return false;
  i = v[0].get<int>();
  j = v[1].get<int>();
  return true;
}

int Depth(const json& v, int d = 0) {
  if (d > kMaxDepth) return d;
  int best = d;
  if (v.is_array() || v.is_object())
    for (const auto& e : v) best = std::max(best, Depth(e, d + 1));
  return best;
}

/// Builds the grid's nodes and streets: every neighbour pair of nodes is a street.
void BuildGrid(const Grid& g, CityPlan& plan) {
  plan.columns = g.columns;
  plan.rows = g.rows;
  plan.x0 = g.x0;
  plan.z0 = g.z0;
  plan.spacing = g.spacing;
  auto isMain = [](const std::vector<int>& list, int k) { return std::find(list.begin(), list.end(), k) != list.end(); };
  city::CityLayout& L = plan.layout;
  L.nodes.clear();
  L.streets.clear();
  for (int j = 0; j < g.rows; ++j)
    for (int i = 0; i < g.columns; ++i) {
      city::CityNode n;
      n.position = {g.x0 + g.spacing * static_cast<float>(i), 0, g.z0 + g.spacing * static_cast<float>(j)};
      n.radius = isMain(g.mainColumns, i) || isMain(g.mainRows, j) ? g.mainRadius : g.sideRadius;
      L.nodes.push_back(n);
    }
  auto name = [](const std::vector<std::string>& names, int k, const char* kind) {
    return k < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(k)] : std::string(kind) + " " + std::to_string(k);
  };
  auto street = [&](int a, int b, bool main, std::string n) {
    city::CityStreet s;
    s.from = a;
    s.to = b;
    s.main = main;
    s.lanesForward = s.lanesBackward = main ? g.mainLanes : g.sideLanes;
    s.laneWidth = g.laneWidth;
    s.name = std::move(n);
    L.streets.push_back(s);
  };
  // Rows first (along +x), then columns (along +z).
  for (int j = 0; j < g.rows; ++j)
    for (int i = 0; i + 1 < g.columns; ++i)
      street(j * g.columns + i, j * g.columns + i + 1, isMain(g.mainRows, j), name(g.rowNames, j, "Row"));
  for (int i = 0; i < g.columns; ++i)
    for (int j = 0; j + 1 < g.rows; ++j)
      street(j * g.columns + i, (j + 1) * g.columns + i, isMain(g.mainColumns, i), name(g.columnNames, i, "Column"));
}

int FindStreet(const city::CityLayout& L, int a, int b) {
  for (std::size_t k = 0; k < L.streets.size(); ++k) {
    const auto& s = L.streets[k];
    if ((s.from == a && s.to == b) || (s.from == b && s.to == a)) return static_cast<int>(k);
  }
  return -1;
}

/// The land around the grid: a margin beyond the outer streets, the harbour quay to the north.
void SetLand(CityPlan& plan, float margin, float quay) {
  const float x1 = plan.x0 + plan.spacing * static_cast<float>(plan.columns - 1);
  const float z1 = plan.z0 + plan.spacing * static_cast<float>(plan.rows - 1);
  plan.landMinX = plan.x0 - margin;
  plan.landMaxX = x1 + margin;
  plan.landMinZ = plan.z0 - margin;
  plan.quayZ = z1 + quay;
}

/// Replaces grid node `node` by a one-way ring of four nodes (east, north, west, south) of
/// radius `radius`, driven anticlockwise seen from above (right-hand traffic keeps the island on
/// its left). The node's streets become spokes to the ring node on their side.
void AddRoundabout(CityPlan& plan, int node, float radius, float nodeRadius, int lanes, float laneWidth) {
  city::CityLayout& L = plan.layout;
  const Vector3 c = L.nodes[static_cast<std::size_t>(node)].position;
  const Vector3 at[4] = {c + Vector3(radius, 0, 0), c + Vector3(0, 0, radius), c + Vector3(-radius, 0, 0),
                         c + Vector3(0, 0, -radius)};
  plan.roundabouts.push_back({c, radius});
  int ids[4];
  ids[0] = node;  // the grid node becomes the east ring node, so no street index changes
  L.nodes[static_cast<std::size_t>(node)].position = at[0];
  L.nodes[static_cast<std::size_t>(node)].radius = nodeRadius;
  for (int k = 1; k < 4; ++k) {
    ids[k] = static_cast<int>(L.nodes.size());
    L.nodes.push_back({at[k], nodeRadius});
  }
  // Spokes: each street of the old node goes to the ring node facing its other end.
  for (auto& s : L.streets) {
    const int other = s.from == node ? s.to : (s.to == node ? s.from : -1);
    if (other < 0) continue;
    const Vector3 d = L.nodes[static_cast<std::size_t>(other)].position - c;
    int side = 0;
    if (std::fabs(d.x) >= std::fabs(d.z))
      side = d.x >= 0 ? 0 : 2;
    else
      side = d.z >= 0 ? 1 : 3;
    (s.from == node ? s.from : s.to) = ids[side];
  }
  const float k = 0.5523f * radius;  // quarter circle as one cubic
  const Vector3 tangents[4] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
  for (int q = 0; q < 4; ++q) {
    city::CityStreet s;
    s.from = ids[q];
    s.to = ids[(q + 1) % 4];
    s.lanesForward = lanes;
    s.lanesBackward = 0;
    s.laneWidth = laneWidth;
    s.main = true;
    s.name = "Roundabout";
    s.controlPoints = {at[q] + tangents[q] * k, at[(q + 1) % 4] - tangents[(q + 1) % 4] * k};
    L.streets.push_back(s);
  }
}

Vector3 PointOnStreet(const city::CityLayout& L, const city::CityStreet& s, float t, float lateral) {
  const auto samples = SampleCarriageway(L, s, 2.0f);
  if (samples.empty()) return L.nodes[static_cast<std::size_t>(s.from)].position;
  const std::size_t i = std::min(samples.size() - 1, static_cast<std::size_t>(std::lround(t * static_cast<float>(samples.size() - 1))));
  return samples[i].position + samples[i].right * lateral;
}

Grid ReadGrid(const json& g, const std::string& where, std::vector<std::string>& errors) {
  Grid out;
  if (!g.is_object()) {
    errors.push_back(where + ": \"grid\" is not an object; the built-in grid is used");
    return out;
  }
  auto intField = [&](const char* key, int lo, int hi, int& v) {
    auto it = g.find(key);
    if (it == g.end()) return;
    if (!it->is_number_integer() || it->get<long long>() < lo || it->get<long long>() > hi)
      errors.push_back(where + ": grid \"" + key + "\" must be a whole number from " + std::to_string(lo) + " to " +
                       std::to_string(hi) + "; " + std::to_string(v) + " used");
    else
      v = it->get<int>();
  };
  auto floatField = [&](const char* key, float lo, float hi, float& v) {
    auto it = g.find(key);
    if (it == g.end()) return;
    float f = 0;
    if (!Number(*it, f) || f < lo || f > hi)
      errors.push_back(where + ": grid \"" + key + "\" is out of range; " + std::to_string(v) + " used");
    else
      v = f;
  };
  auto intList = [&](const char* key, std::vector<int>& v) {
    auto it = g.find(key);
    if (it == g.end()) return;
    std::vector<int> list;
    if (!it->is_array()) {
      errors.push_back(where + ": grid \"" + key + "\" is not a list of indices");
      return;
    }
    for (const auto& e : *it)
      if (e.is_number_integer()) list.push_back(e.get<int>());
    v = list;
  };
  auto names = [&](const char* key, std::vector<std::string>& v) {
    auto it = g.find(key);
    if (it == g.end() || !it->is_array()) return;
    for (const auto& e : *it) v.push_back(e.is_string() ? e.get<std::string>() : std::string());
  };
  intField("columns", 3, kMaxGrid, out.columns);
  intField("rows", 3, kMaxGrid, out.rows);
  floatField("x0", -1e5f, 1e5f, out.x0);
  floatField("z0", -1e5f, 1e5f, out.z0);
  floatField("spacing", 40.0f, 400.0f, out.spacing);
  floatField("laneWidth", 2.5f, 5.0f, out.laneWidth);
  intField("mainLanes", 1, 4, out.mainLanes);
  intField("sideLanes", 1, 4, out.sideLanes);
  floatField("mainRadius", 4.0f, 40.0f, out.mainRadius);
  floatField("sideRadius", 4.0f, 40.0f, out.sideRadius);
  intList("mainColumns", out.mainColumns);
  intList("mainRows", out.mainRows);
  names("columnNames", out.columnNames);
  names("rowNames", out.rowNames);
  // The junction discs must leave room for a carriageway between two neighbours.
  if (out.mainRadius * 2.0f + 10.0f > out.spacing || out.sideRadius * 2.0f + 10.0f > out.spacing) {
    errors.push_back(where + ": grid junction radii leave no street between junctions; built-in radii used");
    out.mainRadius = std::min(14.0f, out.spacing * 0.3f);
    out.sideRadius = std::min(10.0f, out.spacing * 0.25f);
  }
  return out;
}

}  // namespace

CityPlan BuiltInCityPlan() {
  CityPlan plan;
  BuildGrid(Grid{}, plan);
  SetLand(plan, 60.0f, 20.0f);
  // On Central Avenue's east pavement, facing north: clear of every lane.
  plan.start = {8.75f, 0.75f, -50.0f};
  const float top = plan.z0 + plan.spacing * static_cast<float>(plan.rows - 1);
  plan.respawns = {plan.start, {-180, 0.6f, top - 5.25f}, {180, 0.6f, top - 5.25f}};
  return plan;
}

CityPlan ParseCityPlan(std::string_view text, const std::string& source, std::vector<std::string>& errors) {
  const json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    errors.push_back(source + " is not a JSON object; the built-in city is used");
    return BuiltInCityPlan();
  }
  if (Depth(doc) > kMaxDepth) {
    errors.push_back(source + " nests deeper than " + std::to_string(kMaxDepth) + " levels; the built-in city is used");
    return BuiltInCityPlan();
  }
  // A file that names none of a city's fields would silently give the built-in city.
  static constexpr const char* kFields[] = {"grid",     "missing", "curves", "roundabouts", "land",  "parks", "plaza",
                                            "start",    "respawns", "ramps", "pickups",     "props", "seed"};
  if (std::none_of(std::begin(kFields), std::end(kFields), [&](const char* k) { return doc.contains(k); }))
    errors.push_back(source + " names none of a city's fields (\"grid\", \"start\", \"pickups\", ...); the built-in " +
                     "city is used");
  CityPlan plan;
  const Grid g = doc.contains("grid") ? ReadGrid(doc["grid"], source, errors) : Grid{};
  BuildGrid(g, plan);
  city::CityLayout& L = plan.layout;
  auto nodeAt = [&](const json& v, int& id) {
    int i = 0, j = 0;
    if (!Cell(v, i, j) || i < 0 || j < 0 || i >= g.columns || j >= g.rows) return false;
    id = j * g.columns + i;
    return true;
  };
  auto each = [&](const char* key, auto&& fn) {
    auto it = doc.find(key);
    if (it == doc.end()) return;
    if (!it->is_array()) {
      errors.push_back(source + ": \"" + key + "\" is not a list; left out");
      return;
    }
    for (std::size_t k = 0; k < it->size(); ++k)
      if (!fn((*it)[k])) errors.push_back(source + ": " + key + " entry " + std::to_string(k) + " is not valid; left out");
  };

  // Bowed streets: the two control points at the thirds of the chord, pushed sideways.
  each("curves", [&](const json& e) {
    int a = 0, b = 0;
    float bow = 0;
    if (!e.is_object() || !nodeAt(e.value("from", json()), a) || !nodeAt(e.value("to", json()), b) ||
        !Number(e.value("bow", json()), bow) || std::fabs(bow) > g.spacing * 0.4f)
      return false;
    const int k = FindStreet(L, a, b);
    if (k < 0) return false;
    city::CityStreet& s = L.streets[static_cast<std::size_t>(k)];
    const Vector3 p0 = L.nodes[static_cast<std::size_t>(s.from)].position, p3 = L.nodes[static_cast<std::size_t>(s.to)].position;
    // Sideways as seen from the entry's own from → to, whichever way the street runs.
    const Vector3 side = RightOf(L.nodes[static_cast<std::size_t>(b)].position - L.nodes[static_cast<std::size_t>(a)].position) * bow;
    s.controlPoints = {p0 + (p3 - p0) / 3.0f + side, p0 + (p3 - p0) * (2.0f / 3.0f) + side};
    return true;
  });
  // Missing streets (junctions of three arms, bigger blocks). Removed last among the street
  // edits so the indices above stay put; roundabouts come after and append.
  std::vector<int> drop;
  each("missing", [&](const json& e) {
    int a = 0, b = 0;
    if (!e.is_array() || e.size() != 2 || !nodeAt(e[0], a) || !nodeAt(e[1], b)) return false;
    const int k = FindStreet(L, a, b);
    if (k < 0) return false;
    drop.push_back(k);
    return true;
  });
  std::sort(drop.begin(), drop.end());
  drop.erase(std::unique(drop.begin(), drop.end()), drop.end());
  // A city without streets has nowhere to ride or drive.
  if (!drop.empty() && drop.size() == L.streets.size()) {
    errors.push_back(source + ": \"missing\" removes every street; no street is removed");
    drop.clear();
  }
  for (auto it = drop.rbegin(); it != drop.rend(); ++it) L.streets.erase(L.streets.begin() + *it);

  each("roundabouts", [&](const json& e) {
    int n = 0;
    float radius = 0;
    if (!e.is_object() || !nodeAt(e.value("node", json()), n) || !Number(e.value("radius", json()), radius) ||
        radius < 10.0f || radius > g.spacing * 0.35f)
      return false;
    int lanes = 1;
    for (const auto& s : L.streets)
      if ((s.from == n || s.to == n) && s.main) lanes = g.mainLanes;
    AddRoundabout(plan, n, radius, 9.0f, lanes, g.laneWidth);
    return true;
  });

  float margin = 60.0f, quay = 20.0f;
  if (auto it = doc.find("land"); it != doc.end() && it->is_object()) {
    if (!Number(it->value("margin", json(60.0)), margin) || margin < 20.0f || margin > 400.0f) {
      errors.push_back(source + ": land \"margin\" is out of range; 60 used");
      margin = 60.0f;
    }
    if (!Number(it->value("quay", json(20.0)), quay) || quay < 12.0f || quay > 200.0f) {
      errors.push_back(source + ": land \"quay\" is out of range; 20 used");
      quay = 20.0f;
    }
  }
  SetLand(plan, margin, quay);

  auto blockAt = [&](const json& v, std::pair<int, int>& out) {
    int i = 0, j = 0;
    if (!Cell(v, i, j) || i < 0 || j < 0 || i + 1 >= g.columns || j + 1 >= g.rows) return false;
    out = {i, j};
    return true;
  };
  each("parks", [&](const json& e) {
    std::pair<int, int> b;
    if (!blockAt(e, b)) return false;
    plan.parks.push_back(b);
    return true;
  });
  if (auto it = doc.find("plaza"); it != doc.end() && !blockAt(*it, plan.plaza))
    errors.push_back(source + ": \"plaza\" names no block; no plaza");

  auto inLand = [&](Vector3 p) {
    return p.x >= plan.landMinX && p.x <= plan.landMaxX && p.z >= plan.landMinZ && p.z <= plan.quayZ;
  };
  if (auto it = doc.find("start"); it != doc.end()) {
    Vector3 p;
    float yaw = 0;
    if (it->is_object() && Vec3(it->value("position", json()), p) && inLand(p) && Number(it->value("yaw", json(0.0)), yaw)) {
      plan.start = p;
      plan.startYaw = yaw;
    } else {
      errors.push_back(source + ": \"start\" is not a position on the land; the built-in start is used");
      plan.start = BuiltInCityPlan().start;
    }
  } else {
    // The built-in start lies on the built-in grid's streets, not necessarily on another grid's.
    if (doc.contains("grid")) errors.push_back(source + ": no \"start\"; the built-in start is used");
    plan.start = BuiltInCityPlan().start;
  }
  each("respawns", [&](const json& e) {
    Vector3 p;
    if (!Vec3(e, p) || !inLand(p)) return false;
    if (plan.respawns.size() >= kMaxRespawns) {
      errors.push_back(source + ": more than " + std::to_string(kMaxRespawns) + " respawn points; the rest are left out");
      return true;
    }
    plan.respawns.push_back(p);
    return true;
  });
  if (plan.respawns.empty()) plan.respawns.push_back(plan.start);

  each("ramps", [&](const json& e) {
    CityRamp r;
    if (!e.is_object() || !Vec3(e.value("position", json()), r.position) || !inLand(r.position)) return false;
    if (!Number(e.value("yaw", json(0.0)), r.yaw)) return false;
    if (e.contains("size") && (!Vec3(e["size"], r.size) || r.size.x <= 0 || r.size.y <= 0 || r.size.z <= 0)) return false;
    plan.ramps.push_back(r);
    return true;
  });
  each("pickups", [&](const json& e) {
    int a = 0, b = 0;
    float t = 0.5f;
    if (!e.is_object() || !nodeAt(e.value("from", json()), a) || !nodeAt(e.value("to", json()), b) ||
        !Number(e.value("t", json(0.5)), t) || t < 0 || t > 1)
      return false;
    const int k = FindStreet(L, a, b);
    if (k < 0) return false;
    const city::CityStreet& s = L.streets[static_cast<std::size_t>(k)];
    // On the pavement of the entry's own direction of travel, just beyond the kerb, where a
    // rider reaches it without standing in the traffic's way.
    const bool forward = s.from == a;
    const float kerb = static_cast<float>(forward ? s.lanesForward : s.lanesBackward) * s.laneWidth;
    const float lateral = (forward ? 1.0f : -1.0f) * (kerb + kPickupKerbOffset);
    Vector3 p = PointOnStreet(L, s, forward ? t : 1.0f - t, lateral);
    p.y += kPavementHeight + 1.0f;
    plan.pickups.push_back(p);
    return true;
  });
  each("props", [&](const json& e) {
    Vector3 from, step{0, 0, 0};
    if (!e.is_object() || !Vec3(e.value("from", json()), from) || !inLand(from)) return false;
    if (e.contains("step") && !Vec3(e["step"], step)) return false;
    const json count = e.value("count", json(1));
    if (!count.is_number_integer() || count.get<int>() < 1 || count.get<int>() > 100) return false;
    // Read by hand: value() with a default throws when the member has another type.
    const auto k = e.find("kind");
    const std::string kind = k == e.end() ? "cone" : (k->is_string() ? k->get<std::string>() : "");
    if (kind != "cone" && kind != "crate") return false;
    for (int i = 0; i < count.get<int>(); ++i) plan.props.push_back({from + step * static_cast<float>(i), kind == "cone"});
    return true;
  });
  if (auto it = doc.find("seed"); it != doc.end() && it->is_number_unsigned()) plan.seed = it->get<unsigned>();
  return plan;
}

namespace {
// The shipped plan is a few kilobytes; anything far larger is not a city plan. [bytes]
constexpr std::size_t kMaxDataFileBytes = 1u << 20;
}  // namespace

const CityPlan& LoadedCityPlan(std::vector<std::string>& errors) {
  static std::vector<std::string> problems;
  static const CityPlan plan = [] {
    const std::string path = lk::DataFileIn(lk::InstalledGameDataFolder(), "city.json").string();
    std::string text, why;
    if (!lk::ReadRegularFile(path, text, kMaxDataFileBytes, why)) {
      problems.push_back("cannot read " + path + " (" + why + "); the built-in city is used");
      return BuiltInCityPlan();
    }
    return ParseCityPlan(text, path, problems);
  }();
  errors = problems;
  return plan;
}

}  // namespace content
