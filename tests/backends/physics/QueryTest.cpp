#include <gtest/gtest.h>

#include "PhysicsFixture.h"
#include "support/Require.h"

namespace lk::test {
namespace {

// A row of boxes along +z on different layers, each 1 m thick, front faces at z = 4, 9, 14, 19.
struct Row : PhysicsFixture {
  Row() {
    const int layers[] = {layer::kDefault, layer::kIgnoreRaycast, layer::kTraffic, 31};
    for (int i = 0; i < 4; ++i) {
      boxes[i] = &Box("Box" + std::to_string(i), {0, 0, 4.5f + 5.0f * static_cast<float>(i)}, {2, 2, 1}, layers[i]);
    }
    physics.Prepare();
  }
  SceneObject* boxes[4];
};

TEST(PhysicsQueries, RaycastRespectsMasksAndReportsTheHit) {
  Row w;
  struct Case {
    LayerMask mask;
    int expect;  // box index, -1 for none
  };
  const Case cases[] = {
      {kDefaultRaycastLayers, 0},
      {LayerMask::Of(layer::kIgnoreRaycast), 1},
      {LayerMask::GetMask({"Traffic"}), 2},
      {LayerMask::Of(31), 3},  // the sign bit of Bullet's filter words
      {LayerMask::GetMask({"Traffic", "Ignore Raycast"}), 1},
      {LayerMask::GetMask({"Road"}), -1},
      {LayerMask(0), -1},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    const bool got = w.runtime.Physics().Raycast({0, 0, 0}, {0, 0, 2}, hit, 100.0f, c.mask);
    ASSERT_EQ(got, c.expect >= 0) << c.mask.value;
    if (!got) continue;
    EXPECT_EQ(hit.collider.Get(), w.boxes[c.expect]->GetComponent<Collider>());
    EXPECT_NEAR(hit.distance, 4.0f + 5.0f * static_cast<float>(c.expect), 1e-3f);
    EXPECT_NEAR(hit.point.z, 4.0f + 5.0f * static_cast<float>(c.expect), 1e-3f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-4f);
  }
  RaycastHit hit;
  EXPECT_FALSE(w.runtime.Physics().Raycast({0, 0, 0}, {0, 0, 1}, hit, 3.9f));  // too short
  EXPECT_FALSE(w.runtime.Physics().Raycast({0, 0, 0}, {0, 0, 0}, hit, 100.0f));  // no direction
  // Starting inside box 0: it is not hit, box 2 (next on the default layers) is.
  ASSERT_TRUE(w.runtime.Physics().Raycast({0, 0, 4.5f}, {0, 0, 1}, hit, 100.0f, LayerMask::GetMask({"Default", "Traffic"})));
  EXPECT_EQ(hit.collider.Get(), w.boxes[2]->GetComponent<Collider>());
}

TEST(PhysicsQueries, RaycastHitsBodiesByCollider) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& bike = w.S().CreateObject("Bike");
  bike.SetLayer(layer::kPlayer);
  RigidBody& rb = w.Body(bike, 100.0f);
  SceneObject& front = w.Box("Front", {0, 0, 1}, {1, 1, 1}, layer::kPlayer, &bike);
  SceneObject& rear = w.Box("Rear", {0, 0, -1}, {1, 1, 1}, layer::kDefault, &bike);
  w.Step();
  RaycastHit hit;
  ASSERT_TRUE(w.runtime.Physics().Raycast({0, 5, 1}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.collider.Get(), front.GetComponent<Collider>());
  EXPECT_EQ(hit.rigidbody.Get(), &rb);
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  // Layers filter per collider, not per body.
  ASSERT_TRUE(w.runtime.Physics().Raycast({0, 5, -1}, {0, -1, 0}, hit, 10.0f, LayerMask::Of(layer::kDefault)));
  EXPECT_EQ(hit.collider.Get(), rear.GetComponent<Collider>());
  EXPECT_FALSE(w.runtime.Physics().Raycast({0, 5, 1}, {0, -1, 0}, hit, 10.0f, LayerMask::Of(layer::kDefault)));
  rb.SetDetectCollisions(false);
  w.Step();
  EXPECT_FALSE(w.runtime.Physics().Raycast({0, 5, 1}, {0, -1, 0}, hit));
}

TEST(PhysicsQueries, TriggersAreHitOnlyWhenAskedFor) {
  PhysicsFixture w;
  SceneObject& zone = w.Box("Zone", {0, 0, 5}, {2, 2, 2});
  lk::test::Require<Collider>(zone).isTrigger = true;
  w.physics.Prepare();
  RaycastHit hit;
  EXPECT_FALSE(w.runtime.Physics().Raycast({0, 0, 0}, {0, 0, 1}, hit, 10.0f));
  EXPECT_TRUE(w.runtime.Physics().Raycast({0, 0, 0}, {0, 0, 1}, hit, 10.0f, kAllLayers, QueryTriggers::Collide));
  EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);
}

TEST(PhysicsQueries, SphereCastSweepsTheRadius) {
  Row w;
  RaycastHit hit;
  // Passes beside box 0 by 1.2 m: a ray misses, a 0.5 m sphere touches its edge.
  EXPECT_FALSE(w.runtime.Physics().Raycast({1.2f, 0, 0}, {0, 0, 1}, hit, 6.0f));
  ASSERT_TRUE(w.runtime.Physics().SphereCast({1.2f, 0, 0}, 0.5f, {0, 0, 1}, hit, 6.0f));
  EXPECT_EQ(hit.collider.Get(), w.boxes[0]->GetComponent<Collider>());
  ASSERT_TRUE(w.runtime.Physics().SphereCast({0, 0, 0}, 0.5f, {0, 0, 1}, hit, 20.0f, LayerMask::GetMask({"Traffic"})));
  EXPECT_NEAR(hit.distance, 13.5f, 0.02f);  // centre stops a radius short of the face at 14
  EXPECT_NEAR(hit.point.z, 14.0f, 0.02f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-3f);
  // Starting inside box 0, the overlap is not a hit.
  ASSERT_TRUE(w.runtime.Physics().SphereCast({0, 0, 4.5f}, 0.3f, {0, 0, 1}, hit, 20.0f, LayerMask::GetMask({"Default", "Traffic"})));
  EXPECT_EQ(hit.collider.Get(), w.boxes[2]->GetComponent<Collider>());
}

TEST(PhysicsQueries, OverlapSphereFindsShapesNotBounds) {
  PhysicsFixture w;
  SceneObject& a = w.Box("A", {0, 0, 0}, {1, 1, 1});
  w.Sphere("Round", {2.5f, 2.5f, 0}, 1.5f);   // its bounds reach the probe, the sphere does not
  w.Box("Far", {10, 0, 0}, {1, 1, 1});
  w.physics.Prepare();
  std::vector<Collider*> found;
  EXPECT_EQ(w.runtime.Physics().OverlapSphere({0.8f, 0.8f, 0}, 0.5f, found), 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], a.GetComponent<Collider>());
  EXPECT_EQ(w.runtime.Physics().OverlapSphere({0.8f, 0.8f, 0}, 0.5f, found, LayerMask::Of(layer::kProps)), 0);
}

