/*
 * Keeps a lane's shape as four cached points, a control-point count, a length and six headings,
 * and answers position and heading queries from them. Scene objects feed that cache only through
 * UpdateCachedPoints, which runs at creation and from SetPoint. The other authoring methods move,
 * add or remove objects and leave the cache alone, so UpdateCachedPoints has to follow them before
 * queries show the new shape.
 */
#include "traffic/LaneBezierHandler.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Runtime.h"
#include "traffic/Bezier.h"

using lk::Quaternion;
using lk::Vector3;

// The order matters: the headings come from GetVelocity, which reads both the points and the
// count, so these are set first. A length of 0 makes the next GetLength measure again.
void LaneCurve::SetShape(Vector3 start, Vector3 end, int controlPoints, Vector3 c1, Vector3 c2) {
  ControlPointCount = lk::Clamp(controlPoints, 0, 2);
  CachedPoints = {start, ControlPointCount >= 1 ? c1 : Vector3{}, ControlPointCount >= 2 ? c2 : Vector3{}, end};
  CachedLength = 0.0f;
  FillCachedDirFromCurve();
}

Vector3 LaneCurve::GetPosition(float t, bool UseBezierCurve) const {
  // The exact end values skip the curve arithmetic, so a lane's ends carry no rounding error.
  if (t == 0.0f) return CachedPoints[0];
  if (t == 1.0f) return CachedPoints[3];
  if (UseBezierCurve && ControlPointCount >= 2)
    return Bezier::GetPoint(CachedPoints[0], CachedPoints[1], CachedPoints[2], CachedPoints[3], t);
  // The quadratic takes its end from slot 3; slot 2 is unused with a single control point.
  if (UseBezierCurve && ControlPointCount == 1) return Bezier::GetPoint(CachedPoints[0], CachedPoints[1], CachedPoints[3], t);
  return CachedPoints[0] + (CachedPoints[3] - CachedPoints[0]) * t;
}

// Accuracy matters only for curved lanes. A result of 0, as for coinciding ends, counts as
// unmeasured, so GetLength comes back here on every query.
float LaneCurve::MeasureLength(int Accuracy, lk::Log* log) {
  if (ControlPointCount >= 2)
    CachedLength = Bezier::GetLength(CachedPoints[0], CachedPoints[1], CachedPoints[2], CachedPoints[3], Accuracy, log);
  else if (ControlPointCount == 1)
    CachedLength = Bezier::GetLength(CachedPoints[0], CachedPoints[1], CachedPoints[3], Accuracy, log);
  else
    CachedLength = Vector3::Distance(CachedPoints[0], CachedPoints[3]);
  return CachedLength;
}

Vector3 LaneCurve::GetVelocity(float t) const {
  if (ControlPointCount >= 2)
    return Bezier::GetFirstDerivative(CachedPoints[0], CachedPoints[1], CachedPoints[2], CachedPoints[3], t);
  if (ControlPointCount == 1) return Bezier::GetFirstDerivative(CachedPoints[0], CachedPoints[1], CachedPoints[3], t);
  return CachedPoints[3] - CachedPoints[0];
}

// Progress 0.5 gives 2.5 and so index 2, while 0.65 gives 3.25 and index 3. The clamp keeps the
// index inside the six-entry arrays for any finite t.
int LaneCurve::DirectionIndex(float t) {
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  return static_cast<int>(std::nearbyint(lk::Clamp01(t) * 5.0f));
}

// The step of 1/5 has to match the factor 5 in DirectionIndex and the array size of 6.
void LaneCurve::FillCachedDirFromCurve() {
  std::array<Quaternion, 6> dirs;
  for (int n = 0; n < 6; ++n) dirs[static_cast<std::size_t>(n)] = Quaternion::LookRotation(GetVelocity(static_cast<float>(n) / 5.0f));
  SetCachedDir(dirs);
}

// Headings and yaws are replaced together so that both describe the same directions.
void LaneCurve::SetCachedDir(const std::array<Quaternion, 6>& dirs) {
  CachedDir = dirs;
  for (std::size_t n = 0; n < 6; ++n) {
    Vector3 f = dirs[n] * Vector3::Forward();
    // Yaw is 0 along +z and 90 along +x; a heading along -x gives -90 from atan2 and is wrapped to
    // 270.
    CachedYaw[n] = lk::Wrap360(std::atan2(f.x, f.z) * lk::kRad2Deg);
  }
}

// -- LaneBezierHandler --

void LaneBezierHandler::OnCreate() {
  // FillCachedDirFromCurve has no check of its own, so this one keeps objects that carry no lane
  // from deriving headings from unset points.
  if (IsStartPoint && EndPoint) {
    UpdateCachedPoints();
    FillCachedDirFromCurve();
  }
}

