#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "PhysicsFixture.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "support/Require.h"

namespace lk::test {
namespace {

TEST(RigidBody, FallsUnderGravityAndComesToRestOnTheFloor) {
  PhysicsFixture w;
  w.Floor();
  SceneObject& box = w.Box("Box", {0, 5, 0}, {1, 1, 1});
  RigidBody& rb = w.Body(box, 2.0f);

  w.Step(25);  // 0.5 s of free fall: y = 5 - g t^2 / 2
  EXPECT_NEAR(box.transform.Position().y, 5.0f - 0.5f * 9.81f * 0.25f, 0.1f);
  EXPECT_NEAR(rb.Velocity().y, -9.81f * 0.5f, 0.15f);

  w.Step(150);
  EXPECT_NEAR(box.transform.Position().y, 0.5f, 0.02f);
  EXPECT_LT(rb.Velocity().Magnitude(), 0.05f);
  w.Step(150);
  EXPECT_TRUE(rb.IsSleeping());
  EXPECT_NEAR(box.transform.Position().y, 0.5f, 0.02f);
}

TEST(RigidBody, ForceModesScaleWithStepAndMass) {
  struct Case {
    ForceMode mode;
    float expected;  // speed after one step of AddForce(10 x) on 2 kg
  };
  const Case cases[] = {
      {ForceMode::Force, 10.0f * 0.02f / 2.0f},
      {ForceMode::Acceleration, 10.0f * 0.02f},
      {ForceMode::Impulse, 10.0f / 2.0f},
      {ForceMode::VelocityChange, 10.0f},
  };
  for (const Case& c : cases) {
    PhysicsFixture w;
    w.physics.SetGravity({});
    RigidBody& rb = w.Body(w.Box("Box", {0, 0, 0}, {1, 1, 1}), 2.0f);
    w.Step();
    rb.AddForce({10, 0, 0}, c.mode);
    w.Step();
    EXPECT_NEAR(rb.Velocity().x, c.expected, 1e-4f) << static_cast<int>(c.mode);
    w.Step();  // forces are cleared after the step they acted in
    EXPECT_NEAR(rb.Velocity().x, c.expected, 1e-4f) << static_cast<int>(c.mode);
  }
}

TEST(RigidBody, ForceAtAPointOffTheCentreTurnsTheBody) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  RigidBody& rb = w.Body(w.Box("Box", {0, 0, 0}, {1, 1, 1}), 1.0f);
  w.Step();
  rb.AddForceAtPosition({0, 0, 1}, {1, 0, 0}, ForceMode::Impulse);
  w.Step();
  EXPECT_NEAR(rb.Velocity().z, 1.0f, 1e-4f);
  // Torque r x F = (1,0,0) x (0,0,1) = (0,-1,0); box inertia m(1+1)/12 = 1/6.
  EXPECT_NEAR(rb.AngularVelocity().y, -6.0f, 0.05f);
  EXPECT_NEAR(rb.GetPointVelocity(rb.WorldCenterOfMass()).z, 1.0f, 1e-4f);
}

TEST(RigidBody, DragFollowsTheStepLaw) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  RigidBody& rb = w.Body(w.Box("Box", {0, 0, 0}, {1, 1, 1}));
  rb.SetDrag(10.0f);  // the water drag of the game: far above what a damping factor could take
  rb.SetVelocity({10, 0, 0});
  w.Step();
  EXPECT_NEAR(rb.Velocity().x, 10.0f / (1.0f + 10.0f * 0.02f), 1e-3f);
  w.Step(49);
  EXPECT_NEAR(rb.Velocity().x, 10.0f * std::pow(1.0f / 1.2f, 50.0f), 1e-3f);
  EXPECT_GT(rb.Velocity().x, 0.0f);
}

