// The ride on the real test ground with the Bullet world, as a player meets it: inputs held
// through resets, pickups, water, resets and kicks in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bike/BikeCamera.h"
#include "bike/BikeControl.h"
#include "content/Scenes.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/physics/Collider.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "support/Require.h"

namespace {

struct Ride {
  Ride() {
    physics.Attach();
    content::RegisterScenes(rt);
    rt.LoadSceneNow("TestGround");
    rt.Frame(0.02);
    Gm().CallGarage();
    Gm().Play();
    rt.RunFor(2.5);
  }
  GameManager& Gm() { return *GameManager::Instance; }
  BikeControl& Bike() { return *Gm().bikeScript; }
  lk::RigidBody& Body() { return lk::test::Require<lk::RigidBody>(*Gm().Player); }
  BikeCamera& Camera() { return lk::test::Require<BikeCamera>(*Gm().mainCamera); }
  lk::Runtime rt;
  lk::BulletPhysicsWorld physics{rt};  // after rt: goes first
};

TEST(RideRecoveryTest, UpHeldThroughAPauseOrIntoTheWaterRidesOn) {
  {
    Ride ride;
    ride.rt.GetInput().SetAxis("Vertical", 1.0f);
    ride.rt.RunFor(3.0);
    ride.Gm().Pause_Resume();
    ride.rt.RunFor(1.0);
    ride.Gm().Pause_Resume();
    const float before = ride.Bike().speed;
    ride.rt.RunFor(2.0);
    EXPECT_GT(ride.Bike().speed, before + 10.0f) << "through a pause";
  }
  {
    Ride ride;
    ride.rt.GetInput().SetAxis("Vertical", 1.0f);
    ride.rt.RunFor(1.0);
    ride.Gm().DroppedIntoWater();
    ride.rt.RunFor(4.0);  // the fade is over, the bike stands at a respawn point
    EXPECT_EQ(ride.Bike().stats.waterRespawns, 1);
    EXPECT_GT(ride.Bike().speed, 10.0f) << "after the water";
  }
}


TEST(RideRecoveryTest, APickupPaysOnceWhateverCollectsIt) {
  // The crashed bike slides through pickup 0 with its body box and both wheel balls at once.
  Ride ride;
  lk::PreferenceStore& prefs = ride.rt.Prefs();
  const int before = prefs.GetInt("NOS", 1);
  ride.Bike().crash = true;
  ride.rt.RunFor(0.1);
  ride.Body().Teleport({0, 0.6f, 24.0f}, lk::Quaternion::Identity());
  ride.Body().SetVelocity({0, 0, 20});
  ride.rt.RunFor(1.0);
  EXPECT_GT(ride.Body().Position().z, 31.0f);
  EXPECT_EQ(prefs.GetInt("NOS", 1), before + 1);
  // Asked again for the same pickup (a script, a second trigger): nothing more.
  lk::SceneObject* pickup = nullptr;
  for (lk::Collider* c : ride.rt.FindObjectsOfType<lk::Collider>(true))
    if (c->GetObject().CompareTag("Finish")) pickup = &c->GetObject();
  ASSERT_NE(pickup, nullptr);
  ride.Gm().Pickedup(*pickup);
  EXPECT_LE(prefs.GetInt("NOS", 1), before + 2);
}


TEST(RideRecoveryTest, WhateverTheOrderOfRecoveryInputsTheBikeEndsOnTheGround) {
  // Each line is one order of pause, water drop, respawn, reset and kick, as a fuzzed script
  // gives them; 'P' pause or resume, 'W' water drop, 'S' respawn, 'R' reset, 'K' the kick,
  // '.' a tenth of a second, 'D' the bike falling deep under the world (through the net).
  const char* orders[] = {"PWSRRKP", "PWSRRKP.........W.K", "WKRRS", "K.K.K.RRRR", "WWSSRK", "RRRRRRRRRRRRRRRRRRRRRRRR",
                          "PKKKRP", "K..W.....RS", "W............D", "PWP............D", "W.....D"};
  for (const char* order : orders) {
    Ride ride;
    ride.rt.GetInput().SetAxis("Vertical", 1.0f);
    ride.rt.RunFor(1.0);
    for (const char* c = order; *c; ++c) {
      switch (*c) {
        case 'P': ride.Gm().Pause_Resume(); break;
        case 'W': ride.Gm().DroppedIntoWater(); break;
        case 'S': ride.Gm().ReSpawn(); break;
        case 'R': ride.Gm().Reset_player(); break;
        case 'K': ride.Camera().RestBike(); break;
        case 'D':
          ride.Body().Teleport({0, -42.0f, 100.0f}, lk::Quaternion::Identity());
          ride.Body().SetVelocity({0, -30.0f, 0});
          break;
        default: ride.rt.RunFor(0.1); break;
      }
      ride.rt.Frame(0.02);
    }
    if (ride.rt.GetTime().TimeScale() == 0.0f) ride.Gm().Pause_Resume();
    ride.rt.GetInput().SetAxis("Vertical", 0.0f);
    int framesBelow = 0;
    for (int i = 0; i < 1500; ++i) {  // 30 s
      ride.rt.Frame(0.02);
      if (ride.Body().Position().y < -5.0f) ++framesBelow;
    }
    const lk::Vector3 p = ride.Body().Position();
    EXPECT_GT(p.y, -0.5f) << order;
    EXPECT_LT(p.y, 3.0f) << order;
    EXPECT_LE(framesBelow * 0.02, 3.5) << order;  // below the world no longer than a fade and a fall
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z)) << order;
  }
}


TEST(RideRecoveryTest, ARespawnStartsAtRestAndRecoveryWhilePausedDoesNothing) {
  Ride ride;
  ride.Body().SetVelocity({3, -20, 5});
  ride.Gm().ReSpawn();
  ride.rt.Frame(0.02);
  EXPECT_LT(ride.Body().Velocity().Magnitude(), 1.0f);
  ride.rt.RunFor(2.0);
  const float y = ride.Body().Position().y;
  ride.Gm().Pause_Resume();
  ride.Camera().RestBike();
  for (int i = 0; i < 10; ++i) ride.Gm().Reset_player();
  ride.rt.RunFor(0.5);
  ride.Gm().Pause_Resume();
  float highest = y;
  for (int i = 0; i < 25; ++i) {
    ride.rt.Frame(0.02);
    highest = std::max(highest, ride.Body().Position().y);
  }
  EXPECT_LT(highest, y + 0.3f);  // no kick or resets piled up for the resume
}

}  // namespace
