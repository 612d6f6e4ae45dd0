// Rotations in the game's Euler convention, interpolation, transforms in a hierarchy and the
// scalar helpers the bike and traffic code lean on.
#include <gtest/gtest.h>

#include <cmath>

#include "support/TestWorld.h"

namespace lk::test {
namespace {

// Compares component by component, so tol bounds each axis and not the distance between the
// points.
void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

/// Difference of two angles on the circle. [deg]
float AngleGap(float a, float b) { return std::fabs(DeltaAngle(a, b)); }

/// How far apart two rotations turn the basis vectors; precise for small gaps, where
/// Quaternion::Angle reads anything under about 0.16 degrees as 0. [deg]
float RotationGap(Quaternion a, Quaternion b) {
  // The largest gap over three axes is needed because a turn about one axis leaves that axis where
  // it was: two rotations that differ only in roll agree on forward.
  float worst = 0.0f;
  for (Vector3 v : {Vector3::Forward(), Vector3::Up(), Vector3::Right()}) {
    Vector3 p = a * v, q = b * v;
    // For unit vectors the cross product's length is the sine of the angle between them. Near zero
    // it changes in step with the angle, while the cosine is almost flat and loses small gaps to
    // rounding.
    float s = Vector3::Cross(p, q).Magnitude();
    // The arcsine cannot tell 120 degrees from 60, so a negative dot product, meaning more than
    // 90, is reported as 180. The min keeps a sine rounded just above 1 from giving NaN.
    worst = std::max(worst, Vector3::Dot(p, q) < 0.0f ? 180.0f : std::asin(std::min(1.0f, s)) * kRad2Deg);
  }
  return worst;
}

TEST(EulerRotationTest, EulerAxesFollowTheConvention) {
  struct Case {
    Vector3 euler, v, expected;
  };
  // The combined cases tell the orders apart. For {0,90,90}, roll takes right to up and yaw then
  // leaves up alone; with yaw first, right would go to back and roll would leave it there.
  const Case cases[] = {
      {{0, 90, 0}, Vector3::Forward(), Vector3::Right()},  // yaw turns forward to the right
      {{90, 0, 0}, Vector3::Forward(), Vector3::Down()},   // pitch noses down
      {{0, 0, 90}, Vector3::Right(), Vector3::Up()},       // roll lifts the right side
      // Order: roll first, then pitch, then yaw.
      {{0, 90, 90}, Vector3::Right(), Vector3::Up()},
      {{90, 90, 0}, Vector3::Up(), Vector3::Right()},
      {{90, 0, 90}, Vector3::Right(), Vector3::Forward()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "euler " << c.euler.x << "," << c.euler.y << "," << c.euler.z);
    ExpectNear(Quaternion::Euler(c.euler) * c.v, c.expected);
  }
}

TEST(EulerRotationTest, EulerAnglesReadBackTheSameRotation) {
  struct Case {
    Vector3 in;
    bool sameAngles;  // false where another triple names the same rotation (|pitch| >= 90)
  };
  // Inputs outside 0..360 still count as the same angles when they differ by whole turns:
  // {400,-400,720} should read back as 40, 320, 0. A pitch of 120 cannot: {120,10,10} is the same
  // rotation as {60,190,190}. Close to a pitch of 90, yaw and roll turn about nearly the same axis
  // and can no longer be told apart.
  const Case cases[] = {
      {{0, 0, 0}, true},       {{30, 45, 60}, true},     {{-30, 200, 10}, true},    {{10, -170, -45}, true},
      {{89.9f, 30, 20}, true}, {{-89.9f, 10, 5}, true},  {{89.5f, 300, 359}, true}, {{0, 359.99f, 0}, true},
      {{90, 45, 0}, false},    {{-90, 10, 30}, false},   {{89.99f, 30, 20}, false}, {{-89.98f, 200, 40}, false},
      {{120, 10, 10}, false},  {{400, -400, 720}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "euler " << c.in.x << "," << c.in.y << "," << c.in.z);
    Quaternion q = Quaternion::Euler(c.in);
    Vector3 out = q.EulerAngles();
    for (float a : {out.x, out.y, out.z}) {
      EXPECT_GE(a, 0.0f);
      EXPECT_LT(a, 360.0f);
    }
    // This holds for every case, since whatever triple comes back must rebuild the same rotation.
    EXPECT_LT(RotationGap(q, Quaternion::Euler(out)), 0.05f);
    if (c.sameAngles) {
      // Compared on the circle, so an input of -30 matches an output of 330.
      EXPECT_LT(AngleGap(out.x, c.in.x), 0.02f);
      EXPECT_LT(AngleGap(out.y, c.in.y), 0.05f);
      EXPECT_LT(AngleGap(out.z, c.in.z), 0.05f);
    }
  }
}

TEST(EulerRotationTest, LookRotationAndInterpolation) {
  // The last direction points straight up. Its own up vector is then horizontal with a height of
  // about 0, which is why the check below allows a slightly negative value.
  for (Vector3 dir : {Vector3{1, 0, 0}, Vector3{0, 0, -1}, Vector3{1, 2, 3}, Vector3{-4, -1, 0.5f}, Vector3{0, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "dir " << dir.x << "," << dir.y << "," << dir.z);
    Quaternion q = Quaternion::LookRotation(dir);
    ExpectNear(q * Vector3::Forward(), dir.Normalized());
    EXPECT_GE((q * Vector3::Up()).y, -1e-5f) << "up stays on the upper side";
    EXPECT_NEAR(Vector3::Dot(q * Vector3::Right(), Vector3::Up()), 0.0f, 1e-4f) << "no roll";
  }
  // A zero vector has no direction to look along; the result is the identity and not a NaN.
  EXPECT_EQ(Quaternion::LookRotation(Vector3::Zero()), Quaternion::Identity());

  const Quaternion a = Quaternion::Euler(0, 10, 0), b = Quaternion::Euler(0, 130, 0);
  // Interpolating towards the negated form without flipping its sign would go round the other way,
  // and the midpoint would read 250 degrees instead of 70.
  const Quaternion minusB{-b.x, -b.y, -b.z, -b.w};  // the same rotation
  for (auto interp : {&Quaternion::Slerp, &Quaternion::Lerp}) {
    for (Quaternion to : {b, minusB}) {
      Quaternion mid = interp(a, to, 0.5f);
      // Mixing two unit quaternions linearly gives a shorter one, here about 0.87 long at the
      // midpoint, so Lerp has to normalize its result.
      EXPECT_NEAR(std::sqrt(Quaternion::Dot(mid, mid)), 1.0f, 1e-5f);
      EXPECT_NEAR(mid.EulerAngles().y, 70.0f, 0.05f) << "the shorter arc";
      EXPECT_LT(Quaternion::Angle(interp(a, to, 2.0f), b), 0.02f) << "t is limited to 1";
      EXPECT_LT(Quaternion::Angle(interp(a, to, -1.0f), a), 0.02f) << "t is limited to 0";
    }
  }
  // A quarter of the 120 degree arc is 30, added to the start at 10. Lerp is left out because it
  // does not turn at an even rate and would match only at the ends and the middle.
  EXPECT_NEAR(Quaternion::Slerp(a, b, 0.25f).EulerAngles().y, 40.0f, 0.05f);
  EXPECT_NEAR(Quaternion::Angle(a, Quaternion::RotateTowards(a, b, 30.0f)), 30.0f, 0.05f);
}

TEST(TransformHierarchyTest, WorldPoseFollowsParentsAndReparenting) {
  TestWorld world;
  Scene& s = world.ActiveScene();
  SceneObject& root = s.CreateObject("root");
  SceneObject& mid = s.CreateObject("mid", &root);
  SceneObject& leaf = s.CreateObject("leaf", &mid);
  root.transform.SetLocalPosition({1, 2, 3});
  root.transform.SetLocalEulerAngles({0, 90, 0});
  root.transform.SetLocalScale({2, 2, 2});
  mid.transform.SetLocalPosition({1, 0, 0});
  leaf.transform.SetLocalPosition({0, 0, 1});

  ExpectNear(mid.transform.Position(), {1, 2, 1});  // (1,0,0) scaled by 2 and turned to -z
  // The leaf's (0,0,1) is scaled to 2 and turned from forward to right, which adds (2,0,0) to
  // mid's (1,2,1).
  ExpectNear(leaf.transform.Position(), {3, 2, 1});
  ExpectNear(leaf.transform.Forward(), Vector3::Right());
  ExpectNear(leaf.transform.LossyScale(), {2, 2, 2});
  ExpectNear(leaf.transform.InverseTransformPoint(leaf.transform.TransformPoint({1, 2, 3})), {1, 2, 3});

  // The cached world pose of a grandchild follows a move of the root.
  root.transform.SetPosition({0, 0, 0});
  // The root moved by (-1,-2,-3), and the leaf's (3,2,1) moves by the same amount.
  ExpectNear(leaf.transform.Position(), {2, 0, -2});
  // Setting a world position on a child has to be solved back through the parents' turn and scale
  // into a local one; reading it again checks that round trip.
  leaf.transform.SetPosition({5, 5, 5});
  ExpectNear(leaf.transform.Position(), {5, 5, 5});
  EXPECT_EQ(root.Find("mid/leaf"), &leaf);
  // A bare name matches direct children only; a deeper object needs its path.
  EXPECT_EQ(root.Find("leaf"), nullptr);

  // Keep-world re-parenting keeps the pose; keep-local carries the local pose to the new parent.
  SceneObject& other = s.CreateObject("other");
  other.transform.SetPosition({10, 0, 0});
  other.transform.SetEulerAngles({0, 180, 0});
  const Vector3 before = leaf.transform.Position();
  const Quaternion rotBefore = leaf.transform.Rotation();
  leaf.transform.SetParent(&other.transform, true);
  ExpectNear(leaf.transform.Position(), before);
  EXPECT_LT(Quaternion::Angle(leaf.transform.Rotation(), rotBefore), 0.02f);
  // The old parent must let go of the child as well, or mid would still list a leaf that now hangs
  // under another object.
  EXPECT_EQ(mid.transform.ChildCount(), 0);

  leaf.transform.SetLocalPosition({1, 0, 0});
  leaf.transform.SetParent(&root.transform, false);
  ExpectNear(leaf.transform.LocalPosition(), {1, 0, 0});
  // The root sits at the origin with a yaw of 90 and a scale of 2, so the kept local (1,0,0)
  // becomes (0,0,-2).
  ExpectNear(leaf.transform.Position(), {0, 0, -2});
  // A parent cannot become its own descendant's child.
  root.transform.SetParent(&leaf.transform);
  // The leaf is a child of the root at this point, so accepting the call would have closed a loop.
  EXPECT_EQ(root.transform.Parent(), nullptr);
}

TEST(MathfHelperTest, ScalarHelpers) {
  struct Case {
    const char* what;
    float got, expected;
  };
  // Angle interpolation works from the shortest signed difference and adds it to the start without
  // wrapping. From 350 to 10 the difference is +20, so halfway is 360 and not 0; a target of 710
  // equals -10 and is reached as -10.
  const Case cases[] = {
      {"lerp mid", Lerp(2, 4, 0.5f), 3},
      {"lerp t > 1", Lerp(2, 4, 3), 4},
      {"lerp t < 0", Lerp(2, 4, -1), 2},
      {"toward step", Toward(0, 10, 3), 3},
      {"toward never past", Toward(9, 10, 3), 10},
      {"toward down", Toward(10, -10, 4), 6},
      {"toward no step", Toward(5, 5, 0), 5},
      {"lerpAngle shorter way up", LerpAngle(350, 10, 0.5f), 360},  // not wrapped
      {"lerpAngle shorter way down", LerpAngle(10, 350, 0.5f), 0},
      {"lerpAngle t limited", LerpAngle(0, 90, 2), 90},
      {"lerpAngle far target", LerpAngle(0, 710, 1), -10},
      {"deltaAngle +180", DeltaAngle(0, 180), 180},
      {"deltaAngle -180 wraps to +180", DeltaAngle(0, -180), 180},
      {"deltaAngle", DeltaAngle(30, -30), -60},
      {"wrap 360", Wrap360(360), 0},
      {"wrap 720.5", Wrap360(720.5f), 0.5f},
      {"wrap -90", Wrap360(-90), 270},
      {"wrap -0.0001", Wrap360(-0.0001f), 359.9999f},
      {"towardAngle across 0", TowardAngle(350, 10, 5), 355},
      {"clamp low", Clamp(-2.0f, -1.0f, 1.0f), -1},
      {"clamp high", Clamp(2.0f, -1.0f, 1.0f), 1},
      {"clamp01", Clamp01(0.25f), 0.25f},
      {"inverseLerp", InverseLerp(2, 4, 3.5f), 0.75f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, 1e-4f) << c.what;
  EXPECT_EQ(Clamp(7, 0, 5), 5);
  // These sit on float rounding edges. Floats near 360 are about 0.00003 apart, so -1e-6 plus 360
  // rounds to exactly 360, which must still come out below 360; 359.99999f is itself stored as
  // 360.
  for (float x : {-1e-6f, -0.0001f, 359.99999f, 360.0f, -360.0f, 1e7f}) {
    EXPECT_GE(Wrap360(x), 0.0f) << x;
    EXPECT_LT(Wrap360(x), 360.0f) << x;
  }
}

TEST(MathfHelperTest, SmoothDampAngleConvergesTheShortWayWithoutOvershoot) {
  float angle = 350.0f, velocity = 0.0f, farthest = 350.0f;
  for (int i = 0; i < 200; ++i) {
    // The velocity is passed by reference and carried from step to step, so it must stay with this
    // one motion. The angle is fed back unwrapped and climbs from 350 towards 370.
    angle = SmoothDampAngle(angle, 10.0f, velocity, 0.3f, static_cast<float>(kFrame));
    EXPECT_GE(angle, 350.0f) << "went the long way, step " << i;
    EXPECT_LE(angle, 370.0f + 1e-3f) << "overshot, step " << i;
    farthest = std::max(farthest, angle);
  }
  // The angle settles near 370, so it is wrapped before being compared with the target of 10.
  EXPECT_NEAR(Wrap360(angle), 10.0f, 0.01f);
  EXPECT_NEAR(velocity, 0.0f, 0.1f);

  float x = 0.0f, v = 0.0f;
  for (int i = 0; i < 100; ++i) x = SmoothDamp(x, 5.0f, v, 0.1f, static_cast<float>(kFrame), 10.0f);
  EXPECT_NEAR(x, 5.0f, 1e-3f);
}

}  // namespace
}  // namespace lk::test
