// The city's street plan as plain data: junction nodes and the streets between them.
//
// One description feeds both the road meshes the player rides on (content) and the traffic
// network the cars drive on (traffic), so lanes always lie on the road surface. It is read from
// data/city.json by content and built by hand in tests and benchmarks.
//
// Geometry rules both builders follow:
// - Units are metres; y is up; the road surface of a street is at the height of its nodes,
//   interpolated along the street's centre curve.
// - A street's centre curve is the cubic Bezier (from, c1, c2, to) where `from`/`to` are its nodes'
//   positions; a straight street has no control points (c1, c2 are then the thirds of the chord).
// - The carriageway of a street ends `radius` metres from each node's centre; inside that disc
//   lies the junction (for a node with 1 street: a dead end, with no junction surface).
// - Lanes are `laneWidth` wide; lanes of the forward direction (from → to) lie to the right of the
//   centre line (right-hand traffic), lane 0 nearest the centre line.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Vector3.h"

namespace city {

struct CityNode {
  /// Centre of the junction [m].
  lk::Vector3 position;
  /// Distance from the centre at which the streets' carriageways end [m] [Limit: >= 0].
  float radius = 8.0f;
};

struct CityStreet {
  /// Indices into CityLayout::nodes. [Limit: from != to]
  int from = -1;
  int to = -1;
  /// Lanes in the from → to direction and in the to → from direction (0: one-way the other way).
  int lanesForward = 1;
  int lanesBackward = 1;
  /// Width of one lane [m].
  float laneWidth = 3.5f;
  /// Bezier control points of the centre curve; empty for a straight street.
  std::vector<lk::Vector3> controlPoints;
  /// Main streets are wider and drawn differently; informative for the builders.
  bool main = false;
  /// A name for log lines ("Harbour Road").
  std::string name;
};

struct CityLayout {
  std::vector<CityNode> nodes;
  std::vector<CityStreet> streets;
};

}  // namespace city