// Refreshes points and count only. After a change of shape, the headings need
// FillCachedDirFromCurve and the length needs GetLength with ForceRegen.
void LaneBezierHandler::UpdateCachedPoints() {
  if (!IsStartPoint || !EndPoint) return;
  CachedPoints[0] = GetTransform().Position();
  CachedPoints[1] = BezierPoints.size() >= 1 && BezierPoints[0] ? BezierPoints[0]->transform.Position() : Vector3{};
  CachedPoints[2] = BezierPoints.size() >= 2 && BezierPoints[1] ? BezierPoints[1]->transform.Position() : Vector3{};
  CachedPoints[3] = EndPoint->transform.Position();
  // Control points past the second stay in the list but do not shape the lane.
  ControlPointCount = static_cast<int>(std::min<std::size_t>(BezierPoints.size(), 2));
}

void LaneBezierHandler::SetPoint(int i, Vector3 NewPos) {
  lk::SceneObject* target = nullptr;
  if (i == 0) target = &GetObject();
  else if (i == 1 && BezierPoints.size() >= 1) target = BezierPoints[0].Get();
  else if (i == 2 && BezierPoints.size() >= 2) target = BezierPoints[1].Get();
  else if (i == 3) target = EndPoint.Get();
  if (target) target->transform.SetPosition(NewPos);
  // Reads all the points again, since moving the start object can carry its children along.
  UpdateCachedPoints();
}

void LaneBezierHandler::AddBezierPoint() {
  int n = static_cast<int>(BezierPoints.size()) + 1;
  // The first point lands at progress 0.333 and the second at 0.666, both on the cached shape.
  Vector3 at = GetPosition(static_cast<float>(n) * 0.333f, true);
  lk::SceneObject& p = GetObject().GetScene().CreateObject("Bezier " + std::to_string(n - 1), &GetObject());
  p.transform.SetPosition(at);
  BezierPoints.emplace_back(p);
}

void LaneBezierHandler::RemoveBezierPoint(int PointID) {
  // An index outside the list is ignored.
  if (PointID < 0 || PointID >= static_cast<int>(BezierPoints.size())) return;
  if (lk::SceneObject* p = BezierPoints[static_cast<std::size_t>(PointID)].Get()) GetRuntime().Destroy(*p);
  BezierPoints.erase(BezierPoints.begin() + PointID);
}

// The children are detached first so that moving the start object does not drag them along, then
// attached again.
void LaneBezierHandler::SwapStartAndEndPositions() {
  if (!EndPoint) return;
  std::vector<Vector3> keep;
  for (auto& b : BezierPoints) keep.push_back(b ? b->transform.Position() : Vector3{});
  EndPoint->transform.SetParent(nullptr);
  for (auto& b : BezierPoints)
    if (b) b->transform.SetParent(nullptr);
  // Saved before the start object moves, as the end point needs the old position afterwards.
  Vector3 start = GetTransform().Position();
  GetTransform().SetPosition(EndPoint->transform.Position());
  EndPoint->transform.SetPosition(start);
  EndPoint->transform.SetParent(&GetTransform());
  for (std::size_t i = 0; i < BezierPoints.size(); ++i)
    if (BezierPoints[i]) {
      BezierPoints[i]->transform.SetParent(&GetTransform());
      // Puts the control point back at its saved world position, whatever the new parent did to
      // it.
      BezierPoints[i]->transform.SetPosition(keep[i]);
    }
}

void LaneBezierHandler::SnapPointsToRoadSurface() {
  // The start object goes first: it is the parent, and moving it later would shift children
  // already snapped.
  std::vector<lk::SceneObject*> points{&GetObject()};
  if (EndPoint) points.push_back(EndPoint.Get());
  if (BezierPoints.size() >= 2 && BezierPoints[1]) points.push_back(BezierPoints[1].Get());
  if (BezierPoints.size() >= 1 && BezierPoints[0]) points.push_back(BezierPoints[0].Get());
  lk::LayerMask road = lk::LayerMask::GetMask({"Road"});
  for (lk::SceneObject* p : points) {
    lk::RaycastHit hit;
    // Starting 10 above lets a point slightly under the road still find it: from y = -3 the ray
    // starts at 7 and meets a road at 0. On a miss the point stays where it is.
    if (GetRuntime().Physics().Raycast(p->transform.Position() + Vector3{0, 10, 0}, Vector3::Down(), hit, 1000.0f, road)) {
      p->transform.SetPosition(hit.point);
      GetLog().Info(p->Name() + " snapped to road surface!");
    } else {
      GetLog().Info("Could not find any valid surfaces below " + p->Name() + " to snap to!");
    }
  }
}
