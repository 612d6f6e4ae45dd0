#include "engine/scene/Transform.h"

#include <gtest/gtest.h>

#include "engine/scene/SceneObject.h"
#include "support/TestWorld.h"

namespace lk {
namespace {

struct CountingWatch final : TransformWatch {
  int moves = 0;
  int ends = 0;
  void Moved() override { Watched() ? ++moves : ++ends; }
};

// A watch hears every change of the world version: its own moves, a parent's, a re-parenting,
// once per clean-to-changed step (a stale pose moved again changes nothing more), and the end
// of the transform; several watches follow one transform and each can leave on its own.
TEST(TransformWatch, HearsEveryChangeOfTheWorldVersion) {
  test::TestWorld world;
  SceneObject& parent = world.ActiveScene().CreateObject("parent");
  SceneObject& child = world.ActiveScene().CreateObject("child");
  child.transform.SetParent(&parent.transform);
  (void)child.transform.Position();
  CountingWatch a, b;
  a.Watch(child.transform);
  b.Watch(child.transform);
  a.Watch(child.transform);  // a second call changes nothing

  std::uint32_t version = child.transform.WorldVersion();
  auto heard = [&](int moves) {
    EXPECT_EQ(child.transform.WorldVersion() - version, 1u);
    version = child.transform.WorldVersion();
    EXPECT_EQ(a.moves, moves);
    EXPECT_EQ(b.moves, moves);
  };
  child.transform.SetLocalPosition({1, 0, 0});
  child.transform.SetLocalPosition({2, 0, 0});  // still stale: no new version, nothing heard
  heard(1);
  (void)child.transform.Position();
  parent.transform.SetPosition({0, 5, 0});
  heard(2);
  (void)child.transform.Position();
  child.transform.SetParent(nullptr);
  heard(3);

  b.Unwatch();
  (void)child.transform.Position();
  child.transform.SetLocalScale({2, 2, 2});
  EXPECT_EQ(a.moves, 4);
  EXPECT_EQ(b.moves, 3);

  {
    CountingWatch gone;
    gone.Watch(child.transform);
  }  // leaves the transform's list as it goes
  b.Watch(child.transform);
  world.runtime.Destroy(child);
  world.Step();
  EXPECT_EQ(a.ends, 1);
  EXPECT_EQ(b.ends, 1);
  EXPECT_EQ(a.Watched(), nullptr);
}

}  // namespace
}  // namespace lk