TEST(RigidBody, HandMovesOfADynamicBodyJumpAndKeepTheVelocity) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& box = w.Box("Box", {0, 0, 0}, {1, 1, 1});
  RigidBody& rb = w.Body(box);
  rb.SetVelocity({0, 0, 5});
  w.Step(5);
  box.transform.SetPosition({100, 1.5f, 0});  // a respawn writes the Transform directly
  box.transform.SetRotation(Quaternion::Euler(0, 90, 0));
  w.Step();
  EXPECT_NEAR(box.transform.Position().x, 100.0f, 1e-4f);
  EXPECT_NEAR(box.transform.Position().y, 1.5f, 1e-4f);
  EXPECT_NEAR(box.transform.Position().z, 5.0f * 0.02f, 1e-4f);
  EXPECT_NEAR(box.transform.EulerAngles().y, 90.0f, 0.01f);
  EXPECT_NEAR(rb.Velocity().z, 5.0f, 1e-4f);

  rb.MoveRotation(Quaternion::Euler(0, 30, 0));  // "rotate kinematically" a dynamic body
  w.Step();
  EXPECT_NEAR(box.transform.EulerAngles().y, 30.0f, 0.01f);
}

// Holds its body's roll by hand every frame, as a rider script keeps a bike upright, while a force
// pushes it forward and into a wall; records the true pose each fixed step.
class HandRoll final : public Behaviour {
 public:
  float lean = 0.0f;  // [deg], alternating sides
  std::vector<float> z, vz;

 protected:
  void FixedUpdate() override {
    RigidBody& rb = *GetComponent<RigidBody>();
    z.push_back(rb.Position().z);
    vz.push_back(rb.Velocity().z);
    rb.AddForce({400, 0, 4000});
  }
  void Update() override {
    RigidBody& rb = *GetComponent<RigidBody>();
    const Vector3 e = rb.Rotation().EulerAngles();
    rb.MoveRotation(Quaternion::Euler(e.x, e.y, (flip_ = !flip_) ? lean : -lean));
  }

 private:
  bool flip_ = false;
};

TEST(RigidBody, ABodyTurnedByHandEveryFrameKeepsMovingAlongAWall) {
  // The hand turn lands on a drawn (blended) pose; only the rotation is the hand's, the position
  // stays the physics one.
  struct Case {
    RigidbodyInterpolation mode;
    double frame;  // [s]
    float lean;    // [deg]
  };
  const Case cases[] = {{RigidbodyInterpolation::Interpolate, 0.02, 3.0f},
                        {RigidbodyInterpolation::Interpolate, 1.0 / 60.0, 3.0f},
                        {RigidbodyInterpolation::Interpolate, 0.013, 0.0f},
                        {RigidbodyInterpolation::Extrapolate, 0.02, 3.0f},
                        {RigidbodyInterpolation::None, 0.02, 3.0f}};
  for (const Case& c : cases) {
    PhysicsFixture w;
    w.Floor();
    w.Box("Wall", {0.65f, 1, 0}, {1, 2, 100});
    SceneObject& box = w.Box("Box", {0, 0.5f, 0}, {0.3f, 1, 2});
    RigidBody& rb = w.Body(box, 200.0f);
    rb.SetConstraints(kFreezeRotationZ);
    rb.SetCollisionDetection(CollisionDetectionMode::ContinuousDynamic);
    rb.SetInterpolation(c.mode);
    auto& hand = box.AddComponent<HandRoll>();
    hand.lean = c.lean;
    const std::string what = std::to_string(static_cast<int>(c.mode)) + " frame " + std::to_string(c.frame);
    while (hand.z.size() < 100) w.runtime.Frame(c.frame);
    for (std::size_t i = 20; i < hand.z.size(); ++i) {
      EXPECT_NEAR(hand.z[i] - hand.z[i - 1], hand.vz[i] * 0.02f, 0.2f * hand.vz[i] * 0.02f) << what << " step " << i;
    }
    EXPECT_GT(hand.z.back(), 10.0f) << what;
    EXPECT_LT(box.transform.Position().x, 0.2f) << what;
  }
}

