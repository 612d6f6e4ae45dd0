// The fuel tank of a ride in the real game scene: the one-second timer, the low-fuel warning,
// the out-of-fuel window and its refuelling bar, the extra tank of a fuel video, and pickups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/Collider.h"
#include "support/SessionWorld.h"
#include "support/Require.h"

namespace session_test {
namespace {

// Fuel lost per one-second tick, as a share of a full tank. 119 ticks take 0.9996 and leave a
// sliver, while 120 would take 1.008, so the fill has to stop at zero on the last tick. The
// percentages expected below all follow from this number.
constexpr float kDrop = 0.0084f;

// Children are addressed by position, so reordering those of the fuel window changes what these
// checks look at.
bool ChildShown(const lk::Ref<lk::SceneObject>& parent, int i) { return parent->Child(i).ActiveSelf(); }

TEST(FuelTimerTest, MainTankDrainsAndWarnsAtTheHundredAndSecondTick) {
  SessionWorld w;
  w.StartRide();
  GameManager& gm = w.Gm();
  ASSERT_FLOAT_EQ(gm.fill_Image->FillAmount(), 1.0f);
  // Tick n falls at ride time 3 + n seconds, so 3.98 is just before the first tick and the count
  // is still untouched.
  w.RunToRideTime(3.98);
  EXPECT_EQ(gm.count, 120);
  w.RunToTick(1);
  EXPECT_EQ(gm.count, 119);
  EXPECT_NEAR(gm.fill_Image->FillAmount(), 1.0f - kDrop, 1e-6f);
  EXPECT_EQ(gm.percentageText->text, "99%");
  w.RunToTick(4);
  EXPECT_EQ(gm.percentageText->text, "97%");  // 96.64 rounds up

  // The warning starts between two neighbouring ticks: 101 ticks leave 0.1516 of the tank and 102
  // leave 0.1432, which is shown as 14%. Checking both sides pins the switch to one tick.
  w.RunToTick(101);
  EXPECT_FALSE(gm.fuelImage->ActiveSelf());
  EXPECT_EQ(gm.percentageText->color, lk::Color::White());
  w.RunToTick(102);
  EXPECT_TRUE(gm.fuelImage->ActiveSelf());
  EXPECT_EQ(gm.percentageText->color, lk::Color::Red());
  EXPECT_EQ(gm.percentageText->text, "14%");

  w.RunToTick(120);
  EXPECT_EQ(gm.count, 0);
  EXPECT_FLOAT_EQ(gm.fill_Image->FillAmount(), 0.0f);
  EXPECT_EQ(gm.percentageText->text, "0%");
  // Reaching zero does not end the ride by itself; the HUD stays until the next tick.
  EXPECT_TRUE(IsShown(gm.GamePlay));
}

TEST(FuelTimerTest, EmptyTankOpensTheWindowWhichRefuelsAndRidesOn) {
  SessionWorld w;
  w.StartRide();
  GameManager& gm = w.Gm();
  w.RunToTick(120);
  // Both inputs are set before the tank is found empty, so the zero checks below prove that they
  // were cleared and not merely never pressed.
  w.Bike().accelFwd = 1.0f;
  w.Bike().shift = true;

  w.RunToTick(121);  // the tank is found empty
  EXPECT_FALSE(IsShown(gm.GamePlay));
  EXPECT_FALSE(IsShown(gm.Fuel_Panel));
  EXPECT_FALSE(w.Bike().activeControl);
  EXPECT_EQ(w.Bike().accelFwd, 0.0f);
  EXPECT_FALSE(w.Bike().shift);
  EXPECT_FALSE(w.ChaseCamera().Enabled());
  EXPECT_FALSE(gm.IsInvoking("Timer_Start"));
  // Counted after the ride has stopped but before the window opens two seconds later, so the
  // increase of one belongs to the window alone.
  const int ads = w.Ads().interstitialRequests;
  const int banners = w.CrossPromo().mainBannerResets;

  w.RunToRideTime(3 + 121 + 1.98);
  EXPECT_FALSE(IsShown(gm.Fuel_Panel));
  w.RunToRideTime(3 + 121 + 2);
  ASSERT_TRUE(IsShown(gm.Fuel_Panel));
  EXPECT_TRUE(gm.Fill_fuel_start);
  EXPECT_FALSE(ChildShown(gm.Fuel_Panel, 2));
  EXPECT_FALSE(ChildShown(gm.Fuel_Panel, 3));
  EXPECT_FALSE(gm.fuelImage->ActiveSelf());
  EXPECT_EQ(gm.percentageText->color, lk::Color::White());
  EXPECT_EQ(w.Ads().interstitialRequests, ads + 1);
  EXPECT_EQ(w.CrossPromo().mainBannerResets, banners + 1);

  // The back key leaves the window alone.
  w.Back();
  EXPECT_FALSE(IsShown(gm.Quit_panel));
  EXPECT_FLOAT_EQ(w.rt.GetTime().TimeScale(), 1.0f);

  const auto mark = w.ShotMark();
  // The bar fills evenly over five seconds: 4.9 of them give 0.98, shown as 98%. Children 2 and 3
  // of the window stay hidden until it is full.
  w.RunToRideTime(3 + 121 + 2 + 4.9);
  EXPECT_TRUE(gm.Fill_fuel_start);
  EXPECT_FALSE(ChildShown(gm.Fuel_Panel, 2));
  EXPECT_NEAR(gm.fill_img_on_panel->FillAmount(), gm.fill_Image->FillAmount(), 1e-6f);
  EXPECT_EQ(gm.percentagetextBar->text, "98%");
  w.RunToRideTime(3 + 121 + 2 + 5.04);
  EXPECT_FALSE(gm.Fill_fuel_start);
  EXPECT_FLOAT_EQ(gm.fill_Image->FillAmount(), 1.0f);
  EXPECT_FLOAT_EQ(gm.fill_img_on_panel->FillAmount(), 1.0f);
  EXPECT_EQ(gm.percentagetextBar->text, "100%");
  EXPECT_TRUE(ChildShown(gm.Fuel_Panel, 2));
  EXPECT_TRUE(ChildShown(gm.Fuel_Panel, 3));
  // Comparing the whole list also proves that the refill makes exactly one click, at its end, and
  // none while the bar moves.
  EXPECT_EQ(w.ClickVolumesSince(mark), std::vector<float>{0.7f});

  gm.OnClickFuelFill();
  EXPECT_TRUE(IsShown(gm.GamePlay));
  EXPECT_FALSE(IsShown(gm.Fuel_Panel));
  EXPECT_EQ(gm.count, 120);
  EXPECT_TRUE(w.Bike().activeControl);
  EXPECT_TRUE(w.ChaseCamera().Enabled());
  w.StepFor(1.0);
  EXPECT_EQ(gm.count, 119);
  EXPECT_EQ(gm.percentageText->text, "99%");
  w.StepFor(1.0);
  // Riding on must start the timer once. A second one running alongside would take two from the
  // count each second.
  EXPECT_EQ(gm.count, 118);  // one timer, not two
}

TEST(FuelRewardTest, ExtraTankDrainsFirstThenTheMainTankFromFull) {
  SessionWorld w;
  w.StartRide();
  GameManager& gm = w.Gm();
  // 71 ticks leave 0.4036 of the main tank. The 40% label is then a marker that shows whether
  // anything rewrites it later.
  w.RunToTick(71);
  ASSERT_EQ(gm.percentageText->text, "40%");
  const int loads = w.Ads().rewardedLoadRequests;

  // The reward is called directly, without showing a video. It fills both tanks and restarts the
  // count at 120, which now measures the extra tank.
  gm.RewardedFuel();
  EXPECT_TRUE(gm.ExtraFueling);
  EXPECT_FLOAT_EQ(gm.extraFuelFillImg->FillAmount(), 1.0f);
  EXPECT_FLOAT_EQ(gm.fill_Image->FillAmount(), 1.0f);
  EXPECT_EQ(gm.count, 120);
  EXPECT_FALSE(gm.VideoIconFor2xFuel->ActiveSelf());
  EXPECT_EQ(w.Store().GetInt("TotalWatchedVideos", 0), 1);
  EXPECT_EQ(w.Ads().rewardedLoadRequests, loads + 1);

  // One extra tank at a time: a second request does nothing and writes nothing.
  const auto stored = w.Store().All();
  const int shows = w.Ads().rewardedShowRequests;
  gm.WatchVideoAdForFreeFuel();
  EXPECT_EQ(w.Store().All(), stored);
  EXPECT_EQ(w.Ads().rewardedShowRequests, shows);

  w.RunToTick(71 + 60);
  EXPECT_NEAR(gm.extraFuelFillImg->FillAmount(), 1.0f - 60 * kDrop, 1e-5f);
  w.RunToTick(71 + 120);
  EXPECT_TRUE(gm.ExtraFueling);
  EXPECT_EQ(gm.count, 0);
  EXPECT_FLOAT_EQ(gm.extraFuelFillImg->FillAmount(), 0.0f);
  EXPECT_FLOAT_EQ(gm.fill_Image->FillAmount(), 1.0f);
  EXPECT_EQ(gm.percentageText->text, "40%");  // untouched while the extra tank drains
  // As with the main tank, the count reaches zero on one tick and the next finds it empty. That
  // tick only ends the extra tank and resets the count, so the main tank loses its first share on
  // tick 122.
  w.RunToTick(71 + 121);
  EXPECT_FALSE(gm.ExtraFueling);
  EXPECT_TRUE(gm.VideoIconFor2xFuel->ActiveSelf());
  EXPECT_EQ(gm.count, 120);
  w.RunToTick(71 + 122);
  EXPECT_EQ(gm.count, 119);
  EXPECT_EQ(gm.percentageText->text, "99%");
  EXPECT_TRUE(IsShown(gm.GamePlay));
}

TEST(FuelRewardTest, RewardDuringTheLowFuelWarningLeavesTheWarning) {
  SessionWorld w;
  w.StartRide();
  GameManager& gm = w.Gm();
  w.RunToTick(105);
  ASSERT_TRUE(gm.fuelImage->ActiveSelf());
  // Kept as read at tick 105, because the label must stay frozen while the extra tank drains, even
  // though the main tank is full again.
  const std::string shown = gm.percentageText->text;
  gm.RewardedFuel();
  w.RunToTick(110);
  EXPECT_TRUE(gm.fuelImage->ActiveSelf());
  EXPECT_EQ(gm.percentageText->color, lk::Color::Red());
  EXPECT_EQ(gm.percentageText->text, shown);
  EXPECT_FLOAT_EQ(gm.fill_Image->FillAmount(), 1.0f);
}

TEST(PickupTest, EachPickupCountsOnceAndThePopupHidesAfterTheFirstsDelay) {
  SessionWorld w({{"NOS", 10}});
  w.StartRide();
  GameManager& gm = w.Gm();
  lk::SceneObject& pickups = *w.rt.ActiveScene()->FindRoot("Pickups");
  lk::SceneObject& first = pickups.Child(0);
  lk::SceneObject& second = pickups.Child(1);
  const auto mark = w.ShotMark();

  gm.Pickedup(first);
  EXPECT_EQ(w.Store().GetInt("NOS", 0), 11);
  // Disabling the pickup's own collider keeps it from being hit twice. The third pickup, checked
  // further down, must keep its collider.
  EXPECT_FALSE(lk::test::Require<lk::BoxCollider>(first).Enabled());
  EXPECT_FALSE(first.Child(0).ActiveSelf());
  EXPECT_TRUE(first.Child(1).ActiveSelf());
  EXPECT_TRUE(IsShown(gm.NosAdded));
  w.StepFor(0.5);
  gm.Pickedup(second);
  EXPECT_EQ(w.Store().GetInt("NOS", 0), 12);
  EXPECT_EQ(gm.Cash_text->text, "12");
  EXPECT_EQ(gm.Cash_textFoMainMenu->text, "12");
  EXPECT_FALSE(lk::test::Require<lk::BoxCollider>(second).Enabled());
  EXPECT_TRUE(lk::test::Require<lk::BoxCollider>(pickups.Child(2)).Enabled());

  // This reaches 0.88 s after the first pickup, and one more 0.02 s frame makes 0.9. Had the
  // second pickup, at 0.5 s, restarted the delay, the popup would stay until 1.4 s.
  w.StepFor(0.38);
  EXPECT_TRUE(IsShown(gm.NosAdded));
  w.Step();  // 0.9 s after the first pickup
  EXPECT_FALSE(IsShown(gm.NosAdded));

  const auto shots = w.ShotsSince(mark);
  ASSERT_EQ(shots.size(), 2u);
  for (const auto& s : shots) {
    EXPECT_EQ(s.clip, "pickup");
    EXPECT_FLOAT_EQ(s.volume, 0.75f);
  }
}

}  // namespace
}  // namespace session_test
