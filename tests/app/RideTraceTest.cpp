// The ride monitor's geometric camera test and its trace lines.
#include "app/RideTrace.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/physics/Collider.h"
#include "engine/physics/RigidBody.h"
#include "support/TestWorld.h"

namespace {

using lk::Vector3;

// A building (scaled, turned), a crate on a body, a water trigger and a hidden wall.
void Solids(lk::Scene& s) {
  // The box is 10 m high and centred at y 5, so its roof is at y 10; the roof cases below depend
  // on that.
  lk::SceneObject& house = s.CreateObject("House");
  house.transform.SetPosition({10, 5, 0});
  house.transform.SetRotation(lk::Quaternion::Euler(0, 45, 0));
  house.transform.SetLocalScale({2, 1, 1});
  house.AddComponent<lk::BoxCollider>().size = {4, 10, 4};  // 8 x 10 x 4 m once scaled
  // The crate, the water and the wall each break one condition for a static solid. The test probes
  // the middle of each, so one counted by mistake shows up both in the box count and in its own
  // case.
  lk::SceneObject& crate = s.CreateObject("Crate");
  crate.transform.SetPosition({-10, 0.5f, 0});
  crate.AddComponent<lk::BoxCollider>();
  crate.AddComponent<lk::RigidBody>();
  lk::SceneObject& water = s.CreateObject("Water");
  water.transform.SetPosition({0, -5, 30});
  water.AddComponent<lk::BoxCollider>().size = {20, 10, 20};
  water.GetComponent<lk::BoxCollider>()->isTrigger = true;
  lk::SceneObject& wall = s.CreateObject("Hidden wall");
  wall.transform.SetPosition({0, 0, -30});
  wall.AddComponent<lk::BoxCollider>().size = {20, 10, 2};
  wall.SetActive(false);
}

TEST(StaticSolids, OnlySolidStaticBoxesCountAsInside) {
  lk::test::TestWorld world(lk::test::WorldOptions().Physics().Build(Solids));
  world.Step();
  lk::app::StaticSolids solids;
  solids.Gather(world.rt);
  EXPECT_EQ(solids.BoxCount(), 1u) << "the house alone";
  // d is about 2.475, so (10 + d, -d) lies 3.5 m from the centre along the long axis, within its
  // half length of 4 m. The mirrored point (10 + d, d) is 3.5 m along the short axis, where the
  // half width is only 2 m. Leaving out either the scale or the turn would make the first of these
  // points fail.
  const float d = 3.5f * 0.70710678f;  // 3.5 m along the house's long (scaled, turned) axis
  struct Case {
    const char* name;
    Vector3 p;
    bool inside;
  };
  // The point at 9.98 is within the box by 0.02 m, yet has to count as outside: a point touching a
  // surface is not inside it.
  const Case cases[] = {
      {"the house's middle", {10, 5, 0}, true},
      {"along its scaled, turned long side", {10 + d, 5, -d}, true},
      {"as far along its short side", {10 + d, 5, d}, false},
      {"just over its roof", {10, 10.2f, 0}, false},
      {"on its wall (not deeper than the margin)", {10, 9.98f, 0}, false},
      {"in the crate on a body", {-10, 0.5f, 0}, false},
      {"in the water trigger", {0, -5, 30}, false},
      {"in the hidden wall", {0, 0, -30}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(solids.Inside(c.p), c.inside) << c.name;
}

TEST(RideTrace, ALineHoldsEveryFieldByItsName) {
  lk::app::TraceSample s;
  s.t = 12.5;
  s.hasBike = true;
  s.bikePos = {1, 2, 3};
  s.bikeSpeed = 80.5f;
  s.bikeTop = 150;
  s.gear = 4;
  s.hasCamera = true;
  s.cameraPos = {0.1f, 2.8f, -5};
  s.cameraInside = true;
  // The values are given by position, so their order must follow the struct's fields. The checks
  // below read them back by name, which would reveal a swapped pair.
  s.cars.push_back({7, {4, 0.2f, -6}, 11.5f, false, -0.25f, true, 1, 321.5f});
  const nlohmann::json j = nlohmann::json::parse(lk::app::TraceLine(s));
  EXPECT_DOUBLE_EQ(j["t"].get<double>(), 12.5);
  EXPECT_EQ(j["bike"]["pos"], nlohmann::json({1.0, 2.0, 3.0}));
  EXPECT_DOUBLE_EQ(j["bike"]["speed"].get<double>(), 80.5);
  EXPECT_DOUBLE_EQ(j["bike"]["top"].get<double>(), 150.0);
  EXPECT_EQ(j["bike"]["grounded"], false);
  EXPECT_EQ(j["bike"]["gear"], 4);
  // 2.8 has no exact float form, and widening it to double would print 2.799999952316284. The text
  // is compared here for that reason, while numbers such as 80.5 and 321.5 are exact and can be
  // compared as doubles.
  EXPECT_EQ(j["camera"]["pos"][1].dump(), "2.8") << "floats in their shortest form";
  EXPECT_EQ(j["camera"]["inside"], true);
  const nlohmann::json& c = j["cars"][0];
  EXPECT_EQ(c["id"], 7);
  EXPECT_DOUBLE_EQ(c["speed"].get<double>(), 11.5);
  EXPECT_EQ(c["onLane"], false);
  // Health below zero is written as it is, not clamped to 0.
  EXPECT_DOUBLE_EQ(c["health"].get<double>(), -0.25);
  EXPECT_EQ(c["burning"], true);
  EXPECT_EQ(c["band"], 1);
  EXPECT_DOUBLE_EQ(c["travelled"].get<double>(), 321.5);

  // Before a ride: no bike, no camera; a value that is not finite is null, never bad JSON.
  lk::app::TraceSample menu;
  menu.cars.push_back({0, {0, std::numeric_limits<float>::infinity(), 0}, std::nanf(""), true, 1, false, 3, 0});
  const nlohmann::json m = nlohmann::json::parse(lk::app::TraceLine(menu));
  // A missing bike makes the whole entry null, but a missing camera keeps its object, with a null
  // position and inside false.
  EXPECT_TRUE(m["bike"].is_null());
  EXPECT_TRUE(m["camera"]["pos"].is_null());
  EXPECT_EQ(m["camera"]["inside"], false);
  // Only the infinite component turns null; the position is still an array.
  EXPECT_TRUE(m["cars"][0]["pos"][1].is_null());
  EXPECT_TRUE(m["cars"][0]["speed"].is_null());
}

}  // namespace