TEST(RigidBody, SlidingOverAMeshOfManyTrianglesIsLikeSlidingOverOneBox) {
  // A flat 60 m floor of 0.5 m triangle pairs: a box sliding across it and a capsule rolling over
  // it get no kick up or spin from the edges between the flat triangles, as on a box floor.
  auto grid = std::make_shared<Mesh>();
  const int n = 120;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) grid->positions.push_back({-30.0f + 0.5f * static_cast<float>(i), 0, -30.0f + 0.5f * static_cast<float>(j)});
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const auto a = static_cast<std::uint32_t>(i * (n + 1) + j), b = a + 1, c = a + n + 1, d = c + 1;
      grid->indices.insert(grid->indices.end(), {a, b, d, a, d, c});
    }
  struct Slide {
    float up = 0.0f, spin = 0.0f;
    Vector3 end{};
  };
  auto slide = [&](bool mesh, bool box) {
    PhysicsFixture w;
    if (mesh)
      w.S().CreateObject("Floor").AddComponent<MeshCollider>().mesh = grid;
    else
      w.Floor();
    SceneObject& o = w.S().CreateObject("Slider");
    o.transform.SetPosition({-25.0f, box ? 0.25f : 0.3f, 0.13f});
    if (box) {
      o.AddComponent<BoxCollider>().size = {1.0f, 0.5f, 0.7f};
    } else {
      o.AddComponent<CapsuleCollider>().radius = 0.3f;
      o.transform.SetRotation(Quaternion::Euler(90, 0, 0));
    }
    RigidBody& rb = w.Body(o, 10.0f);
    w.Step(5);
    rb.SetVelocity({12, 0, 3});
    Slide r;
    for (int i = 0; i < 60; ++i) {
      w.Step();
      r.up = std::max(r.up, std::fabs(rb.Velocity().y));
      if (box) r.spin = std::max(r.spin, rb.AngularVelocity().Magnitude());
    }
    r.end = o.transform.Position();
    return r;
  };
  for (bool box : {true, false}) {
    const Slide onMesh = slide(true, box), onBox = slide(false, box);
    EXPECT_LT(onMesh.up, onBox.up + 0.05f) << box;
    EXPECT_LT(onMesh.spin, onBox.spin + 0.2f) << box;
    EXPECT_LT(Vector3::Distance(onMesh.end, onBox.end), 0.3f) << box;  // of about 10 m travelled
  }
}

TEST(RigidBody, FrozenRollKeepsAYawedBodyUpright) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& bike = w.Box("Bike", {0, 0, 0}, {0.4f, 1.0f, 2.0f});
  RigidBody& rb = w.Body(bike, 200.0f);
  rb.SetConstraints(kFreezeRotationZ);
  rb.SetAngularDrag(0.0f);
  bike.transform.SetRotation(Quaternion::Euler(0, 90, 0));  // yawed a quarter turn: local z = world x
  w.Step();
  for (int i = 0; i < 50; ++i) {
    // A roll torque about its own forward axis (what tyre side forces below the centre give) while
    // it keeps turning.
    rb.AddTorque(bike.transform.Forward() * 500.0f + Vector3::Up() * 100.0f);
    w.Step();
    EXPECT_NEAR(bike.transform.InverseTransformDirection(rb.AngularVelocity()).z, 0.0f, 1e-4f);
  }
  EXPECT_GT(rb.AngularVelocity().y, 1.0f);
  EXPECT_NEAR(Vector3::Dot(bike.transform.Right(), Vector3::Up()), 0.0f, 1e-4f);  // no roll
  rb.AddTorque(bike.transform.Right() * 500.0f, ForceMode::Impulse);  // pitch stays free
  w.Step();
  EXPECT_GT(bike.transform.InverseTransformDirection(rb.AngularVelocity()).x, 1.0f);
}

TEST(RigidBody, PositionLocksHoldWorldAxes) {
  PhysicsFixture w;
  w.Floor();
  SceneObject& box = w.Box("Box", {0, 3, 0}, {1, 1, 1});
  RigidBody& rb = w.Body(box);
  rb.SetConstraints(kFreezePositionY);
  rb.SetVelocity({2, 0, 0});
  w.Step(20);
  EXPECT_NEAR(box.transform.Position().y, 3.0f, 1e-4f);
  EXPECT_NEAR(box.transform.Position().x, 2.0f * 0.4f, 1e-3f);
}

TEST(RigidBody, CentreOfMassMovesThePivotNotTheObject) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& box = w.Box("Box", {0, 2, 0}, {1, 1, 1});
  RigidBody& rb = w.Body(box);
  w.Step();
  EXPECT_EQ(rb.CenterOfMass(), Vector3{});
  rb.SetCenterOfMass({0, -0.6f, 0});
  w.Step();
  EXPECT_NEAR(box.transform.Position().y, 2.0f, 1e-5f);
  EXPECT_NEAR(rb.WorldCenterOfMass().y, 1.4f, 1e-5f);
  rb.SetAngularVelocity({0, 0, 2});
  w.Step(10);
  // Spinning about the centre of mass carries the object's origin round it.
  EXPECT_NEAR(Vector3::Distance(box.transform.Position(), {0, 1.4f, 0}), 0.6f, 1e-3f);
  EXPECT_GT(std::fabs(box.transform.Position().x), 0.1f);
}