// Casts read the world as the last step left it and change nothing: a collider attached since is
// seen once the world takes it in, and a body's run is the same whoever looks at it meanwhile.
TEST(PhysicsQueries, CastsSeeTheSteppedWorldAndChangeNothing) {
  auto ride = [](bool look) {
    PhysicsFixture w;
    w.Floor();
    SceneObject& ball = w.Sphere("Ball", {0, 0.5f, 0}, 0.5f);
    RigidBody& rb = w.Body(ball, 10.0f);
    rb.SetVelocity({3, 0, 1});
    SceneObject& car = w.Box("Car", {4, 0.6f, 0}, {2, 1.2f, 4}, layer::kTraffic);
    RigidBody& kin = w.Body(car, 1000.0f);
    kin.SetKinematic(true);
    std::vector<Collider*> found;
    RaycastHit hit;
    SceneObject* last = nullptr;
    for (int i = 0; i < 150; ++i) {
      // Every frame something joins and something leaves, and the car is moved by hand (every
      // tenth frame a jump), so each cast meets a world with changes waiting for the step.
      SceneObject& cone = w.Box("Cone" + std::to_string(i), {static_cast<float>(i % 7) - 3.0f, 0.25f, 3}, {0.3f, 0.5f, 0.3f}, layer::kProps);
      if (last) w.runtime.Destroy(*last);
      last = &cone;
      if (i % 10 == 0)
        kin.Teleport({4, 0.6f, static_cast<float>(i % 3)}, Quaternion::Identity());
      else
        car.transform.SetPosition(car.transform.Position() + Vector3(-0.02f, 0, 0.01f));
      if (look) {
        EXPECT_EQ(w.runtime.Physics().OverlapSphere(cone.transform.Position(), 0.2f, found, LayerMask::Of(layer::kProps)), 0)
            << "a cone made this frame is not in the stepped world yet";
        (void)w.runtime.Physics().SphereCast(ball.transform.Position(), 0.3f, {1, 0, 0}, hit, 10.0f);
        (void)w.runtime.Physics().Raycast({0, 5, 0}, Vector3::Down(), hit, 10.0f);
      }
      w.Step();
      if (look) {
        EXPECT_EQ(w.runtime.Physics().OverlapSphere(cone.transform.Position(), 0.2f, found, LayerMask::Of(layer::kProps)), 1)
            << "the step took the cone in";
      }
    }
    return std::make_pair(rb.Position(), rb.Velocity());
  };
  const auto quiet = ride(false), watched = ride(true);
  EXPECT_EQ(quiet.first, watched.first);
  EXPECT_EQ(quiet.second, watched.second);
}

