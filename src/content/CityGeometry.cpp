/*
 * Turns a city street into evenly spaced samples along its cubic Bezier centre line, each with a
 * position and a level forward and right direction. The curve is built from the layout's nodes,
 * measured by arc length, trimmed where it lies within either end node's radius, then resampled.
 * Node indices are used unchecked, so they must be valid for the layout.
 */
#include "content/CityGeometry.h"

#include <algorithm>
#include <cmath>

namespace content {

using lk::Vector3;

Vector3 StreetCurve::Point(float t) const {
  const float u = 1.0f - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

Vector3 StreetCurve::Tangent(float t) const {
  const float u = 1.0f - t;
  return (p1 - p0) * (3 * u * u) + (p2 - p1) * (6 * u * t) + (p3 - p2) * (3 * t * t);
}

StreetCurve CurveOf(const city::CityLayout& layout, const city::CityStreet& street) {
  StreetCurve c;
  c.p0 = layout.nodes[static_cast<std::size_t>(street.from)].position;
  c.p3 = layout.nodes[static_cast<std::size_t>(street.to)].position;
  if (street.controlPoints.size() >= 2) {
    c.p1 = street.controlPoints[0];
    c.p2 = street.controlPoints[1];
  } else {
    // Control points at one and two thirds of the chord make the curve a straight line travelled
    // at constant speed.
    c.p1 = c.p0 + (c.p3 - c.p0) / 3.0f;
    c.p2 = c.p0 + (c.p3 - c.p0) * (2.0f / 3.0f);
  }
  return c;
}

Vector3 RightOf(Vector3 dir) {
  // Height is ignored: forward (0, 0, 1) gives right (1, 0, 0), and a vertical or zero direction
  // falls back to +X.
  Vector3 r{dir.z, 0, -dir.x};
  const float m = r.Magnitude();
  return m > 1e-6f ? r / m : Vector3{1, 0, 0};
}

std::vector<StreetSample> SampleCarriageway(const city::CityLayout& layout, const city::CityStreet& street, float step) {
  const StreetCurve c = CurveOf(layout, street);
  const Vector3 from = c.p0, to = c.p3;
  const float rFrom = layout.nodes[static_cast<std::size_t>(street.from)].radius;
  const float rTo = layout.nodes[static_cast<std::size_t>(street.to)].radius;
  // A fine pass finds the arc length and the two ends; the samples are then spread evenly.
  constexpr int kFine = 256;
  std::vector<float> arc(kFine + 1, 0.0f);
  for (int i = 1; i <= kFine; ++i)
    arc[static_cast<std::size_t>(i)] = arc[static_cast<std::size_t>(i - 1)] +
                                       Vector3::Distance(c.Point(static_cast<float>(i - 1) / kFine), c.Point(static_cast<float>(i) / kFine));
  auto flat = [](Vector3 a, Vector3 b) { return std::hypot(a.x - b.x, a.z - b.z); };
  int first = -1, last = -1;
  for (int i = 0; i <= kFine; ++i)
    if (flat(c.Point(static_cast<float>(i) / kFine), from) >= rFrom) {
      first = i;
      break;
    }
  for (int i = kFine; i >= 0; --i)
    if (flat(c.Point(static_cast<float>(i) / kFine), to) >= rTo) {
      last = i;
      break;
    }
  std::vector<StreetSample> out;
  // Empty when the node radii leave no stretch of street between them, so callers must accept no
  // samples.
  if (first < 0 || last <= first) return out;
  const float s0 = arc[static_cast<std::size_t>(first)], s1 = arc[static_cast<std::size_t>(last)];
  // Rounding up keeps the spacing at or below the step, which is floored at 0.5: length 10 with
  // step 4 gives 3 intervals and 4 samples.
  const int n = std::max(1, static_cast<int>(std::ceil((s1 - s0) / std::max(step, 0.5f))));
  // Since s only grows, k moves forward and never restarts.
  int k = first;
  for (int i = 0; i <= n; ++i) {
    const float s = s0 + (s1 - s0) * static_cast<float>(i) / static_cast<float>(n);
    while (k < last && arc[static_cast<std::size_t>(k + 1)] < s) ++k;
    const float seg = arc[static_cast<std::size_t>(k + 1 <= kFine ? k + 1 : k)] - arc[static_cast<std::size_t>(k)];
    // Interpolates within the fine segment to turn distance back into t; a near-zero segment would
    // otherwise divide by zero.
    const float f = seg > 1e-6f ? std::clamp((s - arc[static_cast<std::size_t>(k)]) / seg, 0.0f, 1.0f) : 0.0f;
    const float t = (static_cast<float>(k) + f) / kFine;
    StreetSample smp;
    smp.t = t;
    smp.position = c.Point(t);
    Vector3 d = c.Tangent(t);
    d.y = 0;
    smp.forward = d.Magnitude() > 1e-6f ? d.Normalized() : (to - from).Normalized();
    smp.right = RightOf(smp.forward);
    out.push_back(smp);
  }
  return out;
}

}  // namespace content
