// Builds the traffic network (a MapTrafficData) from the city's street plan, and checks a network's
// invariants.
//
// Every street is an ordinary road holding its physical lanes in both directions (forward lanes
// first, lane 0 nearest the centre line; then the backward lanes), laid out by the rules of
// CityLayout.h so they lie on the road mesh built from the same plan. Every node with at least one
// connector becomes an intersection road (IntersectionID = its index among them) whose lanes are
// cubic connectors from each incoming lane to each outgoing lane it may turn into:
//   - straight on keeps the lane (lane i to lane min(i, outgoing lanes - 1)); a right turn leaves
//     the outermost lane for the outermost one, a left turn the inner lane for the inner one
//     (right-hand traffic); a single-lane street does all three from its one lane;
//   - no U-turns, except at a dead end (a node with one street), where each incoming lane turns
//     around into the outgoing lane of the same index inside the node's disc;
//   - a node with two streets (a bend) only joins them straight through;
//   - a lane that these rules would shut in a loop with no way out (the inner lane of a
//     roundabout) also takes the ways on they gave it none to, so every lane can leave.
// Connectors that cross, run closer than a car's width or end in the same lane conflict. One that
// conflicts with nothing gets DontWaitForThisLane; of the rest, a set with no conflict among them
// (straight on first, then right turns, then left turns) gets no flag and the others get
// WaitForClearIntersection. With the entry rules of the lane flags, no two cars are then ever on
// conflicting connectors at once.
#pragma once

#include <string>

#include "traffic/CityLayout.h"
#include "traffic/TrafficData.h"

namespace traffic {

struct NetworkOptions {
  /// Two connectors closer than this (and not leaving the same lane) conflict. [m]
  float conflictDistance = 2.5f;
};

/// The result of building a network: the map, or (ok false) the reason it was refused.
struct NetworkResult {
  bool ok = false;
  MapTrafficData map;
  /// The first broken invariant, naming road and lane ("" when ok).
  std::string error;
};

/// Builds the network of `layout`; a layout that yields a broken network is refused.
[[nodiscard]] NetworkResult BuildTrafficMap(const city::CityLayout& layout, const NetworkOptions& options = {});

/// Checks the invariants of a network (counts equal list lengths, lane road ids, joints naming
/// existing lanes, finite positive lane lengths, entry counts); "" when it holds, else a line
/// naming the road and lane.
std::string CheckTrafficMap(const MapTrafficData& map);

/// An n x n grid of junctions `spacing` apart on the ground plane, every street with `lanes` lanes
/// each way (the benchmark grids). [spacing: m] [Limit: n >= 2, lanes >= 1]
city::CityLayout MakeGridLayout(int n, float spacing = 200.0f, int lanes = 2);

}  // namespace traffic
