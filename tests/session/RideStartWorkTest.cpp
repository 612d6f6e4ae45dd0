// What the ride start leaves to the scene load: a change of the collision settings makes the
// engine world regroup every collider, so the Play frame must not cause one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/Scenes.h"
#include "engine/scene/Layers.h"
#include "engine/physics/PhysicsWorld.h"
#include "session/GameManager.h"
#include "support/Require.h"
#include "support/TestWorld.h"

namespace session_test {
namespace {

// Holds nothing; counts the settings changes an engine world would pay for.
class CountingWorld final : public lk::PhysicsWorld {
 public:
  int settingsChanges = 0;
  bool Raycast(lk::Vector3, lk::Vector3, lk::RaycastHit&, float, lk::LayerMask, lk::QueryTriggers) override { return false; }
  bool SphereCast(lk::Vector3, float, lk::Vector3, lk::RaycastHit&, float, lk::LayerMask, lk::QueryTriggers) override {
    return false;
  }
  int OverlapSphere(lk::Vector3, float, std::vector<lk::Collider*>& out, lk::LayerMask, lk::QueryTriggers) override {
    out.clear();
    return 0;
  }

 protected:
  void SettingsChanged() override { ++settingsChanges; }
};

TEST(PhysicsSettingsTest, OnlyARealChangeOfTheCollisionMatrixCounts) {
  CountingWorld w;
  struct Case {
    int a, b;
    bool ignore;
    int changesAfter;
  };
  const Case cases[] = {
      {3, 4, true, 1},    // a change
      {4, 3, true, 1},    // the same pair, asked the other way round
      {3, 4, true, 1},    // asked again
      {3, 4, false, 2},   // back on
      {3, 3, false, 2},   // on already
      {40, 3, true, 2},   // out of range: ignored
  };
  for (const Case& c : cases) {
    w.IgnoreLayerCollision(c.a, c.b, c.ignore);
    EXPECT_EQ(w.settingsChanges, c.changesAfter) << c.a << "," << c.b << " ignore " << c.ignore;
  }
  EXPECT_FALSE(w.GetIgnoreLayerCollision(3, 4));
}

TEST(RideStartWorkTest, TheSceneSetsTheRiderApartAndThePlayFrameChangesNoSetting) {
  for (const std::string scene : {content::kTestGroundScene, content::kFirstScene}) {
    SCOPED_TRACE(scene);
    CountingWorld physics;  // outlives the world, which tears the scene down through it
    lk::test::TestWorld world(lk::test::WorldOptions().GameScene(scene).LoadLater());
    world.rt.SetPhysics(&physics);
    world.Load({});
    EXPECT_TRUE(physics.GetIgnoreLayerCollision(lk::layer::kRider, lk::layer::kPlayer))
        << "the rider never touches its own bike";
    const int atLoad = physics.settingsChanges;
    world.Step();
    GameManager& gm = lk::test::Deref(GameManager::Instance, "the game manager");
    gm.CallGarage();
    gm.Play();
    world.StepFor(2.5);
    EXPECT_TRUE(gm.Player) << "the ride started";
    EXPECT_TRUE(gm.PS) << "the siren of the ride's bike was found";
    EXPECT_EQ(physics.settingsChanges, atLoad) << "the ride start changed a collision setting";
    world.rt.SetPhysics(nullptr);
  }
}

}  // namespace
}  // namespace session_test
