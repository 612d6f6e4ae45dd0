// The city as authored in data/city.json: the street plan (the shared city::CityLayout) and the
// things placed in it (harbour, respawn points, ramps, pickups, props, parks, the start point).
//
// The file describes a grid of junctions and its exceptions (missing streets, bowed streets,
// roundabouts) rather than every street, so the plan stays readable; ParseCityPlan expands it.
// A bad file or a bad entry gives an error line naming it; a bad entry is left out, a bad file
// falls back to the built-in plan (the same city), so a ride always has a city to ride in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Vector3.h"
#include "traffic/CityLayout.h"

namespace content {

struct CityRamp {
  lk::Vector3 position;  ///< centre of the ramp's footprint on the ground [m]
  float yaw = 0;         ///< degrees; 0 rises towards +z
  lk::Vector3 size{4, 1, 8};
};

struct CityProp {
  lk::Vector3 position;
  bool cone = true;  ///< a traffic cone, else a crate
};

struct CityPlan {
  city::CityLayout layout;
  /// Grid shape the layout came from: node (i, j) of the grid is layout node j * columns + i
  /// (roundabout nodes are appended after the grid).
  int columns = 0, rows = 0;
  float x0 = 0, z0 = 0, spacing = 90;
  /// Land: x from landMinX to landMaxX, z from landMinZ to the quay; water beyond the quay.
  float landMinX = 0, landMaxX = 0, landMinZ = 0, quayZ = 0;
  /// Blocks (cell i, j between grid nodes i..i+1, j..j+1) drawn as parks, and the plaza block.
  std::vector<std::pair<int, int>> parks;
  std::pair<int, int> plaza{-1, -1};
  /// Roundabouts: centre and radius of the ring's centre curve (the island lies inside it).
  std::vector<std::pair<lk::Vector3, float>> roundabouts;
  std::vector<lk::Vector3> respawns;
  lk::Vector3 start{0, 0.6f, 0};
  float startYaw = 0;
  std::vector<CityRamp> ramps;
  std::vector<lk::Vector3> pickups;
  std::vector<CityProp> props;
  /// Seed of the building heights, colours and styles.
  unsigned seed = 1;
};

/// The plan described by `text` (JSON). Problems are appended to `errors`, each naming `source`
/// and the entry; a document that is not a usable city gives the built-in plan.
CityPlan ParseCityPlan(std::string_view text, const std::string& source, std::vector<std::string>& errors);
/// The built-in city (what data/city.json holds when nobody has edited it).
CityPlan BuiltInCityPlan();
/// data/city.json in the program's game data folder, read once per program and shared by its runtimes;
/// its problems in `errors` (the same ones on every call).
const CityPlan& LoadedCityPlan(std::vector<std::string>& errors);

/// Width of the pavement on each side of a street [m].
inline constexpr float kPavementWidth = 4.5f;
/// Height of the pavement's top above the road beside it [m].
inline constexpr float kPavementHeight = 0.15f;
/// A pickup's centre lies this far beyond the kerb, on the pavement: its trigger then keeps clear
/// of the cars in the kerb lane. [m]
inline constexpr float kPickupKerbOffset = 1.25f;

}  // namespace content
