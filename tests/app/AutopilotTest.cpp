// The autopilot on the game scene stepped headless: what it does with the controls when
// something else lets go of them.
#include "app/Autopilot.h"

#include <gtest/gtest.h>

#include "ads/AdsPersonlize.h"
#include "bike/BikeControl.h"
#include "session/GameManager.h"
#include "support/TestWorld.h"

namespace {

struct PilotWorld {
  lk::test::TestWorld world{lk::test::WorldOptions().Physics().GameScene("Garage").WarmFrames(1)};
  lk::app::Autopilot pilot{world.rt, 3};
  void RunFor(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds / lk::test::kFrame); ++i) {
      pilot.BeforeFrame();
      world.Step();
    }
  }
  BikeControl* Bike() const { return GameManager::Instance ? GameManager::Instance->bikeScript.Get() : nullptr; }
};

// A pause, an advert over the ride or a respawn lets go of every control (reset_all_inputs); the
// pilot takes them up again on the next frame, as a player's thumb would, instead of riding on
// with its throttle let go.
TEST(Autopilot, TakesTheControlsUpAgainWhenSomethingLetsGoOfThem) {
  PilotWorld w;
  BikeControl* bike = nullptr;
  // Setting off: full throttle for a good while, whatever the pilot sees.
  for (int k = 0; k < 3000 && !(bike && bike->accelFwd == 1.0f && bike->speed > 5.0f && bike->speed < 20.0f); ++k) {
    w.RunFor(lk::test::kFrame);
    bike = w.Bike();
  }
  ASSERT_TRUE(bike && bike->accelFwd == 1.0f) << "the pilot started a ride and sets off";
  GameManager::Instance->reset_all_inputs();
  ASSERT_EQ(bike->accelFwd, 0.0f);
  w.RunFor(lk::test::kFrame);
  EXPECT_EQ(bike->accelFwd, 1.0f) << "throttle taken up again";
  const float speed = bike->speed;
  w.RunFor(1.0);
  EXPECT_GT(bike->speed, speed + 5.0f) << "and the bike rides on";
}

}  // namespace
