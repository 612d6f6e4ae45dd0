#include <gtest/gtest.h>

#include "PhysicsFixture.h"
#include "support/Require.h"

namespace lk::test {
namespace {

// A two-part figure, torso and thigh, joined at the hip and carried by a moving parent.
struct Figure : PhysicsFixture {
  Figure() {
    Floor();
    carrier = &S().CreateObject("Carrier");
    carrier->transform.SetPosition({0, 2, 0});
    root = &S().CreateObject("Rider", carrier);
    root->transform.SetLocalPosition({0, 0, 0});
    torso = &Box("Torso", {0, 2.4f, 0}, {0.4f, 0.6f, 0.25f}, layer::kRider, root);
    thigh = &Box("Thigh", {0, 1.8f, 0.1f}, {0.15f, 0.5f, 0.15f}, layer::kRider, root);
    Body(*torso, 30.0f);
    Body(*thigh, 8.0f);
    auto& hip = thigh->AddComponent<CharacterJoint>();
    hip.connectedBody = torso->GetComponent<RigidBody>();
    hip.anchor = {0, 0.25f, 0};
    hip.axis = {1, 0, 0};
    SetRagdollLive(*root, false);
  }
  SceneObject* carrier;
  SceneObject* root;
  SceneObject* torso;
  SceneObject* thigh;
};

TEST(Ragdoll, DormantFollowsTheAnimationLiveFallsInOnePiece) {
  Figure f;
  for (int i = 1; i <= 50; ++i) {
    f.carrier->transform.SetPosition({0, 2, 0.2f * static_cast<float>(i)});  // riding at 10 m/s
    f.Step();
  }
  EXPECT_NEAR(f.torso->transform.Position().z, 10.0f, 1e-4f);
  EXPECT_NEAR(f.torso->transform.Position().y, 2.4f, 1e-4f);  // kinematic: no gravity, no floor
  EXPECT_FALSE(lk::test::Require<Collider>(*f.torso).Enabled());
  EXPECT_NEAR(lk::test::Require<RigidBody>(*f.torso).Velocity().z, 10.0f, 0.01f);

  f.root->transform.SetParent(nullptr);  // the crash: thrown off, ragdoll live
  SetRagdollLive(*f.root, true);
  f.Step();
  EXPECT_GT(f.torso->transform.Position().z, 10.1f);  // keeps the ride's speed
  f.Step(150);
  const Vector3 torso = f.torso->transform.Position();
  const Vector3 hip = f.thigh->transform.TransformPoint({0, 0.25f, 0});
  EXPECT_LT(torso.y, 0.8f);  // lying on the floor
  EXPECT_GT(torso.y, 0.0f);
  // The hip joint held: the thigh's anchor is still at the torso's lower end.
  EXPECT_LT(Vector3::Distance(hip, f.torso->transform.TransformPoint({0, -0.35f, 0.1f})), 0.1f);
}

TEST(Ragdoll, BackToDormantStopsTheBodies) {
  Figure f;
  SetRagdollLive(*f.root, true);
  f.Step(20);
  SetRagdollLive(*f.root, false);
  f.root->transform.SetParent(&f.carrier->transform, false);
  f.root->transform.SetLocalPosition({0, 0, 0});
  f.torso->transform.SetLocalPosition({0, 0.4f, 0});
  f.torso->transform.SetLocalRotation(Quaternion::Identity());
  f.Step(10);
  EXPECT_NEAR(f.torso->transform.Position().y, 2.4f, 1e-4f);
  EXPECT_TRUE(lk::test::Require<RigidBody>(*f.torso).IsKinematic());
}

}  // namespace
}  // namespace lk::test
