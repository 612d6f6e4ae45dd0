// Lane curves: where a lane is at progress t (0 start, 1 end), which way it faces and how long it is.
//
// `LaneCurve` is the lane's cached shape as a plain value: the traffic lanes hold one each, so the
// movement step reads positions and lengths without touching scene objects. `LaneBezierHandler`
// is the component on a lane's start-point object that owns the authoring points (the object
// itself, up to two control-point children and the end-point object) and refreshes the same
// caches from them.
//
// Shape by control-point count: 0 the straight segment P0-P3, 1 the quadratic P0 P1 P3, 2 the
// cubic P0 P1 P2 P3.
#pragma once

#include <array>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/core/Quaternion.h"
#include "engine/scene/SceneObject.h"
#include "engine/core/Vector3.h"

class LaneCurve {
 public:
  /// Length once measured; 0 means not measured yet. [m]
  float CachedLength = 0.0f;
  /// Control points the curve uses (0, 1 or 2). [Limit: 0..2]
  int ControlPointCount = 0;
  /// Cached points: P0 start, P1 first control point, P2 second control point, P3 end (a missing
  /// control point is the zero vector). [m]
  std::array<lk::Vector3, 4> CachedPoints{};

  /// Sets the four points and the control-point count; the length is measured again at the next
  /// query and the headings are taken from the new shape.
  void SetShape(lk::Vector3 start, lk::Vector3 end, int controlPoints = 0, lk::Vector3 c1 = {}, lk::Vector3 c2 = {});

  /// CachedPoints[i]. [Limit: 0..3]
  lk::Vector3 GetPoint(int i) const { return CachedPoints[static_cast<std::size_t>(i)]; }
  /// Point at progress t: exactly P0 at 0 and P3 at 1; the curve when `UseBezierCurve` and the lane
  /// has control points (t limited to [0, 1]); otherwise the straight line P0 + (P3 - P0) t, with
  /// t unlimited.
  lk::Vector3 GetPosition(float t, bool UseBezierCurve) const;
  /// Length: the cached one unless unmeasured or `ForceRegen`; else measured (straight: the exact
  /// distance; curved: sampled with `Accuracy`, Bezier::GetLength) and cached. [m]
  float GetLength(int Accuracy, bool ForceRegen, lk::Log* log = nullptr) {
    return CachedLength > 0.0f && !ForceRegen ? CachedLength : MeasureLength(Accuracy, log);
  }
  /// Measures and caches the length.
  float MeasureLength(int Accuracy, lk::Log* log = nullptr);
  /// Curve derivative at t. [m per unit progress]
  lk::Vector3 GetVelocity(float t) const;
  /// Heading at progress t: CachedDir[n], n = Clamp01(t) * 5 rounded half to even.
  lk::Quaternion GetDirection(float t) const { return CachedDir[static_cast<std::size_t>(DirectionIndex(t))]; }
  /// Yaw of GetDirection(t). [deg, 0..360)
  float GetDirectionYaw(float t) const { return CachedYaw[static_cast<std::size_t>(DirectionIndex(t))]; }
  /// The index into CachedDir that progress t reads. [0..5]
  static int DirectionIndex(float t);

  /// Headings at progress 0, 0.2, ..., 1 (the look rotation of GetVelocity(n / 5), world up).
  const std::array<lk::Quaternion, 6>& CachedDirections() const { return CachedDir; }
  /// Fills the six headings from the curve's derivative.
  void FillCachedDirFromCurve();
  /// Authored headings, as they are stored with a lane.
  void SetCachedDir(const std::array<lk::Quaternion, 6>& dirs);

 private:
  std::array<lk::Quaternion, 6> CachedDir{lk::Quaternion(0, 0, 0, 0), lk::Quaternion(0, 0, 0, 0),
                                          lk::Quaternion(0, 0, 0, 0), lk::Quaternion(0, 0, 0, 0),
                                          lk::Quaternion(0, 0, 0, 0), lk::Quaternion(0, 0, 0, 0)};
  std::array<float, 6> CachedYaw{};
};

class LaneBezierHandler final : public lk::Behaviour, public LaneCurve {
 public:
  std::string_view ClassName() const override { return "LaneBezierHandler"; }

  /// The lane's end-point object.
  lk::Ref<lk::SceneObject> EndPoint;
  /// True on the object that carries a lane; caches fill only then (and with EndPoint set).
  bool IsStartPoint = false;
  /// Control-point objects, children of this one; the curve uses at most the first two.
  std::vector<lk::Ref<lk::SceneObject>> BezierPoints;
  /// Authoring data, not read at run time: start objects of the following lanes, the intersection
  /// mark and the copies of the lane record's flags.
  std::vector<lk::Ref<lk::SceneObject>> JointLanes;
  bool IsIntersection = false;
  bool WaitForClearIntersection = false;
  bool DontWaitForThisLane = false;

  /// Moves the object behind cached point i (0 this object, 1 and 2 the control points, 3 the end
  /// point) to `NewPos`, then refreshes the caches. Any other i moves nothing.
  void SetPoint(int i, lk::Vector3 NewPos);
  /// Takes the point objects' positions into CachedPoints (start point with an end point only);
  /// the cached length is left as it is.
  void UpdateCachedPoints();
  /// Lane length; a measure with Accuracy <= 1 logs "GetLength accuracy must be higher than 1!".
  float GetLength(int Accuracy, bool ForceRegen) { return LaneCurve::GetLength(Accuracy, ForceRegen, &GetLog()); }

  // -- authoring --
  /// Adds a control point "Bezier <n-1>" at GetPosition(n * 0.333, true) of the current shape.
  void AddBezierPoint();
  /// Destroys control point PointID and closes the gap.
  void RemoveBezierPoint(int PointID);
  /// Exchanges the start and end positions; control points keep theirs.
  void SwapStartAndEndPositions();
  /// Drops the start, end and control points onto the "Road" layer below them (log line per point).
  void SnapPointsToRoadSurface();

 protected:
  void OnCreate() override;
};
