#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "support/TestWorld.h"
#include "traffic/Bezier.h"
#include "traffic/BezierCurve.h"
#include "traffic/LaneBezierHandler.h"

using lk::Vector3;

namespace {

void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

LaneCurve Curve(int controls) {
  LaneCurve c;
  c.SetShape({0, 0, 0}, {0, 0, 30}, controls, {10, 0, 10}, {10, 0, 20});
  return c;
}

}  // namespace

TEST(LaneCurveTest, EndsAreExactAndTheStraightFormExtrapolates) {
  for (int controls : {0, 1, 2}) {
    SCOPED_TRACE(controls);
    LaneCurve c = Curve(controls);
    for (bool curve : {false, true}) {
      EXPECT_EQ(c.GetPosition(0.0f, curve), Vector3(0, 0, 0));
      EXPECT_EQ(c.GetPosition(1.0f, curve), Vector3(0, 0, 30));
    }
    ExpectNear(c.GetPosition(1.5f, false), {0, 0, 45});
  }
  // On the curve t is clamped: past the end is the end.
  ExpectNear(Curve(1).GetPosition(1.5f, true), {0, 0, 30});
  ExpectNear(Curve(2).GetPosition(0.5f, true), {7.5f, 0, 15});
}

TEST(LaneCurveTest, LengthIsMeasuredOnceAndLeavesTheLastTenthOfACurveOut) {
  LaneCurve straight = Curve(0);
  EXPECT_FLOAT_EQ(straight.GetLength(10, false), 30.0f);
  // A quadratic lane whose control point lies midway on the chord reports 0.9 of its length.
  LaneCurve mid;
  mid.SetShape({0, 0, 0}, {0, 0, 30}, 1, {0, 0, 15});
  EXPECT_NEAR(mid.GetLength(10, false), 27.0f, 1e-4f);
  // Cached: a moved end does not change it until a forced measure.
  mid.CachedPoints[3] = {0, 0, 60};
  EXPECT_NEAR(mid.GetLength(10, false), 27.0f, 1e-4f);
  EXPECT_GT(mid.GetLength(10, true), 40.0f);

  lk::Log log;
  EXPECT_EQ(Bezier::GetLength({}, {1, 0, 0}, {2, 0, 0}, 1, &log), 0.0f);
  EXPECT_TRUE(log.ContainsFragment("GetLength accuracy must be higher than 1!"));
}

TEST(LaneCurveTest, DirectionsRoundHalvesToEvenAndFollowTheCurve) {
  struct Case {
    float t;
    int index;
  };
  for (Case c : {Case{0.1f, 0}, {0.3f, 2}, {0.5f, 2}, {0.7f, 4}, {0.9f, 4}, {-1.0f, 0}, {2.0f, 5}}) EXPECT_EQ(LaneCurve::DirectionIndex(c.t), c.index) << c.t;
  LaneCurve c = Curve(2);
  // Leaves towards the first control point (45 degrees right of +z), arrives from the second.
  EXPECT_NEAR(c.GetDirectionYaw(0.0f), 45.0f, 1e-3f);
  EXPECT_NEAR(c.GetDirectionYaw(1.0f), 315.0f, 1e-3f);
  EXPECT_EQ(c.GetDirection(0.5f), c.CachedDirections()[2]);
}

TEST(LaneCurveTest, HandlerCachesItsPointObjectsAndEditsThem) {
  lk::test::TestWorld w;
  lk::Scene& s = w.ActiveScene();
  lk::SceneObject& start = s.CreateObject("Lane");
  lk::SceneObject& end = s.CreateObject("End", &start);
  end.transform.SetPosition({0, 0, 30});
  auto& lane = start.AddComponent<LaneBezierHandler>();
  lane.EndPoint = &end;
  lane.IsStartPoint = true;
  lane.UpdateCachedPoints();
  EXPECT_EQ(lane.GetPoint(3), Vector3(0, 0, 30));

  lane.AddBezierPoint();  // a third of the way along the straight lane
  ASSERT_EQ(lane.BezierPoints.size(), 1u);
  EXPECT_EQ(lane.BezierPoints[0]->Name(), "Bezier 0");
  ExpectNear(lane.BezierPoints[0]->transform.Position(), {0, 0, 9.99f}, 1e-3f);
  lane.SetPoint(1, {5, 0, 15});
  EXPECT_EQ(lane.GetPoint(1), Vector3(5, 0, 15));
  EXPECT_EQ(lane.ControlPointCount, 1);

  lane.SwapStartAndEndPositions();
  EXPECT_EQ(start.transform.Position(), Vector3(0, 0, 30));
  EXPECT_EQ(end.transform.Position(), Vector3(0, 0, 0));
  EXPECT_EQ(lane.BezierPoints[0]->transform.Position(), Vector3(5, 0, 15));

  // No road below: each point reports that it stayed where it was.
  lane.SnapPointsToRoadSurface();
  EXPECT_TRUE(w.Logged("Could not find any valid surfaces below Lane to snap to!"));
  EXPECT_TRUE(w.Logged("Could not find any valid surfaces below Bezier 0 to snap to!"));
}

TEST(BezierCurveTest, SegmentsTeleportsAndMissingPoints) {
  lk::test::TestWorld w;
  auto& c = w.ActiveScene().CreateObject("Curve").AddComponent<BezierCurve>();
  c.GetTransform().SetPosition({100, 0, 0});
  c.Points = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 9}};
  EXPECT_FALSE(c.IsTeleportPoint(0));  // the first segment never is one
  EXPECT_TRUE(c.IsTeleportPoint(1));
  ExpectNear(c.GetPoint(1.0f, 0, true), {100, 0, 3});
  EXPECT_EQ(c.GetDirection(0.5f, 0), lk::Quaternion::LookRotation({0, 0, 1}));
  EXPECT_EQ(c.GetPoint(0.5f, 2, false), Vector3());
  EXPECT_EQ(c.GetLength(2, 10), 0.0f);
  EXPECT_TRUE(w.Logged("Invalid wanted point, there isn't enough points available!"));
}