TEST(RigidBody, KinematicBodiesMovedEveryStepStayAwakeAndPush) {
  PhysicsFixture w;
  w.Floor();
  SceneObject& car = w.Box("Car", {0, 0.6f, 0}, {2, 1, 4});
  RigidBody& carBody = w.Body(car, 1000.0f);
  carBody.SetKinematic(true);
  SceneObject& ball = w.Sphere("Ball", {0, 0.5f, 10}, 0.5f);
  RigidBody& ballBody = w.Body(ball, 1.0f);
  w.Step(200);  // long enough for anything that may sleep to fall asleep
  ASSERT_TRUE(ballBody.IsSleeping());
  for (int i = 1; i <= 150; ++i) {
    car.transform.SetPosition({0, 0.6f, 0.1f * static_cast<float>(i)});  // 5 m/s
    w.Step();
    EXPECT_FALSE(carBody.IsSleeping());
  }
  EXPECT_NEAR(car.transform.Position().z, 15.0f, 1e-4f);  // the body never moves it back
  EXPECT_NEAR(carBody.Velocity().z, 5.0f, 0.01f);
  EXPECT_GT(ball.transform.Position().z, 17.0f);  // pushed ahead of the car
}

// A kinematic car crawling at 1 m/s is put 0.85 m on by hand in one step, right up to a body
// standing behind it: that step's velocity (43 m/s) covers the move, but the push gives the body
// no more than the car's own speed.
TEST(RigidBody, AKinematicBodyMovedByHandPushesWithItsOwnSpeedOnly) {
  PhysicsFixture w;
  w.Floor();
  SceneObject& car = w.Box("Car", {0, 0.8f, 0}, {2, 1.6f, 4});
  RigidBody& carBody = w.Body(car, 1000.0f);
  carBody.SetKinematic(true);
  SceneObject& bike = w.Box("Bike", {0, 0.6f, 4.0f}, {0.6f, 1.0f, 2.0f});
  RigidBody& b = w.Body(bike, 3000.0f);
  w.Step(20);
  b.SetVelocity({0, 0, 0.3f});
  float top = 0.0f;
  for (int i = 1; i <= 60; ++i) {
    const float z = i < 10 ? 0.02f * static_cast<float>(i) : 1.05f + 0.02f * static_cast<float>(i - 10);
    car.transform.SetPosition({0, 0.8f, z});
    w.Step();
    top = std::max(top, b.Velocity().Magnitude());
  }
  EXPECT_GT(carBody.Velocity().z, 0.9f);
  EXPECT_LT(top, 2.5f) << "the hand move's one-step velocity went on to the body";
  EXPECT_GT(bike.transform.Position().z - car.transform.Position().z, 2.9f) << "still pushed out of the car's way";
}

TEST(RigidBody, KinematicTeleportCarriesNoSweepVelocity) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& car = w.Box("Car", {0, 0, 0}, {1, 1, 1});
  RigidBody& rb = w.Body(car);
  rb.SetKinematic(true);
  w.Step();
  rb.Teleport({50, 0, 0}, Quaternion::Identity());
  w.Step();
  EXPECT_NEAR(rb.Velocity().Magnitude(), 0.0f, 1e-4f);
  car.transform.SetPosition({51, 0, 0});
  w.Step();
  EXPECT_NEAR(rb.Velocity().x, 50.0f, 0.01f);
}

