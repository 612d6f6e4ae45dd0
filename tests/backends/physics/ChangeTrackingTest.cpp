// The world reads a collider or body again only when something about it changed: these are the
// changes that must still reach Bullet after the first step, and the ones it must not miss.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "PhysicsFixture.h"
#include "engine/core/Assert.h"

namespace {

using namespace lk;
using lk::test::PhysicsFixture;

int asserts = 0;
void CountAssert(const char*, const char*, const char*, int) { ++asserts; }

// Straight down at x over the floorless world: the distance to the first thing on layer 0, or -1.
float DownAt(PhysicsFixture& w, float x, LayerMask mask = kDefaultRaycastLayers) {
  RaycastHit hit;
  return w.physics.Raycast({x, 10, 0}, {0, -1, 0}, hit, 20.0f, mask) ? hit.distance : -1.0f;
}

TEST(PhysicsChangeTracking, StaticCollidersFollowChangesMadeAfterTheyWereBuilt) {
  struct Case {
    const char* what;
    std::function<void(SceneObject& box, SceneObject& parent, SceneObject& carrier)> change;
    float x;         // where the ray is cast
    float distance;  // what it finds there afterwards (-1: nothing)
  };
  // The box: 2 x 2 x 2 at x = 0 (top at y = 1, so 9 m below the ray), under an unscaled parent;
  // the carrier is a kinematic body without colliders at the same place.
  const Case cases[] = {
      {"moved by its own transform", [](SceneObject& b, SceneObject&, SceneObject&) { b.transform.SetPosition({5, 0, 0}); }, 5.0f, 9.0f},
      {"moved away", [](SceneObject& b, SceneObject&, SceneObject&) { b.transform.SetPosition({5, 0, 0}); }, 0.0f, -1.0f},
      {"moved by its parent", [](SceneObject&, SceneObject& p, SceneObject&) { p.transform.SetPosition({0, 2, 0}); }, 0.0f, 7.0f},
      {"scaled by its parent", [](SceneObject&, SceneObject& p, SceneObject&) { p.transform.SetLocalScale({3, 3, 3}); }, 2.5f, 7.0f},
      {"turned", [](SceneObject& b, SceneObject&, SceneObject&) { b.transform.SetRotation(Quaternion::Euler(0, 0, 45)); }, 0.0f, 10.0f - 1.41421f},
      {"to a layer the ray does not see", [](SceneObject& b, SceneObject&, SceneObject&) { b.SetLayer(layer::kIgnoreRaycast); }, 0.0f, -1.0f},
      {"re-parented onto a kinematic body that then rises",
       [](SceneObject& b, SceneObject&, SceneObject& carrier) {
         b.transform.SetParent(&carrier.transform);
         carrier.transform.SetPosition({0, 3, 0});
       },
       0.0f, 6.0f},
  };
  for (const Case& c : cases) {
    PhysicsFixture w;
    SceneObject& parent = w.S().CreateObject("Parent");
    SceneObject& box = w.Box("Box", {0, 0, 0}, {2, 2, 2}, 0, &parent);
    SceneObject& carrier = w.S().CreateObject("Carrier");
    carrier.AddComponent<RigidBody>().SetKinematic(true);
    w.Step(3);
    ASSERT_NEAR(DownAt(w, 0.0f), 9.0f, 1e-3f) << c.what;
    c.change(box, parent, carrier);
    w.Step(3);
    EXPECT_NEAR(DownAt(w, c.x), c.distance, 1e-3f) << c.what;
  }
}

TEST(PhysicsChangeTracking, ColliderFieldsAreTakenUpOnRefresh) {
  PhysicsFixture w;
  SceneObject& o = w.Box("Box", {0, 0, 0}, {2, 2, 2});
  w.Step(3);
  auto& box = *o.GetComponent<BoxCollider>();
  box.size = {2, 6, 2};
  box.Refresh();
  w.Step();
  EXPECT_NEAR(DownAt(w, 0.0f), 7.0f, 1e-3f);

  // A change without Refresh() is a programmer error: reported where checks are on.
  asserts = 0;
  {
    ScopedAssertHandler record(&CountAssert);
    box.size = {2, 2, 2};
    w.Step();
  }
  EXPECT_EQ(asserts, kAssertsOn ? 1 : 0);
  box.Refresh();
  w.Step();
  EXPECT_NEAR(DownAt(w, 0.0f), 9.0f, 1e-3f);

  // Switching to a trigger goes through the same call: rays that ignore triggers pass.
  box.isTrigger = true;
  box.Refresh();
  w.Step();
  EXPECT_LT(DownAt(w, 0.0f), 0.0f);
}

TEST(PhysicsChangeTracking, AMeshColliderFollowsItsMeshVersion) {
  PhysicsFixture w;
  auto mesh = std::make_shared<Mesh>();
  mesh->positions = {{-5, 0, -5}, {5, 0, -5}, {0, 0, 5}};
  mesh->indices = {0, 1, 2};
  SceneObject& o = w.S().CreateObject("Ground");
  o.AddComponent<MeshCollider>().mesh = mesh;
  w.Step(3);
  ASSERT_NEAR(DownAt(w, 0.0f), 10.0f, 1e-3f);
  for (Vector3& p : mesh->positions) p.y = 4.0f;
  mesh->version++;
  w.Step();
  EXPECT_NEAR(DownAt(w, 0.0f), 6.0f, 1e-3f);
}

// A kinematic body that nothing can touch is left out of Bullet's per-step work; its velocity
// must still be exactly what a colliding one reports for the same motion, standing or moving.
TEST(PhysicsChangeTracking, KinematicBodiesWithoutCollisionsReportTheSameMotion) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& solid = w.Box("Solid", {0, 0, 0}, {1, 1, 1});
  SceneObject& ghost = w.Box("Ghost", {0, 0, 20}, {1, 1, 1});
  RigidBody& a = w.Body(solid);
  RigidBody& b = w.Body(ghost);
  a.SetKinematic(true);
  b.SetKinematic(true);
  b.SetDetectCollisions(false);
  SceneObject& bare = w.S().CreateObject("Bare");  // no collider at all
  bare.transform.SetPosition({0, 0, 40});
  RigidBody& c = bare.AddComponent<RigidBody>();
  c.SetKinematic(true);
  w.Step(2);
  const Vector3 offsets[] = {{0, 0, 0}, {0, 0, 20}, {0, 0, 40}};
  SceneObject* objects[] = {&solid, &ghost, &bare};
  RigidBody* bodies[] = {&a, &b, &c};
  for (int i = 0; i < 120; ++i) {
    // Moving, turning, standing for a while, then moving again.
    const bool moving = i < 40 || i >= 80;
    for (int k = 0; k < 3; ++k) {
      if (!moving) continue;
      Transform& t = objects[k]->transform;
      t.SetPosition(t.Position() + Vector3{0.1f, 0, 0});
      t.SetRotation(t.Rotation() * Quaternion::Euler(0, 1, 0));
    }
    w.Step();
    for (int k = 1; k < 3; ++k) {
      ASSERT_EQ(bodies[k]->Velocity(), a.Velocity()) << "step " << i << " body " << k;
      ASSERT_EQ(bodies[k]->AngularVelocity(), a.AngularVelocity()) << "step " << i << " body " << k;
      ASSERT_EQ(objects[k]->transform.Position() - offsets[k], solid.transform.Position()) << "step " << i;
    }
    if (moving) {
      EXPECT_NEAR(a.Velocity().x, 5.0f, 1e-3f) << "step " << i;
    } else if (i >= 42) {
      EXPECT_NEAR(a.Velocity().Magnitude(), 0.0f, 1e-6f) << "step " << i;
    }
  }

