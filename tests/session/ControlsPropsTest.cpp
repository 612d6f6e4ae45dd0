// Dormant props: frozen and hidden until a ride shows them, out of the physics while no camera sees
// them, knocked loose only by the player's collider.
#include <gtest/gtest.h>

#include <memory>

#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/physics/Collider.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshBuilder.h"
#include "engine/physics/RigidBody.h"
#include "session/UnfreezeManager.h"
#include "session/UnfreezeOnCollision.h"
#include "support/TestWorld.h"
#include "support/Require.h"

namespace {

using lk::Vector3;

// A crate on a floor, its manager, and a box dropped onto it from above.
struct PropWorld : lk::test::TestWorld {
  explicit PropWorld(const char* hitterTag) : TestWorld(lk::test::WorldOptions().Physics().Named("Props").LoadLater()) {
    Load([hitterTag](lk::Scene& s) {
      lk::SceneObject& floor = s.CreateObject("Floor");
      // The floor is 1 thick and centred at -0.5, which puts its top at y = 0.
      floor.transform.SetPosition({0, -0.5f, 0});
      floor.AddComponent<lk::BoxCollider>().size = {20, 1, 20};
      lk::SceneObject& props = s.CreateObject("Props");
      auto& manager = props.AddComponent<UnfreezeManager>();
      lk::SceneObject& box = s.CreateObject("Crate", &props);
      box.transform.SetPosition({0, 0.5f, 0});
      box.AddComponent<lk::BoxCollider>();
      lk::MeshBuilder mb;
      mb.Box({}, {1, 1, 1}, lk::Color::White());
      box.AddComponent<lk::MeshRenderer>().mesh = mb.Build("Crate");
      box.AddComponent<lk::RigidBody>().SetMass(5);
      // The prop is listed by hand here; the last test empties the list and lets PopulateList find
      // it.
      manager.UnfreezeRigidbodies.emplace_back(&box.AddComponent<UnfreezeOnCollision>());
      lk::SceneObject& hitter = s.CreateObject("Hitter");
      hitter.SetTag(hitterTag);
      // The blow lands off centre, from a body ten times as heavy as the crate, so a free crate is
      // pushed or tipped and not just pressed onto the floor.
      hitter.transform.SetPosition({0.3f, 3.0f, 0});
      hitter.AddComponent<lk::BoxCollider>();
      hitter.AddComponent<lk::RigidBody>().SetMass(50);
    });
    crate = lk::test::Deref(lk::test::Deref(runtime.ActiveScene(), "the scene").FindRoot("Props"), "Props").Find("Crate");
    prop = lk::test::Deref(crate, "Crate").GetComponent<UnfreezeOnCollision>();
    body = lk::test::Deref(crate, "Crate").GetComponent<lk::RigidBody>();
  }
  // Borrowed from the scene, which owns the crate and its components.
  lk::SceneObject* crate = nullptr;
  UnfreezeOnCollision* prop = nullptr;
  lk::RigidBody* body = nullptr;
};

TEST(DormantPropTest, OnlyThePlayersColliderKnocksAPropLoose) {
  struct Case {
    const char* tag;
    bool loose;
  };
  const Case cases[] = {{"AICar", false}, {"Player_collider", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // A new world for each tag: the prop starts dormant again and the tag is all that differs
    // between the two drops.
    PropWorld w(c.tag);
    EXPECT_FALSE(lk::test::Require<lk::MeshRenderer>(*w.crate).Enabled());  // hidden before the ride
    UnfreezeManager::Instance->ShowAllPhysicalObjects();
    EXPECT_TRUE(lk::test::Require<lk::MeshRenderer>(*w.crate).Enabled());
    const Vector3 start = w.crate->transform.Position();
    // Long enough for the hitter to fall onto the crate. The player's case shows that it does
    // land, so a crate that stays put in the other case was hit and held, not missed.
    w.Step(100);
    EXPECT_EQ(w.prop->HasTriggered(), c.loose);
    EXPECT_EQ(w.body->UseGravity(), c.loose);
    EXPECT_EQ(w.body->Constraints(), c.loose ? lk::kConstraintsNone : static_cast<std::uint32_t>(lk::kFreezeAll));
    // A frozen crate may drift by less than a millimetre in the solver; a loose one has to move by
    // more than 5 cm.
    const float moved = Vector3::Distance(w.crate->transform.Position(), start);
    if (c.loose)
      EXPECT_GT(moved, 0.05f);
    else
      EXPECT_LT(moved, 1e-3f);
  }
}

TEST(DormantPropTest, VisibilityTakesADormantPropInAndOutOfThePhysics) {
  PropWorld w("Untagged");
  lk::Collider& col = lk::test::Require<lk::Collider>(*w.crate);
  // A dormant prop costs the solver the least, one iteration of each kind.
  EXPECT_EQ(w.body->SolverIterations(), 1);
  EXPECT_EQ(w.body->SolverVelocityIterations(), 1);
  // The event is sent by hand, so no camera has to turn away. Collider, body and collision
  // detection switch together, and the event of coming into view has to undo all three.
  w.runtime.DispatchVisibility(*w.crate, false);
  EXPECT_FALSE(col.Enabled());
  EXPECT_TRUE(w.body->IsKinematic());
  EXPECT_FALSE(w.body->DetectCollisions());
  w.runtime.DispatchVisibility(*w.crate, true);
  EXPECT_TRUE(col.Enabled());
  EXPECT_FALSE(w.body->IsKinematic());
  EXPECT_TRUE(w.body->DetectCollisions());
}

TEST(DormantPropTest, SwitchingALoosePropOffAndOnPutsItBackDormant) {
  PropWorld w("Player_collider");
  const Vector3 start = w.crate->transform.Position();
  // ShowAllPhysicalObjects was not called, so the crate is still hidden when it is hit: hiding a
  // prop does not keep it from being knocked loose.
  w.Step(100);
  ASSERT_TRUE(w.prop->HasTriggered());
  // A loose prop only toggles its interpolation with visibility.
  w.runtime.DispatchVisibility(*w.crate, false);
  EXPECT_EQ(w.body->Interpolation(), lk::RigidbodyInterpolation::None);
  // Unlike a dormant prop, a loose one keeps its collider out of view; without it the crate would
  // drop through the floor.
  EXPECT_TRUE(lk::test::Require<lk::Collider>(*w.crate).Enabled());
  w.runtime.DispatchVisibility(*w.crate, true);
  EXPECT_EQ(w.body->Interpolation(), lk::RigidbodyInterpolation::Interpolate);

  w.crate->SetActive(false);
  w.crate->SetActive(true);
  EXPECT_FALSE(w.prop->HasTriggered());
  EXPECT_EQ(w.body->Constraints(), static_cast<std::uint32_t>(lk::kFreezeAll));
  // One physics step before looking: had only the transform gone back and not the body, the step
  // would carry the crate away again.
  w.Step();
  EXPECT_LT(Vector3::Distance(w.crate->transform.Position(), start), 1e-3f);
  // A dormant prop switched off and on stays as it is.
  w.crate->SetActive(false);
  w.crate->SetActive(true);
  EXPECT_FALSE(w.prop->HasTriggered());
}

TEST(DormantPropTest, ManagerCollectsActivePropsAndHidesThemAll) {
  PropWorld w("Untagged");
  UnfreezeManager& m = *UnfreezeManager::Instance;
  // Drops the entry made by the fixture, so that the one counted below comes from PopulateList.
  m.UnfreezeRigidbodies.clear();
  m.PopulateList();
  ASSERT_EQ(m.UnfreezeRigidbodies.size(), 1u);
  // The renderer starts out disabled. Without showing it first, the check below would pass even if
  // hiding did nothing.
  m.ShowAllPhysicalObjects();
  m.HideAllPhysicalObjects();
  EXPECT_FALSE(lk::test::Require<lk::MeshRenderer>(*w.crate).Enabled());
}

}  // namespace
