/*
 * Evaluates quadratic and cubic Bezier curves as weighted sums of their points and estimates curve
 * length by adding up chords. Both GetLength overloads wrap the matching GetPoint in a lambda and
 * share one sampling loop, so a change to that loop reaches both kinds of curve.
 */
#include "traffic/Bezier.h"

#include "engine/core/Log.h"

using lk::Vector3;

Vector3 Bezier::GetPoint(Vector3 p0, Vector3 p1, Vector3 p2, float t) {
  t = lk::Clamp01(t);
  float u = 1.0f - t;
  return p0 * (u * u) + p1 * (2.0f * u * t) + p2 * (t * t);
}

Vector3 Bezier::GetPoint(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t) {
  t = lk::Clamp01(t);
  float u = 1.0f - t;
  return p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t);
}

// Outside 0..1 the result is extrapolated, unlike in the cubic overload: t = 1.5 weighs the two
// legs by -1 and 3.
Vector3 Bezier::GetFirstDerivative(Vector3 p0, Vector3 p1, Vector3 p2, float t) {
  return (p1 - p0) * (2.0f * (1.0f - t)) + (p2 - p1) * (2.0f * t);
}

Vector3 Bezier::GetFirstDerivative(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, float t) {
  t = lk::Clamp01(t);
  float u = 1.0f - t;
  return (p1 - p0) * (3.0f * u * u) + (p2 - p1) * (6.0f * u * t) + (p3 - p2) * (3.0f * t * t);
}

namespace {
constexpr const char* kAccuracyError = "GetLength accuracy must be higher than 1!";

// Accuracy 4 reads t = 0, 0.25, 0.5 and 0.75 and adds three chords. Chords cut across bends, so
// more samples follow a bent curve more closely.
template <class PointAt>
float SampledLength(int accuracy, lk::Log* log, PointAt at) {
  if (accuracy <= 1) {
    if (log) log->Error(kAccuracyError);
    return 0.0f;
  }
  float sum = 0.0f;
  Vector3 last = at(0.0f);
  for (int i = 1; i < accuracy; ++i) {
    Vector3 p = at(static_cast<float>(i) / static_cast<float>(accuracy));
    sum += Vector3::Distance(last, p);
    last = p;
  }
  return sum;
}
}  // namespace

float Bezier::GetLength(Vector3 p0, Vector3 p1, Vector3 p2, int Accuracy, lk::Log* log) {
  return SampledLength(Accuracy, log, [&](float t) { return GetPoint(p0, p1, p2, t); });
}

float Bezier::GetLength(Vector3 p0, Vector3 p1, Vector3 p2, Vector3 p3, int Accuracy, lk::Log* log) {
  return SampledLength(Accuracy, log, [&](float t) { return GetPoint(p0, p1, p2, p3, t); });
}