TEST(PhysicsQueries, RaysLandExactlyOnBoxesHoweverLong) {
  PhysicsFixture w;
  // A 550 m road slab, a tilted ramp and a box on a body (a compound part); top faces known.
  w.Box("Road", {0, -0.5f, 0}, {550, 1, 24});
  SceneObject& ramp = w.Box("Ramp", {0, 0, 40}, {300, 2, 20});
  ramp.transform.SetRotation(Quaternion::Euler(-10, 0, 0));
  SceneObject& crate = w.Box("Crate", {0, 0.5f, -30}, {2, 1, 2});
  w.Body(crate, 5.0f).SetConstraints(kFreezeAll);
  w.Step();
  const Vector3 rampUp = ramp.transform.Up();
  const Vector3 rampTop = ramp.transform.Position() + rampUp;
  int rays = 0;
  for (float x = -260.0f; x <= 260.0f; x += 13.7f) {
    for (float h : {0.05f, 0.6f, 3.0f, 40.0f}) {
      for (Vector3 dir : {Vector3{0, -1, 0}, Vector3{0.3f, -1, 0.2f}}) {
        RaycastHit hit;
        const Vector3 o{x, h, 1.5f};
        ASSERT_TRUE(w.runtime.Physics().Raycast(o, dir, hit, 100.0f)) << x << " " << h;
        const float expect = h / -dir.Normalized().y;
        EXPECT_NEAR(hit.distance, expect, 1e-4f) << x << " " << h;
        EXPECT_NEAR(hit.point.y, 0.0f, 1e-4f);
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f);
        // The tilted slab: the hit lies on its top plane.
        const Vector3 ro{x * 0.5f, 20.0f, 40.0f + 0.1f * h};
        ASSERT_TRUE(w.runtime.Physics().Raycast(ro, dir, hit, 100.0f)) << x << " " << h;
        EXPECT_NEAR(Vector3::Dot(hit.point - rampTop, rampUp), 0.0f, 1e-4f) << x << " " << h;
        EXPECT_NEAR(Vector3::Dot(hit.normal, rampUp), 1.0f, 1e-5f);
        rays += 2;
      }
    }
  }
  EXPECT_GT(rays, 600);
  RaycastHit hit;
  ASSERT_TRUE(w.runtime.Physics().Raycast({0.3f, 5, -30.4f}, {0, -1, 0}, hit));
  EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
  EXPECT_EQ(hit.collider, crate.GetComponent<Collider>());
  // From the side, and from inside (a ray starting inside a shape ignores it).
  ASSERT_TRUE(w.runtime.Physics().Raycast({-400, -0.5f, 0}, {1, 0, 0}, hit, 200.0f));
  EXPECT_NEAR(hit.distance, 125.0f, 1e-3f);
  EXPECT_NEAR(hit.normal.x, -1.0f, 1e-5f);
  EXPECT_FALSE(w.runtime.Physics().Raycast({0, -0.5f, 0}, {0, -1, 0}, hit, 10.0f));
}

TEST(PhysicsQueries, TheNullWorldHitsNothing) {
  Runtime rt;
  rt.RegisterScene("S", [](Scene& s) { s.CreateObject("Box").AddComponent<BoxCollider>(); });
  rt.LoadSceneNow("S");
  RaycastHit hit;
  EXPECT_FALSE(rt.Physics().Raycast({0, 5, 0}, {0, -1, 0}, hit));
  EXPECT_FALSE(rt.Physics().SphereCast({0, 5, 0}, 1.0f, {0, -1, 0}, hit));
}

TEST(Layers, NamesAndMasks) {
  EXPECT_EQ(LayerMask::NameToLayer("Player"), 8);
  EXPECT_EQ(LayerMask::NameToLayer("Road"), 10);
  EXPECT_EQ(LayerMask::NameToLayer("UI"), 5);
  EXPECT_EQ(LayerMask::NameToLayer("No such layer"), -1);
  EXPECT_EQ(LayerMask::NameToLayer(""), -1);
  EXPECT_EQ(LayerMask::LayerToName(9), "Traffic");
  EXPECT_EQ(LayerMask::LayerToName(3), "");
  EXPECT_EQ(LayerMask::LayerToName(40), "");
  EXPECT_EQ(LayerMask::GetMask({"Default", "Water", "Nope"}).value, (1u << 0) | (1u << 4));
  EXPECT_FALSE(kDefaultRaycastLayers.Contains(layer::kIgnoreRaycast));
  EXPECT_TRUE(kDefaultRaycastLayers.Contains(31));
  EXPECT_FALSE(kAllLayers.Contains(32));
}

}  // namespace
}  // namespace lk::test
