// Scene loads: deferred to the end of the frame, objects kept across loads survive with no new
// hooks, the rest go with theirs, level time restarts, and bad requests are survived.
#include <gtest/gtest.h>

#include "support/TestWorld.h"
#include "support/Require.h"

namespace lk::test {
namespace {

class Counted : public Recorder {
 public:
  using Recorder::Recorder;
  // It also carries over between tests in one process, so a test that reads it sets it to 0 first.
  static inline int starts = 0;  // class-wide: scene loads must not reset it

 protected:
  void Start() override {
    Recorder::Start();
    ++starts;
  }
};

/// Creates an object from its OnDestroy (debris, a replacement, a farewell effect).
class Spawner : public Recorder {
 public:
  using Recorder::Recorder;

 protected:
  // Runs while its scene is being unloaded, so the new object lands in a scene on its way out.
  // Destroying it at once adds a request that has to be coped with during the same unload.
  void OnDestroy() override {
    Recorder::OnDestroy();
    SceneObject& debris = GetRuntime().CreateObject("debris");
    debris.AddComponent<Recorder>(events_, "debris");
    GetRuntime().Destroy(debris);
  }
};

class SceneLoadTest : public ::testing::Test {
 protected:
  SceneLoadTest()
      : world(
            [this](Scene& s) {
              SceneObject& keeper = s.CreateObject("keeper");
              keeper.AddComponent<Counted>(&ev, "keeper");
              s.CreateObject("keeperChild", &keeper);
              // Moves the object to the persistent scene, where the tests look it up. Its child
              // goes with it without a call of its own.
              s.GetRuntime().KeepAcrossLoads(keeper);
              s.CreateObject("plain").AddComponent<Counted>(&ev, "plain");
            },
            "A") {
    // Registering only stores the builder; b is made when the scene is loaded.
    world.runtime.RegisterScene("B", [this](Scene& s) { s.CreateObject("b").AddComponent<Counted>(&ev, "b"); });
    world.runtime.RegisterScene("C",
                                [this](Scene& s) { s.CreateObject("spawner").AddComponent<Spawner>(&ev, "spawner"); });
  }
  // Must stay above world: members are constructed in this order, and building scene A already
  // records into ev. It also outlives the world for the teardown hooks.
  Events ev;
  TestWorld world;
};

TEST_F(SceneLoadTest, KeptObjectsSurviveAndTheRestGoWithTheirHooks) {
  Counted::starts = 0;
  world.StepFor(1.0);
  EXPECT_EQ(Counted::starts, 2);
  EXPECT_NEAR(world.runtime.GetTime().LevelTime(), 1.0, 1e-9);
  Ref<SceneObject> keeper = *world.runtime.PersistentScene().FindRoot("keeper");
  Ref<SceneObject> plain = *world.ActiveScene().FindRoot("plain");

  ev.clear();
  world.runtime.LoadScene("B");
  EXPECT_EQ(world.runtime.ActiveSceneName(), "A") << "the load waits for the end of the frame";
  // The old scene gets its complete frame before it goes. The new one is created and enabled at
  // the end of the same step, but its Start waits for the next frame.
  world.Step();
  EXPECT_EQ(Only(ev, "plain."), (Events{"plain.FixedUpdate", "plain.Update", "plain.OnIK", "plain.LateUpdate",
                                        "plain.OnDisable", "plain.OnDestroy"}));
  EXPECT_EQ(Only(ev, "b."), (Events{"b.OnCreate", "b.OnEnable"}));
  EXPECT_EQ(Only(ev, "keeper."), (Events{"keeper.FixedUpdate", "keeper.Update", "keeper.OnIK", "keeper.LateUpdate"}))
      << "no disable, destroy or create for a kept object";
  EXPECT_EQ(world.runtime.ActiveSceneName(), "B");
  EXPECT_FALSE(plain);
  ASSERT_TRUE(keeper);
  EXPECT_NE(keeper->Find("keeperChild"), nullptr);
  EXPECT_EQ(world.runtime.GetTime().LevelTime(), 0.0);
  // One second plus the 0.02 frame in which the load happened. Level time was set back to 0 after
  // that frame was counted.
  EXPECT_NEAR(world.runtime.GetTime().GameTime(), 1.02, 1e-9) << "game time runs on";

  ev.clear();
  world.Step();
  EXPECT_NEAR(world.runtime.GetTime().LevelTime(), kFrame, 1e-9);
  // Two starts in scene A plus one for b. A kept object that started again would make it four.
  EXPECT_EQ(Counted::starts, 3) << "only the new scene's behaviour starts";
  EXPECT_EQ(Only(ev, "keeper.Update"), Events{"keeper.Update"});
  EXPECT_EQ(world.runtime.FindObjectsOfType<Counted>().size(), 2u) << "the kept one and the new scene's";
}

TEST_F(SceneLoadTest, UnknownSceneIsLoggedAndTheCurrentOneStays) {
  world.runtime.LoadScene("Nowhere");
  EXPECT_FALSE(world.runtime.LoadSceneNow("Nowhere"));
  world.Step();
  // One line from the deferred request and one from the immediate load; the frame in between adds
  // no third.
  EXPECT_EQ(world.GetLog().Count("LoadScene: no scene named \"Nowhere\""), 2u);
  EXPECT_EQ(world.GetLog().Lines().back().level, LogLevel::Error);
  EXPECT_EQ(world.runtime.ActiveSceneName(), "A");
  EXPECT_NE(world.ActiveScene().FindRoot("plain"), nullptr);
}

TEST_F(SceneLoadTest, ObjectsMadeByUnloadHooksDoNotOutliveTheScene) {
  // Replaces scene A at once, without waiting for a frame; keeper stays.
  world.runtime.LoadSceneNow("C");
  world.Step();
  ev.clear();
  world.runtime.LoadScene("B");
  world.Step(3);
  EXPECT_EQ(Only(ev, "spawner.OnD"), (Events{"spawner.OnDisable", "spawner.OnDestroy"}));
  EXPECT_EQ(Only(ev, "debris."), Events{}) << "made in a scene that is going away: never starts";
  // Debris that survived the unload would make this three.
  EXPECT_EQ(world.runtime.FindObjectsOfType<Recorder>(true).size(), 2u);  // keeper and b
}

TEST_F(SceneLoadTest, PendingDestroysOfAnUnloadedSceneAreDropped) {
  SceneObject& plain = *world.ActiveScene().FindRoot("plain");
  // Two requests are pending when the scene goes: plain dies with scene A, while keeper's
  // component is in the persistent scene. The first must be dropped, or the end of the frame would
  // reach an object already gone; the second must still be carried out.
  world.runtime.Destroy(plain);
  world.runtime.Destroy(lk::test::Require<Counted>(*world.runtime.PersistentScene().FindRoot("keeper")));
  world.runtime.LoadSceneNow("B");
  // Cleared after the load, so the hooks plain got while unloading are not counted and any later
  // event of its would show.
  ev.clear();
  world.Step(2);
  EXPECT_EQ(Only(ev, "keeper.OnD"), (Events{"keeper.OnDisable", "keeper.OnDestroy"}));
  EXPECT_EQ(Only(ev, "plain."), Events{});
  EXPECT_EQ(Only(ev, "b.Update").size(), 2u);
}

}  // namespace
}  // namespace lk::test