TEST(RigidBody, KinematicAndStaticPairsAreNeverTested) {
  PhysicsFixture w;
  w.Floor(200.0f, layer::kRoad);
  std::vector<SceneObject*> cars;
  for (int i = 0; i < 40; ++i) {
    SceneObject& car = w.Box("Car", {static_cast<float>(i % 8) * 4.0f, 0.4f, static_cast<float>(i / 8) * 6.0f}, {2, 1, 4}, layer::kTraffic);
    w.Body(car, 1000.0f).SetKinematic(true);
    cars.push_back(&car);
  }
  for (int step = 1; step <= 20; ++step) {
    for (SceneObject* car : cars) car->transform.Translate({0, 0, 0.2f}, Space::World);
    w.Step();
  }
  EXPECT_EQ(w.physics.GetStats().overlappingPairs, 0);
  EXPECT_EQ(w.physics.GetStats().manifolds, 0);
  // One dynamic body among them does meet the floor and the car it sits in.
  SceneObject& ball = w.Sphere("Ball", cars[0]->transform.Position() + Vector3{0, -0.2f, 0}, 0.3f);
  w.Body(ball);
  w.Step();
  EXPECT_EQ(w.physics.GetStats().overlappingPairs, 2);
}

TEST(RigidBody, ContinuousDetectionStopsAFastSphereAtAThinWall) {
  for (bool meshWall : {false, true}) {
    PhysicsFixture w;
    w.physics.SetGravity({});
    SceneObject& wall = w.S().CreateObject("Wall");
    wall.transform.SetPosition({0, 0, 5});
    if (meshWall) {
      auto quad = std::make_shared<Mesh>();
      quad->positions = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}};
      quad->indices = {0, 1, 2, 0, 2, 3};
      wall.AddComponent<MeshCollider>().mesh = quad;
    } else {
      wall.AddComponent<BoxCollider>().size = {10, 10, 0.1f};
    }
    SceneObject& ball = w.Sphere("Ball", {0, 0, 0}, 0.3f);
    RigidBody& rb = w.Body(ball, 50.0f);
    rb.SetCollisionDetection(CollisionDetectionMode::Continuous);
    rb.SetVelocity({0, 0, 80});
    w.Step(10);
    EXPECT_LT(ball.transform.Position().z, 5.0f) << (meshWall ? "mesh wall" : "box wall");
  }
}

TEST(RigidBody, SleepAndWake) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& box = w.Box("Box", {0, 0, 0}, {1, 1, 1});
  RigidBody& rb = w.Body(box);
  rb.SetVelocity({1, 0, 0});
  rb.Sleep();
  EXPECT_TRUE(rb.IsSleeping());
  w.Step(10);
  EXPECT_TRUE(rb.IsSleeping());
  EXPECT_EQ(box.transform.Position().x, 0.0f);
  rb.AddForce({100, 0, 0});  // a force wakes the body
  w.Step();
  EXPECT_FALSE(rb.IsSleeping());
  EXPECT_GT(rb.Velocity().x, 1.9f);
}

TEST(RigidBody, GravityFlagAndDisabledBodies) {
  PhysicsFixture w;
  SceneObject& box = w.Box("Box", {0, 10, 0}, {1, 1, 1});
  RigidBody& rb = w.Body(box);
  rb.SetUseGravity(false);
  w.Step(10);
  EXPECT_EQ(box.transform.Position().y, 10.0f);
  rb.SetUseGravity(true);
  w.Step(10);
  EXPECT_LT(box.transform.Position().y, 9.9f);
  rb.SetEnabled(false);  // out of the world: its collider turns static and the pose is the object's
  const float y = box.transform.Position().y;
  w.Step(10);
  EXPECT_EQ(box.transform.Position().y, y);
  EXPECT_FALSE(rb.InWorld());
  EXPECT_EQ(lk::test::Require<Collider>(box).AttachedRigidbody(), nullptr);
}

}  // namespace
}  // namespace lk::test

namespace lk::test {
namespace {

/// Records where its object stands in fixed-step code and in frame updates.
class PoseProbe final : public Behaviour {
 public:
  std::vector<float> fixedZ, updateZ;

