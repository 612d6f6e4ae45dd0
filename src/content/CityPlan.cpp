/*
 * Turns a JSON description of a city into a CityPlan: a regular grid of junctions is expanded into
 * nodes and streets, then edited and furnished. ParseCityPlan runs its steps in a fixed order,
 * because later ones rely on the node numbers, street indices and land bounds that earlier ones
 * leave in the plan. The small readers at the top report failure by returning false; the callers
 * turn that into an error line and either leave the entry out or keep a default. LoadedCityPlan
 * reads the installed file once and keeps the result for the rest of the program, falling back to
 * BuiltInCityPlan when the file cannot be read.
 */
#include "content/CityPlan.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "content/CityGeometry.h"
#include "engine/services/Files.h"
#include "engine/services/GameData.h"
#include "engine/services/Json.h"

namespace content {

using lk::JsonValue;

// Has static lifetime because Member returns references to it.
const JsonValue kAbsent{};

// The member `key` of `v`; a null value when absent (or `v` is no object).
const JsonValue& Member(const JsonValue& v, const char* key) {
  const JsonValue* m = v.Find(key);
  return m ? *m : kAbsent;
}

// A whole number within int's range.
bool IsInt(const JsonValue& v) {
  // Both bounds are exact as doubles, so a value that passes can be cast to int without overflow.
  // 3.0 counts as whole, 3.5 does not.
  return v.IsNumber() && std::isfinite(v.number) && v.number == std::floor(v.number) && v.number >= -2147483648.0 &&
         v.number <= 2147483647.0;
}
using lk::Vector3;

namespace {

constexpr int kMaxGrid = 64;       // nodes per side; a bigger grid is a typo, not a city
constexpr std::size_t kMaxRespawns = 6;  // the session keeps six distances
// Deepest nesting a plan may have, counted by Depth with the document itself at 0.
constexpr int kMaxDepth = 32;

// The defaults are the built-in city. Nine nodes 90 apart starting at -360 end at -360 + 8 * 90 =
// 360, so the grid is centred on the origin, and main columns 1, 4 and 7 lie at x = -270, 0 and
// 270.
struct Grid {
  int columns = 9, rows = 9;
  float x0 = -360, z0 = -360, spacing = 90;
  std::vector<int> mainColumns{1, 4, 7}, mainRows{1, 4, 7};
  float laneWidth = 3.5f;
  int mainLanes = 2, sideLanes = 1;
  float mainRadius = 14.0f, sideRadius = 10.0f;
  // May be shorter than the grid; BuildGrid makes up a name such as "Row 3" for an index past the
  // end.
  std::vector<std::string> columnNames, rowNames;
};

bool Number(const JsonValue& v, float& out) {
  if (!v.IsNumber()) return false;
  const double d = v.number;
  // The magnitude limit applies to every number read through here, on top of the caller's own
  // range. A rejected value leaves `out` untouched.
  if (!std::isfinite(d) || std::fabs(d) > 1e6) return false;
  out = static_cast<float>(d);
  return true;
}

// The member `key` of `obj` as a number; `def` when absent.
bool NumberOr(const JsonValue& obj, const char* key, double def, float& out) {
  // Absent counts as success with the default, while present but unusable is a failure, so callers
  // can stay silent about the first and report the second.
  const JsonValue* m = obj.Find(key);
  if (!m) {
    out = static_cast<float>(def);
    return true;
  }
  return Number(*m, out);
}

// On failure the leading components may already be written, so callers read into a local and
// discard it.
bool Vec3(const JsonValue& v, Vector3& out) {
  if (!v.IsArray() || v.items.size() != 3) return false;
  return Number(v.items[0], out.x) && Number(v.items[1], out.y) && Number(v.items[2], out.z);
}

// Reads a pair such as [4, 2] as i = 4, j = 2. Negative or too large indices still pass; nodeAt
// and blockAt hold them against the grid.
bool Cell(const JsonValue& v, int& i, int& j) {
  if (!v.IsArray() || v.items.size() != 2 || !IsInt(v.items[0]) || !IsInt(v.items[1])) return false;
  i = static_cast<int>(v.items[0].number);
  j = static_cast<int>(v.items[1].number);
  return true;
}

// Scalars count as a level too: {"a": [1]} gives 2, for the list at 1 and the number at 2. The
// descent stops one level past kMaxDepth, which is enough to show that the limit is broken and
// keeps the recursion bounded.
int Depth(const JsonValue& v, int d = 0) {
  if (d > kMaxDepth) return d;
  int best = d;
  for (const JsonValue& e : v.items) best = std::max(best, Depth(e, d + 1));
  for (const lk::JsonMember& m : v.members) best = std::max(best, Depth(m.value, d + 1));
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
  // Row by row, so node (i, j) gets index j * columns + i, the numbering that nodeAt repeats. With
  // the default grid, (4, 2) is node 22 at x = 0, z = -180.
  for (int j = 0; j < g.rows; ++j)
    for (int i = 0; i < g.columns; ++i) {
      city::CityNode n;
      n.position = {g.x0 + g.spacing * static_cast<float>(i), 0, g.z0 + g.spacing * static_cast<float>(j)};
      // One main street through the junction is enough for the larger radius, whether it is the
      // column or the row.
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
    // Both directions get the same number of lanes; `main` selects the count per direction, not
    // the total.
    s.lanesForward = s.lanesBackward = main ? g.mainLanes : g.sideLanes;
    s.laneWidth = g.laneWidth;
    s.name = std::move(n);
    L.streets.push_back(s);
  };
  // Rows first (along +x), then columns (along +z).
  for (int j = 0; j < g.rows; ++j)
    for (int i = 0; i + 1 < g.columns; ++i)
      street(j * g.columns + i, j * g.columns + i + 1, isMain(g.mainRows, j), name(g.rowNames, j, "Row"));
  // A column's streets take their class and name from the column index, a row's from the row
  // index. The default grid has 9 * 8 = 72 row streets, so its column streets start at index 72.
  for (int i = 0; i < g.columns; ++i)
    for (int j = 0; j + 1 < g.rows; ++j)
      street(j * g.columns + i, (j + 1) * g.columns + i, isMain(g.mainColumns, i), name(g.columnNames, i, "Column"));
}

// Matches the pair in either order, so callers that care about direction must compare `from`
// themselves. Returns -1 when no street joins the two nodes.
int FindStreet(const city::CityLayout& L, int a, int b) {
  for (std::size_t k = 0; k < L.streets.size(); ++k) {
    const auto& s = L.streets[k];
    if ((s.from == a && s.to == b) || (s.from == b && s.to == a)) return static_cast<int>(k);
  }
  return -1;
}

/// The land around the grid: a margin beyond the outer streets, the harbour quay to the north.
void SetLand(CityPlan& plan, float margin, float quay) {
  // The far edges come from the node count less one. The default grid with margin 60 and quay 20
  // gives land from -420 to 420 in x and from -420 to 380 in z.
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
  // A copy, not a reference: the node is moved below and the node list grows, yet the old centre
  // is still needed to sort the spokes.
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
    // The end of the street away from the old node, or -1 for a street that does not touch it. The
    // ring's own streets are appended after this loop, so they are not taken for spokes.
    const int other = s.from == node ? s.to : (s.to == node ? s.from : -1);
    if (other < 0) continue;
    const Vector3 d = L.nodes[static_cast<std::size_t>(other)].position - c;
    // Index into `ids`: 0 east, 1 north, 2 west, 3 south. The larger of the x and z distances
    // picks the axis and its sign picks the side.
    int side = 0;
    if (std::fabs(d.x) >= std::fabs(d.z))
      side = d.x >= 0 ? 0 : 2;
    else
      side = d.z >= 0 ? 1 : 3;
    (s.from == node ? s.from : s.to) = ids[side];
  }
  const float k = 0.5523f * radius;  // quarter circle as one cubic
  // Direction of travel at the east, north, west and south nodes, in the same order as `at`;
  // anticlockwise traffic leaves the east node towards +z.
  const Vector3 tangents[4] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
  for (int q = 0; q < 4; ++q) {
    city::CityStreet s;
    s.from = ids[q];
    s.to = ids[(q + 1) % 4];
    s.lanesForward = lanes;
    // No backward lanes is what makes the ring one-way.
    s.lanesBackward = 0;
    s.laneWidth = laneWidth;
    s.main = true;
    s.name = "Roundabout";
    // One handle runs ahead of the start along its tangent, the other back from the end along its
    // own, so neighbouring arcs join without a kink. With the centre at the origin and radius 20,
    // the first arc goes from (20, 0, 0) to (0, 0, 20) with handles at about (20, 0, 11.05) and
    // (11.05, 0, 20).
    s.controlPoints = {at[q] + tangents[q] * k, at[(q + 1) % 4] - tangents[(q + 1) % 4] * k};
    L.streets.push_back(s);
  }
}

// Snaps to the nearest carriageway sample instead of interpolating: with 51 samples, t = 0.5 takes
// index 25. Positive `lateral` moves along the sample's right vector, negative to the other side.
// Without samples the result is the `from` node, with no sideways shift. Expects t from 0 to 1.
Vector3 PointOnStreet(const city::CityLayout& L, const city::CityStreet& s, float t, float lateral) {
  const auto samples = SampleCarriageway(L, s, 2.0f);
  if (samples.empty()) return L.nodes[static_cast<std::size_t>(s.from)].position;
  const std::size_t i = std::min(samples.size() - 1, static_cast<std::size_t>(std::lround(t * static_cast<float>(samples.size() - 1))));
  return samples[i].position + samples[i].right * lateral;
}

// Starts from the built-in grid and overwrites field by field, so one bad value costs only that
// field and the result can mix file and built-in values.
Grid ReadGrid(const JsonValue& g, const std::string& where, std::vector<std::string>& errors) {
  Grid out;
  if (!g.IsObject()) {
    errors.push_back(where + ": \"grid\" is not an object; the built-in grid is used");
    return out;
  }
  auto intField = [&](const char* key, int lo, int hi, int& v) {
    const JsonValue* it = g.Find(key);
    if (!it) return;
    if (!IsInt(*it) || it->number < lo || it->number > hi)
      errors.push_back(where + ": grid \"" + key + "\" must be a whole number from " + std::to_string(lo) + " to " +
                       std::to_string(hi) + "; " + std::to_string(v) + " used");
    else
      v = static_cast<int>(it->number);
  };
  auto floatField = [&](const char* key, float lo, float hi, float& v) {
    const JsonValue* it = g.Find(key);
    if (!it) return;
    // Read into a local so that a number outside the range does not overwrite the default, which
    // the message also quotes.
    float f = 0;
    if (!Number(*it, f) || f < lo || f > hi)
      errors.push_back(where + ": grid \"" + key + "\" is out of range; " + std::to_string(v) + " used");
    else
      v = f;
  };
  auto intList = [&](const char* key, std::vector<int>& v) {
    const JsonValue* it = g.Find(key);
    if (!it) return;
    std::vector<int> list;
    if (!it->IsArray()) {
      errors.push_back(where + ": grid \"" + key + "\" is not a list of indices");
      return;
    }
    // A given list replaces the default entirely, so an empty one means no main streets in that
    // direction. Entries that are not whole numbers are skipped, and an index outside the grid
    // simply matches no street.
    for (const JsonValue& e : it->items)
      if (IsInt(e)) list.push_back(static_cast<int>(e.number));
    v = list;
  };
  auto names = [&](const char* key, std::vector<std::string>& v) {
    const JsonValue* it = g.Find(key);
    if (!it || !it->IsArray()) return;
    // An entry that is not a string still takes up a place, because the position in the list is
    // the column or row index.
    for (const JsonValue& e : it->items) v.push_back(e.IsString() ? e.string : std::string());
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
    // Both radii are replaced even if only one was too large. The fractions make them fit any
    // accepted spacing: at the minimum of 40 they give 12 and 10, and 2 * 12 + 10 = 34 still fits.
    out.mainRadius = std::min(14.0f, out.spacing * 0.3f);
    out.sideRadius = std::min(10.0f, out.spacing * 0.25f);
  }
  return out;
}

}  // namespace

