// Continuous detection on bodies of any shape: a fast body is stopped at the face of what it
// would pass between two steps, instead of sinking into it or coming out on the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "backends/physics/PhysicsFixture.h"

namespace lk::test {
namespace {

// A 2 m long box, the shape on a child object as on the bike, flying along +z into a wall whose
// face is at z = 20. The start is shifted by a fraction of a step so that no speed is lucky.
struct Flight {
  float speed;        // [m/s]
  float phase;        // of a step
  bool meshWall;      // a two-triangle wall instead of a 2 m box
  bool childShape;
};

float WorstPenetration(const Flight& f, int steps = 40) {
  PhysicsFixture w;
  w.physics.SetGravity({});
  SceneObject& wall = w.S().CreateObject("Wall");
  if (f.meshWall) {
    auto quad = std::make_shared<Mesh>();
    quad->positions = {{-5, -5, 20}, {5, -5, 20}, {5, 5, 20}, {-5, 5, 20}};
    quad->indices = {0, 1, 2, 0, 2, 3};
    wall.AddComponent<MeshCollider>().mesh = quad;
  } else {
    wall.transform.SetPosition({0, 0, 21});
    wall.AddComponent<BoxCollider>().size = {10, 10, 2};
  }
  const float start = 20.0f - 1.0f - f.speed * 0.02f * (2.0f + f.phase) - 0.3f;
  SceneObject& bike = w.S().CreateObject("Body");
  bike.transform.SetPosition({0, 0, start});
  if (f.childShape) {
    SceneObject& shape = w.S().CreateObject("Shape", &bike);
    shape.AddComponent<BoxCollider>().size = {0.55f, 1, 2};
  } else {
    bike.AddComponent<BoxCollider>().size = {0.55f, 1, 2};
  }
  RigidBody& rb = w.Body(bike, 500.0f);
  rb.SetCollisionDetection(CollisionDetectionMode::ContinuousDynamic);
  rb.SetVelocity({0, 0, f.speed});
  float worst = -1e9f;
  for (int i = 0; i < steps; ++i) {
    w.Step();
    worst = std::max(worst, bike.transform.Position().z + 1.0f - 20.0f);
  }
  return worst;
}

TEST(ContinuousDetection, AFastCompoundBodyStopsAtTheWallFace) {
  for (float speed : {15.0f, 30.0f, 67.0f, 90.0f})
    for (float phase : {0.1f, 0.5f, 0.9f})
      for (bool mesh : {false, true})
        for (bool child : {false, true}) {
          const float pen = WorstPenetration({speed, phase, mesh, child});
          EXPECT_LT(pen, 0.1f) << speed << " m/s, phase " << phase << (mesh ? ", mesh wall" : ", box wall")
                               << (child ? ", shape on a child" : "");
        }
}

TEST(ContinuousDetection, AFastFallStopsOnAThinFloor) {
  // The bike's fall speeds after a kick or a long drop, onto a floor of two triangles.
  for (float down : {10.0f, 21.0f, 40.0f}) {
    PhysicsFixture w;
    SceneObject& floor = w.S().CreateObject("Floor");
    auto quad = std::make_shared<Mesh>();
    quad->positions = {{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}, {-20, 0, 20}};
    quad->indices = {0, 2, 1, 0, 3, 2};
    floor.AddComponent<MeshCollider>().mesh = quad;
    SceneObject& body = w.S().CreateObject("Body");
    body.transform.SetPosition({0, 3.0f + down * 0.013f, 0});
    SceneObject& shape = w.S().CreateObject("Shape", &body);
    shape.AddComponent<BoxCollider>().size = {0.55f, 1, 2};
    RigidBody& rb = w.Body(body, 500.0f);
    rb.SetCollisionDetection(CollisionDetectionMode::ContinuousDynamic);
    rb.SetVelocity({0, -down, 0});
    float lowest = 1e9f;
    for (int i = 0; i < 100; ++i) {
      w.Step();
      lowest = std::min(lowest, body.transform.Position().y - 0.5f);
    }
    EXPECT_GT(lowest, -0.1f) << down << " m/s";
    EXPECT_NEAR(body.transform.Position().y, 0.5f, 0.05f) << down << " m/s";
  }
}

// Counts collision starts on its object and keeps the last one's approach speed.
class HitCounter final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "HitCounter"; }
  int hits = 0;
  float speed = 0;

 protected:
  void OnCollisionEnter(const Collision& c) override {
    ++hits;
    speed = c.relativeVelocity.Magnitude();
  }
};

TEST(ContinuousDetection, ABodyTheSweepStopsStartsOneCollisionOnBothSides) {
  // Fast enough that the sweep, not Bullet's contact, stops the body; whether the wall stands
  // still or moves away (a car ahead on its lane), both sides hear of the hit once.
  for (float wallSpeed : {0.0f, 15.0f}) {
    PhysicsFixture w;
    w.physics.SetGravity({});
    SceneObject& wall = w.S().CreateObject("Wall");
    wall.transform.SetPosition({0, 0, 21});
    wall.AddComponent<BoxCollider>().size = {10, 10, 2};
    RigidBody& wallBody = w.Body(wall, 1000.0f);
    wallBody.SetKinematic(true);
    auto& wallHits = wall.AddComponent<HitCounter>();
    SceneObject& body = w.S().CreateObject("Body");
    body.transform.SetPosition({0, 0, 17.3f});
    SceneObject& shape = w.S().CreateObject("Shape", &body);
    shape.AddComponent<BoxCollider>().size = {0.55f, 1, 2};
    RigidBody& rb = w.Body(body, 500.0f);
    rb.SetCollisionDetection(CollisionDetectionMode::ContinuousDynamic);
    rb.SetVelocity({0, 0, 60.0f});
    auto& bodyHits = body.AddComponent<HitCounter>();
    for (int i = 0; i < 10; ++i) {
      wallBody.MovePosition(wall.transform.Position() + Vector3{0, 0, wallSpeed * 0.02f});
      w.Step();
    }
    EXPECT_EQ(wallHits.hits, 1) << "wall at " << wallSpeed << " m/s";
    EXPECT_EQ(bodyHits.hits, 1) << "wall at " << wallSpeed << " m/s";
    EXPECT_GT(bodyHits.speed, 60.0f - wallSpeed - 5.0f) << "wall at " << wallSpeed << " m/s";
  }
}

}  // namespace
}  // namespace lk::test
