/*
 * Maps a segment number onto four consecutive entries of Points and hands them to the Bezier
 * helpers. Point, length and velocity queries pass the same bounds check first, and GetDirection
 * gets it through GetVelocity.
 */
#include "traffic/BezierCurve.h"

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "traffic/Bezier.h"

using lk::Vector3;

bool BezierCurve::HasSegment(int k) {
  // Seven points hold segments 0 and 1: segment 1 ends at index 6, segment 2 would need index 9.
  // The cast to int makes an empty list give -1 here instead of a wrapped unsigned value.
  if (k >= 0 && 3 * k + 3 <= static_cast<int>(Points.size()) - 1) return true;
  GetLog().Error("Invalid wanted point, there isn't enough points available!");
  return false;
}

Vector3 BezierCurve::GetPoint(float t, int StartingPoint, bool InWorldSpace) {
  if (!HasSegment(StartingPoint)) return {};
  std::size_t i = static_cast<std::size_t>(3 * StartingPoint);
  Vector3 p = Bezier::GetPoint(Points[i], Points[i + 1], Points[i + 2], Points[i + 3], t);
  return InWorldSpace ? p + GetTransform().Position() : p;
}

float BezierCurve::GetLength(int StartingPoint, int Accuracy) {
  if (!HasSegment(StartingPoint)) return 0.0f;
  std::size_t i = static_cast<std::size_t>(3 * StartingPoint);
  return Bezier::GetLength(Points[i], Points[i + 1], Points[i + 2], Points[i + 3], Accuracy, &GetLog());
}

Vector3 BezierCurve::GetVelocity(float t, int StartingPoint) {
  if (!HasSegment(StartingPoint)) return {};
  std::size_t i = static_cast<std::size_t>(3 * StartingPoint);
  return Bezier::GetFirstDerivative(Points[i], Points[i + 1], Points[i + 2], Points[i + 3], t);
}

lk::Quaternion BezierCurve::GetDirection(float t, int StartingPoint) {
  Vector3 v = GetVelocity(t, StartingPoint).Normalized();
  return v == Vector3::Zero() ? lk::Quaternion::Identity() : lk::Quaternion::LookRotation(v);
}

bool BezierCurve::IsTeleportPoint(int StartingPoint) const {
  // Negative numbers leave here too, before the unsigned cast below. A segment beyond the list
  // yields false without a log line.
  if (3 * StartingPoint < 3) return false;
  std::size_t i = static_cast<std::size_t>(3 * StartingPoint);
  if (i + 2 >= Points.size()) return false;
  return Points[i + 1] == Vector3::Zero() && Points[i + 2] == Vector3::Zero();
}