  // Collisions switched back on: it is a pusher again.
  SceneObject& ball = w.Sphere("Ball", ghost.transform.Position() + Vector3{1.5f, 0, 0}, 0.5f);
  RigidBody& ballBody = w.Body(ball);
  b.SetDetectCollisions(true);
  for (int i = 0; i < 50; ++i) {
    ghost.transform.SetPosition(ghost.transform.Position() + Vector3{0.1f, 0, 0});
    w.Step();
  }
  EXPECT_GT(ball.transform.Position().x, ghost.transform.Position().x + 0.9f);
  EXPECT_GT(ballBody.Velocity().x, 4.0f);
}

}  // namespace

namespace {

using namespace lk;
using lk::test::PhysicsFixture;

// Bounds are kept only for what is awake; a trigger riding a body is awake with it.
TEST(PhysicsChangeTracking, ATriggerCarriedByABodyMeetsWhatItReaches) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& car = w.S().CreateObject("Car");
  RigidBody& carBody = car.AddComponent<RigidBody>();
  carBody.SetKinematic(true);
  SceneObject& zone = w.Box("Zone", {0, 0, 0}, {1, 1, 1}, 0, &car);
  zone.GetComponent<BoxCollider>()->isTrigger = true;
  auto& log = zone.AddComponent<lk::test::ContactRecorder>();
  SceneObject& ball = w.Sphere("Ball", {0, 0, 10}, 0.5f);
  RigidBody& ballBody = w.Body(ball);
  w.Step(120);  // the ball falls asleep
  ASSERT_TRUE(ballBody.IsSleeping());
  for (int i = 1; i <= 60; ++i) {
    car.transform.SetPosition({0, 0, 0.2f * static_cast<float>(i)});
    w.Step();
  }
  EXPECT_EQ(log.triggers, (std::vector<std::string>{"Ball"}));
}

}  // namespace
