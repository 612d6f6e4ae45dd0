// A bike that leaves the ground falls into the net under the world and comes back at a respawn
// point, instead of falling for ever.
#include <gtest/gtest.h>

#include "bike/BikeControl.h"
#include "content/Scenes.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "support/TestWorld.h"
#include "support/Require.h"

namespace {

// The real "Simple" scene with the Bullet world, a ride started and its loading screen gone.
struct Ride : lk::test::TestWorld {
  Ride() : TestWorld(lk::test::WorldOptions().Physics().GameScene("Simple").WarmFrames(1)) {
    Gm().CallGarage();
    Gm().Play();
    rt.RunFor(2.5);
  }
  GameManager& Gm() { return *GameManager::Instance; }
};

TEST(OffTheWorldTest, AFallOffTheEdgeEndsAtARespawnPoint) {
  Ride ride;
  lk::Runtime& rt = ride.rt;
  GameManager& gm = ride.Gm();
  ASSERT_TRUE(gm.Player);
  BikeControl& bike = *gm.bikeScript;

  gm.Player->transform.SetPosition({600.0f, 5.0f, 100.0f});  // far beside the city
  rt.RunFor(8.0);
  EXPECT_EQ(bike.stats.waterRespawns, 1);
  const lk::Vector3 at = gm.Player->transform.Position();
  float nearest = 1e9f;
  for (const auto& p : gm.Respawn_Objects) nearest = std::min(nearest, lk::Vector3::Distance(at, p->transform.Position()));
  EXPECT_LT(nearest, 5.0f) << at.x << " " << at.y << " " << at.z;

  // And again: the net catches every fall, not just the first.
  rt.RunFor(2.0);
  gm.Player->transform.SetPosition({-600.0f, 5.0f, 300.0f});
  rt.RunFor(8.0);
  EXPECT_EQ(bike.stats.waterRespawns, 2);
  EXPECT_GT(gm.Player->transform.Position().y, -5.0f);
}

// Coming down faster than the wheels' rays reach in one step (a respawn keeps the fall's speed:
// about 14 m/s after the net) the bike still lands on the street instead of passing through it
// between two probes.
TEST(OffTheWorldTest, AFastFallLandsOnTheStreet) {
  for (float down : {14.0f, 20.0f}) {
    Ride ride;
    GameManager& gm = ride.Gm();
    ASSERT_TRUE(gm.Player);
    gm.Player->transform.SetPosition({0.0f, 2.1f, 0.0f});
    lk::test::Require<lk::RigidBody>(*gm.Player).SetVelocity({0.0f, -down, 0.0f});
    ride.rt.RunFor(3.0);
    EXPECT_GT(gm.Player->transform.Position().y, -0.5f) << down << " m/s";
    EXPECT_EQ(gm.bikeScript->stats.waterRespawns, 0) << down << " m/s";
  }
}

}  // namespace
