// A multi-segment cubic curve: segment k runs through Points[3k .. 3k+3], neighbours share their end
// point. Part of the lane toolset; the traffic logic itself does not use it.
#pragma once

#include <vector>

#include "engine/scene/Component.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

class BezierCurve final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "BezierCurve"; }

  /// Curve points in the object's local frame. [m]
  std::vector<lk::Vector3> Points;
  // Drawing settings of the authoring view; no part at run time.
  bool ScriptDisabled = false;
  bool IsPlayerPath = false;
  bool DrawLinkLines = false;
  float DisplayMargin = 5.0f;
  float DisplayCenter = 5.0f;
  float OpacityOfHidden = 0.25f;

  /// Points[i].
  lk::Vector3 GetPointPos(int i) const { return Points[static_cast<std::size_t>(i)]; }
  /// Cubic point of segment StartingPoint at t; plus the object's world position (translation only)
  /// with InWorldSpace. A segment the points cannot supply logs "Invalid wanted point, there isn't
  /// enough points available!" and yields zero.
  lk::Vector3 GetPoint(float t, int StartingPoint, bool InWorldSpace);
  /// Sampled length of segment StartingPoint (0 for a missing segment, with the same log line). [m]
  float GetLength(int StartingPoint, int Accuracy);
  /// Cubic derivative of segment StartingPoint, local frame (zero for a missing segment).
  lk::Vector3 GetVelocity(float t, int StartingPoint);
  /// Look rotation along the normalised velocity (world up); identity for a zero velocity.
  lk::Quaternion GetDirection(float t, int StartingPoint);
  /// True for a jump segment: not the first, and both control points zero.
  bool IsTeleportPoint(int StartingPoint) const;

 private:
  bool HasSegment(int k);
};
