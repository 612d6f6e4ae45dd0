/*
 * Checks how touches and trigger entries in the Bullet world reach the handlers of scene objects.
 * Tests build a scene with the fixture, put a recording or reacting Behaviour on the objects,
 * advance by a fixed number of 0.02 s steps, and then read what the handlers collected. The logs
 * are never cleared, so a count taken later in a test includes earlier events. Most distances and
 * speeds are picked so that the step in which things meet, or pass, can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "PhysicsFixture.h"
#include "support/Require.h"

namespace lk::test {
namespace {

TEST(PhysicsEvents, CollisionStartFiresOncePerTouchWithTheImpactVelocity) {
  PhysicsFixture w;
  SceneObject& floor = w.Floor();
  auto& floorLog = floor.AddComponent<ContactRecorder>();
  SceneObject& box = w.Box("Box", {0, 2.5f, 0}, {1, 1, 1});
  auto& boxLog = box.AddComponent<ContactRecorder>();
  w.Body(box, 3.0f);

  w.Step(150);  // falls 2 m, lands, settles and rests
  ASSERT_EQ(boxLog.collisions.size(), 1u);
  ASSERT_EQ(floorLog.collisions.size(), 1u);
  // This refers into the log's vector, which may reallocate when another collision is recorded, so
  // use it only before the world is stepped again.
  const Collision& c = boxLog.collisions[0];
  EXPECT_EQ(c.collider.Get(), floor.GetComponent<Collider>());
  EXPECT_EQ(c.thisCollider.Get(), box.GetComponent<Collider>());
  EXPECT_EQ(c.rigidbody.Get(), nullptr);  // the floor is static
  EXPECT_EQ(c.OtherObject(), &floor);
  // Fell 2 m: about sqrt(2 g h) = 6.3 m/s downward relative to the floor.
  EXPECT_NEAR(c.relativeVelocity.y, -6.26f, 0.3f);
  ASSERT_FALSE(c.contacts.empty());
  for (const ContactPoint& p : c.contacts) {
    EXPECT_NEAR(p.normal.y, 1.0f, 1e-3f);  // from the floor toward the box
    EXPECT_NEAR(p.point.y, 0.0f, 0.05f);
  }
  EXPECT_GT(c.impulse.y, 0.0f);
  // The floor sees the mirror image.
  EXPECT_NEAR(floorLog.collisions[0].relativeVelocity.y, 6.26f, 0.3f);
  EXPECT_NEAR(floorLog.collisions[0].contacts[0].normal.y, -1.0f, 1e-3f);
  EXPECT_EQ(floorLog.collisions[0].rigidbody.Get(), box.GetComponent<RigidBody>());

  // Lifted off and dropped again: a second start.
  box.transform.SetPosition({0, 1.5f, 0});
  // The underside starts 1 m up and needs about 0.45 s to land, well within these 1.2 s. The total
  // of 2 means the lift ended the first touch and the landing added exactly one.
  w.Step(60);
  EXPECT_EQ(boxLog.collisions.size(), 2u);
}

TEST(PhysicsEvents, CollisionsReachTheBodyObjectFromAChildCollider) {
  PhysicsFixture w;
  w.Floor();
  SceneObject& bike = w.S().CreateObject("Bike");
  bike.transform.SetPosition({0, 1, 0});
  auto& bikeLog = bike.AddComponent<ContactRecorder>();
  w.Body(bike, 100.0f);
  // The recorder sits on the parent, which holds the body but no collider. The event therefore has
  // to climb from this child to the body's object, while thisCollider still names the child.
  SceneObject& body = w.Box("Body", {0, 1, 0}, {0.5f, 0.5f, 2}, 0, &bike);
  body.SetTag("Player_collider");
  w.Step(50);
  ASSERT_EQ(bikeLog.collisions.size(), 1u);
  EXPECT_EQ(bikeLog.collisions[0].thisCollider.Get(), body.GetComponent<Collider>());
}

TEST(PhysicsEvents, TriggersReportEntryOnlyWithoutPushing) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& water = w.Box("Water", {0, 0, 10}, {4, 4, 4});
  // Set before the first step, so the collider is built as a trigger. A field changed after that
  // needs Refresh() to be taken up.
  lk::test::Require<Collider>(water).isTrigger = true;
  water.SetTag("Water");
  auto& waterLog = water.AddComponent<ContactRecorder>();
  SceneObject& ball = w.Sphere("Ball", {0, 0, 0}, 0.5f);
  auto& ballLog = ball.AddComponent<ContactRecorder>();
  RigidBody& rb = w.Body(ball);
  rb.SetVelocity({0, 0, 10});
  // Without gravity the ball covers 0.2 m a step, so 200 steps end at z = 40, far beyond the
  // water's back face at 12.
  w.Step(200);  // in, through and out: 2 s at 10 m/s
  EXPECT_EQ(waterLog.triggers, (std::vector<std::string>{"Ball"}));
  EXPECT_EQ(ballLog.triggers, (std::vector<std::string>{"Water"}));
  EXPECT_TRUE(ballLog.collisions.empty());
  EXPECT_NEAR(rb.Velocity().z, 10.0f, 1e-4f);  // no deflection
  EXPECT_NEAR(ball.transform.Position().z, 40.0f, 0.01f);

  // Entering again is a new entry.
  ball.transform.SetPosition({0, 0, 0});
  w.Step(150);
  EXPECT_EQ(ballLog.triggers.size(), 2u);
}

TEST(PhysicsEvents, NearMissInsideTheBoundsIsNoEntry) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  // A sphere trigger of radius 2; the box passes through the corner of its bounding box only.
  SceneObject& zone = w.Sphere("Zone", {0, 0, 0}, 2.0f);
  lk::test::Require<Collider>(zone).isTrigger = true;
  auto& zoneLog = zone.AddComponent<ContactRecorder>();
  // The box's nearest edge is at x = y = 1.6, inside the zone's bounds of 2 but about 2.26 from
  // its axis, so the shapes stay apart.
  SceneObject& box = w.Box("Box", {1.75f, 1.75f, -6}, {0.3f, 0.3f, 0.3f});
  w.Body(box).SetVelocity({0, 0, 5});
  w.Step(120);
  // Shows that the box really went past the zone, without which an empty log would prove nothing.
  EXPECT_GT(box.transform.Position().z, 5.0f);
  EXPECT_TRUE(zoneLog.triggers.empty());
}

TEST(PhysicsEvents, DisabledTriggerAndIgnoredLayersReportNothing) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& pickup = w.Box("Pickup", {0, 0, 3}, {2, 2, 2});
  lk::test::Require<Collider>(pickup).isTrigger = true;
  auto& pickupLog = pickup.AddComponent<ContactRecorder>();
  lk::test::Require<Collider>(pickup).SetEnabled(false);  // a collected pickup
  SceneObject& wall = w.Box("Wall", {0, 0, 6}, {4, 4, 0.5f}, layer::kProps);
  auto& wallLog = wall.AddComponent<ContactRecorder>();
  w.physics.IgnoreLayerCollision(layer::kPlayer, layer::kProps);
  SceneObject& bike = w.Box("Bike", {0, 0, 0}, {1, 1, 1}, layer::kPlayer);
  w.Body(bike).SetVelocity({0, 0, 5});
  w.Step(100);
  EXPECT_TRUE(pickupLog.triggers.empty());
  EXPECT_TRUE(wallLog.collisions.empty());
  EXPECT_GT(bike.transform.Position().z, 9.0f);  // went through the wall
  // Asked with the layers in the opposite order from the call above: the setting belongs to the
  // pair, not to a direction.
  EXPECT_TRUE(w.physics.GetIgnoreLayerCollision(layer::kProps, layer::kPlayer));
}

TEST(PhysicsEvents, HandlersMayDestroyAndDisableDuringDispatch) {
  struct Breaker final : Behaviour {
    void OnCollisionEnter(const Collision& c) override {
      // The five boxes fall from the same height and share this one floor collider, so the first
      // handler to run switches it off while the others may still be waiting for their event.
      if (Collider* other = c.collider.Get()) other->SetEnabled(false);
      GetRuntime().Destroy(GetObject());
    }
  };
  PhysicsFixture w;
  w.Floor();
  for (int i = 0; i < 5; ++i) {
    SceneObject& b = w.Box("Box", {static_cast<float>(i) * 2, 0.6f, 0}, {1, 1, 1});
    b.AddComponent<Breaker>();
    w.Body(b);
  }
  w.Step(30);
  // Zero bodies means each of the five got its collision start. A box that missed it would not be
  // destroyed and would fall on through the disabled floor.
  EXPECT_EQ(w.physics.GetStats().bodies, 0);
}


TEST(PhysicsEvents, ABodyEntersATriggerOnceHoweverManyOfItsCollidersDo) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& zone = w.Box("Zone", {0, 0, 5}, {4, 4, 4});
  lk::test::Require<Collider>(zone).isTrigger = true;
  auto& zoneLog = zone.AddComponent<ContactRecorder>();
  SceneObject& bike = w.S().CreateObject("Bike");
  auto& bikeLog = bike.AddComponent<ContactRecorder>();
  w.Box("Body", {0, 0, 0}, {0.5f, 0.5f, 2}, 0, &bike);
  w.Sphere("Front", {0, -0.2f, 0.8f}, 0.3f).transform.SetParent(&bike.transform, true);
  w.Sphere("Rear", {0, -0.2f, -0.8f}, 0.3f).transform.SetParent(&bike.transform, true);
  RigidBody& rb = w.Body(bike, 100.0f);
  // At 5 m a step the bike's centre goes from z = 0 to 5. Its parts then span 3.9 to 6.1, within
  // the zone's 3 to 7, so the three entries fall in the same step.
  rb.SetVelocity({0, 0, 250});  // all three are inside after one step
  w.Step();
  w.Step();
  EXPECT_EQ(bikeLog.triggers.size(), 1u);  // the body's object: one entry into the zone
  EXPECT_EQ(zoneLog.triggers.size(), 3u);  // the zone: each collider that entered
}

// Switches its trigger off on the first entry, as a pickup does when it is collected.
class CollectOnce final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "CollectOnce"; }
  int entries = 0;

 protected:
  void OnTriggerEnter(Collider& other) override {
    ++entries;
    // The handler runs on the ball, so other is the pickup's collider, shared by all three balls.
    other.SetEnabled(false);
  }
};

TEST(PhysicsEvents, ATriggerSwitchedOffByOneEntryReportsNoMoreInThatStep) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& zone = w.Box("Pickup", {0, 0, 3}, {2, 2, 2});
  lk::test::Require<Collider>(zone).isTrigger = true;
  int total = 0;
  for (float x : {-0.3f, 0.0f, 0.3f}) {
    SceneObject& b = w.Sphere("Ball", {x, 0, 0}, 0.2f);
    b.AddComponent<CollectOnce>();
    // At 3 m a step the balls go from z = 0 to the middle of the pickup, which spans 2 to 4, so
    // all three arrive together and compete for the one entry.
    w.Body(b).SetVelocity({0, 0, 150});
  }
  w.Step(3);
  // Summed over the balls because the test does not depend on which of them is told first.
  for (CollectOnce* c : w.runtime.FindObjectsOfType<CollectOnce>()) total += c->entries;
  EXPECT_EQ(total, 1);
}

}  // namespace
}  // namespace lk::test