 protected:
  void FixedUpdate() override { fixedZ.push_back(GetTransform().Position().z); }
  void Update() override { updateZ.push_back(GetTransform().Position().z); }
};

TEST(RigidBody, InterpolationBlendsForFramesAndKeepsFixedStepsTrue) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& box = w.Box("Box", {0, 0, 0}, {1, 1, 1});
  RigidBody& rb = w.Body(box);
  rb.SetInterpolation(RigidbodyInterpolation::Interpolate);
  auto& probe = box.AddComponent<PoseProbe>();
  rb.SetVelocity({0, 0, 10});  // 0.2 m per step
  for (int i = 0; i < 20; ++i) w.runtime.Frame(0.01);  // two frames per step
  // Fixed steps saw the physics pose, 0.2 m apart; frames saw blends 0.1 m apart, never ahead.
  ASSERT_GE(probe.fixedZ.size(), 9u);
  for (std::size_t i = 2; i < probe.fixedZ.size(); ++i) EXPECT_NEAR(probe.fixedZ[i] - probe.fixedZ[i - 1], 0.2f, 1e-4f);
  for (std::size_t i = 4; i < probe.updateZ.size(); ++i) EXPECT_NEAR(probe.updateZ[i] - probe.updateZ[i - 1], 0.1f, 1e-4f);
  EXPECT_LE(probe.updateZ.back(), probe.fixedZ.back() + 0.2f + 1e-4f);
  // A hand move still wins over the blend.
  box.transform.SetPosition({5, 0, 0});
  w.runtime.Frame(0.01);
  w.runtime.Frame(0.01);
  EXPECT_NEAR(box.transform.Position().x, 5.0f, 1e-4f);
}

}  // namespace
}  // namespace lk::test

namespace lk::test {
namespace {

int badCalls = 0;
void CountBadCall(const char*, const char*, const char*, int) { ++badCalls; }

TEST(RigidBody, BadInputIsReportedOnceAndDropped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    void (*call)(RigidBody&, float nan, float inf);
  };
  const Case cases[] = {
      {"SetMass", [](RigidBody& rb, float, float) { rb.SetMass(-2.0f); }},
      {"SetMass", [](RigidBody& rb, float n, float) { rb.SetMass(n); }},
      {"SetDrag", [](RigidBody& rb, float, float) { rb.SetDrag(-1.0f); }},
      {"SetAngularDrag", [](RigidBody& rb, float n, float) { rb.SetAngularDrag(n); }},
      {"SetVelocity", [](RigidBody& rb, float n, float) { rb.SetVelocity({n, 0, 0}); }},
      {"SetAngularVelocity", [](RigidBody& rb, float, float i) { rb.SetAngularVelocity({0, i, 0}); }},
      {"AddForce", [](RigidBody& rb, float n, float) { rb.AddForce({0, n, 0}); }},
      {"AddTorque", [](RigidBody& rb, float, float i) { rb.AddTorque({i, 0, 0}); }},
      {"AddForceAtPosition", [](RigidBody& rb, float n, float) { rb.AddForceAtPosition({0, 1, 0}, {n, 0, 0}); }},
      {"SetCenterOfMass", [](RigidBody& rb, float n, float) { rb.SetCenterOfMass({0, n, 0}); }},
      {"Teleport", [](RigidBody& rb, float n, float) { rb.Teleport({0, n, 0}, Quaternion::Identity()); }},
      {"SetRotation", [](RigidBody& rb, float, float) { rb.SetRotation({0, 0, 0, 0}); }},
      {"SetSolverIterations", [](RigidBody& rb, float, float) { rb.SetSolverIterations(0); }},
  };
  for (const Case& c : cases) {
    PhysicsFixture w;
    w.Floor();
    SceneObject& box = w.Box("Box", {0, 0.5f, 0}, {1, 1, 1});
    RigidBody& rb = w.Body(box, 3.0f);
    w.Step(20);
    const std::size_t lines = w.runtime.GetLog().Lines().size();
    badCalls = 0;
    {
      ScopedAssertHandler record(&CountBadCall);
      c.call(rb, nan, inf);
    }
    EXPECT_EQ(badCalls, kAssertsOn ? 1 : 0) << c.what;  // no checks in Release; the line and the drop stay
    ASSERT_EQ(w.runtime.GetLog().Lines().size(), lines + 1) << c.what;
    EXPECT_NE(w.runtime.GetLog().Lines().back().text.find(c.what), std::string::npos) << w.runtime.GetLog().Lines().back().text;
    // Nothing of the bad value reached the body.
    w.Step(20);
    EXPECT_EQ(rb.Mass(), 3.0f) << c.what;
    EXPECT_GE(rb.Drag(), 0.0f) << c.what;
    const Vector3 p = box.transform.Position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << c.what;
    EXPECT_NEAR(p.y, 0.5f, 0.05f) << c.what;
  }
}

}  // namespace
}  // namespace lk::test