CityPlan BuiltInCityPlan() {
  // Only the grid, land, start and respawn points are filled in; everything else keeps CityPlan's
  // defaults.
  CityPlan plan;
  BuildGrid(Grid{}, plan);
  SetLand(plan, 60.0f, 20.0f);
  // On Central Avenue's east pavement, facing north: clear of every lane.
  plan.start = {8.75f, 0.75f, -50.0f};
  // z of the northernmost row, 360 here. The two harbour points lie 7.75 south of it and 6.25 east
  // of the side streets at x = -180 and 180, whose kerb is 3.5 from the centre line and whose
  // pavement ends at 3.5 + 4.5 = 8.
  const float top = plan.z0 + plan.spacing * static_cast<float>(plan.rows - 1);
  // Beside the harbour road, on the pavements of the streets that run inland from it.
  plan.respawns = {plan.start, {-173.75f, 0.75f, top - 7.75f}, {186.25f, 0.75f, top - 7.75f}};
  return plan;
}

CityPlan ParseCityPlan(std::string_view text, const std::string& source, std::vector<std::string>& errors) {
  // The nesting rule is the plan's own (below); the reader's limit only bounds its work.
  std::string error;
  // The reader allows 512 levels, so a document just over the plan's own limit is still parsed and
  // then measured by Depth.
  const std::optional<JsonValue> parsed = lk::ParseJson(text, error, 16 * kMaxDepth);
  // Only the start of the reader's message tells excessive nesting from bad syntax, so this text
  // must stay in step with the wording in ParseJson.
  const bool tooDeep = !parsed && error.starts_with("nested deeper");
  if (!tooDeep && (!parsed || !parsed->IsObject())) {
    errors.push_back(source + " is not a JSON object; the built-in city is used");
    return BuiltInCityPlan();
  }
  // `tooDeep` has to be tested first: in that case `parsed` is empty and must not be dereferenced.
  if (tooDeep || Depth(*parsed) > kMaxDepth) {
    errors.push_back(source + " nests deeper than " + std::to_string(kMaxDepth) + " levels; the built-in city is used");
    return BuiltInCityPlan();
  }
  const JsonValue& doc = *parsed;
  // A file that names none of a city's fields would silently give the built-in city.
  static constexpr const char* kFields[] = {"grid",     "missing", "curves", "roundabouts", "land",  "parks", "plaza",
                                            "start",    "respawns", "ramps", "pickups",     "props", "seed"};
  if (std::none_of(std::begin(kFields), std::end(kFields), [&](const char* k) { return doc.Find(k) != nullptr; }))
    errors.push_back(source + " names none of a city's fields (\"grid\", \"start\", \"pickups\", ...); the built-in " +
                     "city is used");
  CityPlan plan;
  const JsonValue* grid = doc.Find("grid");
  const Grid g = grid ? ReadGrid(*grid, source, errors) : Grid{};
  BuildGrid(g, plan);
  city::CityLayout& L = plan.layout;
  // Accepts grid nodes only, checked against the grid's shape; the ring nodes that roundabouts
  // append cannot be named from the file.
  auto nodeAt = [&](const JsonValue& v, int& id) {
    int i = 0, j = 0;
    if (!Cell(v, i, j) || i < 0 || j < 0 || i >= g.columns || j >= g.rows) return false;
    id = j * g.columns + i;
    return true;
  };
  // Runs `fn` on the entries of an optional list. `fn` returns false to have the entry reported by
  // its zero-based index, so it must return true if it has already written its own message.
  auto each = [&](const char* key, auto&& fn) {
    const JsonValue* it = doc.Find(key);
    if (!it) return;
    if (!it->IsArray()) {
      errors.push_back(source + ": \"" + key + "\" is not a list; left out");
      return;
    }
    for (std::size_t k = 0; k < it->items.size(); ++k)
      if (!fn(it->items[k])) errors.push_back(source + ": " + key + " entry " + std::to_string(k) + " is not valid; left out");
  };

  // Bowed streets: the two control points at the thirds of the chord, pushed sideways.
  each("curves", [&](const JsonValue& e) {
    int a = 0, b = 0;
    float bow = 0;
    // The limit on the bow scales with the grid: 0.4 * 90 allows up to 36 either way at the
    // default spacing.
    if (!e.IsObject() || !nodeAt(Member(e, "from"), a) || !nodeAt(Member(e, "to"), b) ||
        !Number(Member(e, "bow"), bow) || std::fabs(bow) > g.spacing * 0.4f)
      return false;
    const int k = FindStreet(L, a, b);
    if (k < 0) return false;
    city::CityStreet& s = L.streets[static_cast<std::size_t>(k)];
    const Vector3 p0 = L.nodes[static_cast<std::size_t>(s.from)].position, p3 = L.nodes[static_cast<std::size_t>(s.to)].position;
    // Sideways as seen from the entry's own from → to, whichever way the street runs.
    const Vector3 side = RightOf(L.nodes[static_cast<std::size_t>(b)].position - L.nodes[static_cast<std::size_t>(a)].position) * bow;
    // Measured along the street's own from and to, so the control points are in the street's order
    // even when the entry names its ends the other way round. The curve does not reach them: at
    // its middle it is three quarters of their offset away from the chord.
    s.controlPoints = {p0 + (p3 - p0) / 3.0f + side, p0 + (p3 - p0) * (2.0f / 3.0f) + side};
    return true;
  });
  // Missing streets (junctions of three arms, bigger blocks). Removed last among the street
  // edits so the indices above stay put; roundabouts come after and append.
  std::vector<int> drop;
  each("missing", [&](const JsonValue& e) {
    int a = 0, b = 0;
    if (!e.IsArray() || e.items.size() != 2 || !nodeAt(e.items[0], a) || !nodeAt(e.items[1], b)) return false;
    const int k = FindStreet(L, a, b);
    if (k < 0) return false;
    // Only noted here, since erasing at once would shift the indices already collected.
    drop.push_back(k);
    return true;
  });
  std::sort(drop.begin(), drop.end());
  // The same street can be listed twice, also as [a, b] and [b, a]; without this the second erase
  // would take out its neighbour in the list.
  drop.erase(std::unique(drop.begin(), drop.end()), drop.end());
  // A city without streets has nowhere to ride or drive.
  if (!drop.empty() && drop.size() == L.streets.size()) {
    errors.push_back(source + ": \"missing\" removes every street; no street is removed");
    drop.clear();
  }
  // Highest index first, so the remaining ones stay valid. For 3 and 7, erasing 3 first would make
  // 7 point at the street that was number 8.
  for (auto it = drop.rbegin(); it != drop.rend(); ++it) L.streets.erase(L.streets.begin() + *it);

  each("roundabouts", [&](const JsonValue& e) {
    int n = 0;
    float radius = 0;
    if (!e.IsObject() || !nodeAt(Member(e, "node"), n) || !Number(Member(e, "radius"), radius) ||
        radius < 10.0f || radius > g.spacing * 0.35f)
      return false;
    // The ring gets one lane unless a main street meets the node. The streets are read after the
    // missing ones are gone, so a removed main street no longer counts.
    int lanes = 1;
    for (const auto& s : L.streets)
      if ((s.from == n || s.to == n) && s.main) lanes = g.mainLanes;
    AddRoundabout(plan, n, radius, 9.0f, lanes, g.laneWidth);
    return true;
  });

  float margin = 60.0f, quay = 20.0f;
  if (const JsonValue* it = doc.Find("land"); it && it->IsObject()) {
    // Margin and quay are checked separately, so a bad one falls back without losing the other.
    if (!NumberOr(*it, "margin", 60.0, margin) || margin < 20.0f || margin > 400.0f) {
      errors.push_back(source + ": land \"margin\" is out of range; 60 used");
      margin = 60.0f;
    }
    if (!NumberOr(*it, "quay", 20.0, quay) || quay < 12.0f || quay > 200.0f) {
      errors.push_back(source + ": land \"quay\" is out of range; 20 used");
      quay = 20.0f;
    }
  }
  // Has to come before any inLand test, which reads the bounds set here.
  SetLand(plan, margin, quay);

  auto blockAt = [&](const JsonValue& v, std::pair<int, int>& out) {
    int i = 0, j = 0;
    // A block needs nodes on its far sides too, so nine columns give blocks 0 to 7. `out` is
    // written only on success, which leaves the plaza at its (-1, -1) for none when the entry is
    // bad.
    if (!Cell(v, i, j) || i < 0 || j < 0 || i + 1 >= g.columns || j + 1 >= g.rows) return false;
    out = {i, j};
    return true;
  };
  each("parks", [&](const JsonValue& e) {
    std::pair<int, int> b;
    if (!blockAt(e, b)) return false;
    plan.parks.push_back(b);
    return true;
  });
  if (const JsonValue* it = doc.Find("plaza"); it && !blockAt(*it, plan.plaza))
    errors.push_back(source + ": \"plaza\" names no block; no plaza");

  // Looks at x and z only, edges included; the height is not checked.
  auto inLand = [&](Vector3 p) {
    return p.x >= plan.landMinX && p.x <= plan.landMaxX && p.z >= plan.landMinZ && p.z <= plan.quayZ;
  };
  if (const JsonValue* it = doc.Find("start")) {
    Vector3 p;
    float yaw = 0;
    // Position and yaw are taken together or not at all: a yaw that is not a number also rejects a
    // good position.
    if (it->IsObject() && Vec3(Member(*it, "position"), p) && inLand(p) && NumberOr(*it, "yaw", 0.0, yaw)) {
      plan.start = p;
      plan.startYaw = yaw;
    } else {
      errors.push_back(source + ": \"start\" is not a position on the land; the built-in start is used");
      plan.start = BuiltInCityPlan().start;
    }
  } else {
    // The built-in start lies on the built-in grid's streets, not necessarily on another grid's.
    if (doc.Find("grid")) errors.push_back(source + ": no \"start\"; the built-in start is used");
    plan.start = BuiltInCityPlan().start;
  }
  each("respawns", [&](const JsonValue& e) {
    Vector3 p;
    if (!Vec3(e, p) || !inLand(p)) return false;
    if (plan.respawns.size() >= kMaxRespawns) {
      errors.push_back(source + ": more than " + std::to_string(kMaxRespawns) + " respawn points; the rest are left out");
      // True although the point is dropped, because the message above already covers it and `each`
      // would add a second.
      return true;
    }
    plan.respawns.push_back(p);
    return true;
  });
  // Guarantees at least one respawn point, and must follow the start section so that it copies the
  // final start.
  if (plan.respawns.empty()) plan.respawns.push_back(plan.start);

  each("ramps", [&](const JsonValue& e) {
    CityRamp r;
    if (!e.IsObject() || !Vec3(Member(e, "position"), r.position) || !inLand(r.position)) return false;
    if (!NumberOr(e, "yaw", 0.0, r.yaw)) return false;
    // Without "size" the ramp keeps CityRamp's default; a size with a zero or negative side
    // rejects the whole ramp.
    if (e.Find("size") && (!Vec3(Member(e, "size"), r.size) || r.size.x <= 0 || r.size.y <= 0 || r.size.z <= 0)) return false;
    plan.ramps.push_back(r);
    return true;
  });
  each("pickups", [&](const JsonValue& e) {
    int a = 0, b = 0;
    float t = 0.5f;
    if (!e.IsObject() || !nodeAt(Member(e, "from"), a) || !nodeAt(Member(e, "to"), b) ||
        !NumberOr(e, "t", 0.5, t) || t < 0 || t > 1)
      return false;
    const int k = FindStreet(L, a, b);
    if (k < 0) return false;
    const city::CityStreet& s = L.streets[static_cast<std::size_t>(k)];
    // On the pavement of the entry's own direction of travel, just beyond the kerb, where a
    // rider reaches it without standing in the traffic's way.
    const bool forward = s.from == a;
    // Distance from the centre line to the kerb on the entry's side. Two lanes of 3.5 give 7, and
    // the offset of 1.25 puts the pickup 8.25 out.
    const float kerb = static_cast<float>(forward ? s.lanesForward : s.lanesBackward) * s.laneWidth;
    const float lateral = (forward ? 1.0f : -1.0f) * (kerb + kPickupKerbOffset);
    // For an entry against the street's direction, both the side and the fraction flip: t = 0.25
    // becomes 0.75 with a negative lateral, the same place as seen from the entry's own start.
    Vector3 p = PointOnStreet(L, s, forward ? t : 1.0f - t, lateral);
    p.y += kPavementHeight + 1.0f;
    plan.pickups.push_back(p);
    return true;
  });
  each("props", [&](const JsonValue& e) {
    Vector3 from, step{0, 0, 0};
    if (!e.IsObject() || !Vec3(Member(e, "from"), from) || !inLand(from)) return false;
    if (e.Find("step") && !Vec3(Member(e, "step"), step)) return false;
    int count = 1;
    if (const JsonValue* c = e.Find("count")) {
      if (!IsInt(*c)) return false;
      count = static_cast<int>(c->number);
    }
    if (count < 1 || count > 100) return false;
    const JsonValue* k = e.Find("kind");
    const std::string kind = !k ? "cone" : (k->IsString() ? k->string : "");
    if (kind != "cone" && kind != "crate") return false;
    // Reached only after all checks, so a bad entry adds no props at all. From x = 10 with a step
    // of 2 and a count of 3, they stand at 10, 12 and 14.
    for (int i = 0; i < count; ++i) plan.props.push_back({from + step * static_cast<float>(i), kind == "cone"});
    return true;
  });
  // The range check keeps the cast to unsigned defined. An unusable seed is passed over without a
  // message and the default stays.
  if (const JsonValue* it = doc.Find("seed");
      it && it->IsNumber() && it->number >= 0 && it->number <= 4294967295.0 && it->number == std::floor(it->number))
    plan.seed = static_cast<unsigned>(it->number);
  return plan;
}

namespace {
// The shipped plan is a few kilobytes; anything far larger is not a city plan. [bytes]
constexpr std::size_t kMaxDataFileBytes = 1u << 20;
}  // namespace

// The returned reference stays valid until the program ends, and later changes to the file are not
// picked up. Unlike ParseCityPlan, this replaces the contents of `errors` instead of appending.
const CityPlan& LoadedCityPlan(std::vector<std::string>& errors) {
  // Declared before the plan because the plan's initialiser fills it. That initialiser runs on the
  // first call only, so the messages must be kept for later callers.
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
