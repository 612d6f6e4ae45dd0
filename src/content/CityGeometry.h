// Geometry of a city::CityLayout street, by the rules in its header: the centre curve, the
// right-hand side, and the stretch of the curve that the carriageway covers between junctions.
#pragma once

#include <vector>

#include "engine/core/Vector3.h"
#include "traffic/CityLayout.h"

namespace content {

struct StreetCurve {
  lk::Vector3 p0, p1, p2, p3;
  lk::Vector3 Point(float t) const;
  /// Derivative along t (not normalised).
  lk::Vector3 Tangent(float t) const;
};

/// The centre curve of `street` (straight streets use the thirds of the chord).
StreetCurve CurveOf(const city::CityLayout& layout, const city::CityStreet& street);
/// The horizontal unit vector to the right of travel along `dir` (y up, +x right of +z).
lk::Vector3 RightOf(lk::Vector3 dir);

/// A point of the carriageway's centre curve with its frame.
struct StreetSample {
  lk::Vector3 position;
  lk::Vector3 forward;  ///< horizontal, unit
  lk::Vector3 right;    ///< horizontal, unit
  float t = 0;          ///< curve parameter
};

/// Samples of the curve about `step` metres apart, from where the carriageway starts (the first
/// point at least the from-node's radius from its centre) to where it ends (likewise at the
/// to-node). Empty when the junctions overlap and leave no carriageway.
std::vector<StreetSample> SampleCarriageway(const city::CityLayout& layout, const city::CityStreet& street, float step);

/// Signed offsets of a street's carriageway edges from the centre curve: left edge -backward
/// lanes, right edge +forward lanes [m].
inline float LeftEdge(const city::CityStreet& s) { return -static_cast<float>(s.lanesBackward) * s.laneWidth; }
inline float RightEdge(const city::CityStreet& s) { return static_cast<float>(s.lanesForward) * s.laneWidth; }

}  // namespace content
