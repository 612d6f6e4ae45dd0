// The garage of the real game scene: opening it, browsing the ten bikes and unlocking them by
// points or by watched videos.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SessionWorld.h"

namespace session_test {
namespace {

/// Indices of the bikes the garage shows as selectable, visiting all ten with Next.
std::vector<int> UnlockedBikes(SessionWorld& w) {
  // Ten steps of Next wrap round to the bike the walk began at, so the garage is left as found.
  // The result is in visiting order, so it matches an ascending list only when the walk starts at
  // bike 0.
  std::vector<int> out;
  for (int i = 0; i < content::kGarageBikes; ++i) {
    // At each stop exactly one of the select and lock buttons may show, and the video button must
    // go with the lock. A failure here is reported under the calling case's trace.
    EXPECT_NE(w.Gm().SelecBtn->ActiveSelf(), w.Gm().LockBtn->ActiveSelf());
    EXPECT_EQ(w.Gm().LockBtn->ActiveSelf(), w.Gm().VideoAdBtn->ActiveSelf());
    if (w.Gm().SelecBtn->ActiveSelf()) out.push_back(w.Gm().currentBikeNoInGarage);
    w.Gm().Next();
  }
  return out;
}

// Both ends are included: Range(0, 1) gives bikes 0 and 1.
std::vector<int> Range(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

TEST(GarageTest, OpeningShowsTheShowroomAndItsControls) {
  SessionWorld w;
  // Both counters are read before the garage opens, so the test measures what CallGarage adds and
  // not what start-up had already requested.
  const int ads = w.Ads().interstitialRequests;
  const int banners = w.CrossPromo().mainBannerResets;
  w.Gm().CallGarage();
  EXPECT_EQ(w.ShownScreens(), (std::set<std::string>{"MainMenuPanel", "Garage"}));
  EXPECT_TRUE(w.Gm().PlayerInGarage);
  EXPECT_TRUE(w.Gm().PlayerInGarageAnimator[0]->GetBool("Select"));
  EXPECT_EQ(w.Ads().interstitialRequests, ads + 1);
  EXPECT_EQ(w.CrossPromo().mainBannerResets, banners + 1);
  // Backs only swaps the menus.
  w.Gm().Backs();
  EXPECT_EQ(w.ShownScreens(), (std::set<std::string>{"newMainMenu", "Garage"}));
  EXPECT_TRUE(w.Gm().PlayerInGarage);
}

// Bike n needs 30 * n points or 10 * n videos, and the two are not added together. With 150 points
// and 20 videos, points reach bike 5 and videos only bike 2, so bikes 0 to 5 are open.
TEST(GarageUnlockTest, EitherCounterUnlocksBikesInOrder) {
  struct Case {
    const char* name;
    SessionWorld::Prefs prefs;
    std::vector<int> unlocked;
    int storedUnlock;  // kAbsent: the key was never written
  };
  // Lies outside every value the cases store. As the default for GetInt it also makes a missing
  // key fail any case that expects a stored number.
  constexpr int kAbsent = -1000;
  const std::vector<Case> cases = {
      {"empty store", {}, {0}, kAbsent},
      {"29 points", {{"NOS", 29}}, {0}, kAbsent},
      {"30 points", {{"NOS", 30}}, Range(0, 1), 1},
      {"269 points", {{"NOS", 269}}, Range(0, 8), 8},
      {"1 point and 10 videos", {{"NOS", 1}, {"TotalWatchedVideos", 10}}, Range(0, 1), 1},
      {"95 videos", {{"TotalWatchedVideos", 95}}, Range(0, 9), 9},
      {"the higher counter wins", {{"NOS", 150}, {"TotalWatchedVideos", 20}}, Range(0, 5), 5},
      {"a damaged negative Unlock still leaves bike 0", {{"Unlock", -4}}, {0}, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionWorld w(c.prefs);
    w.Gm().CallGarage();
    EXPECT_EQ(UnlockedBikes(w), c.unlocked);
    // Bike 0 needs no entry, so a player who has unlocked nothing more must leave the key
    // unwritten. The -4 case shows that a bad stored value is tolerated but not rewritten.
    if (c.storedUnlock == kAbsent)
      EXPECT_FALSE(w.Store().HasKey("Unlock"));
    else
      EXPECT_EQ(w.Store().GetInt("Unlock", kAbsent), c.storedUnlock);
  }
}

// Points and videos are shown separately: 269 points leave bike 9 locked by a single point, yet
// its video reading stays at 0/90 with an empty bar.
TEST(GarageUnlockTest, LockedBikeShowsWhatItTakes) {
  struct Case {
    int bike;
    SessionWorld::Prefs prefs;
    const char* price;
    const char* videos;
    const char* watched;
    float bar;
  };
  const Case cases[] = {
      {1, {}, "Collect 30 Nos to unlock this bike or buy", "You can unlock this bike by watching 10 videos", "0/10", 0.0f},
      {9, {{"NOS", 269}}, "Collect 270 Nos to unlock this bike or buy", "You can unlock this bike by watching 90 videos",
       "0/90", 0.0f},
      {4, {{"TotalWatchedVideos", 25}}, "Collect 120 Nos to unlock this bike or buy",
       "You can unlock this bike by watching 40 videos", "25/40", 0.625f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("bike " + std::to_string(c.bike));
    SessionWorld w(c.prefs);
    w.OpenGarageAt(c.bike);
    GameManager& gm = w.Gm();
    EXPECT_FALSE(gm.SelecBtn->ActiveSelf());
    EXPECT_TRUE(gm.LockBtn->ActiveSelf());
    EXPECT_TRUE(gm.VideoAdBtn->ActiveSelf());
    EXPECT_EQ(gm.Pricetext->text, c.price);
    EXPECT_EQ(gm.PriceVideosText->text, c.videos);
    EXPECT_EQ(gm.TotalVidesWatched->text, c.watched);
    // For bike 4 this is 0.25, and 25 videos * 0.25 / 10 gives the expected bar of 0.625, the same
    // as 25/40. The cases must not include bike 0, which would divide by zero here.
    EXPECT_FLOAT_EQ(gm.ValueForVideoFillBar, 1.0f / static_cast<float>(c.bike));
    EXPECT_NEAR(gm.VideosFillImg->FillAmount(), c.bar, 1e-6f);
  }
}

// Follows a point from the ride to the garage: the pickup raises the stored total from 269 to 270,
// which is 9 * 30, and the last bike is open when the garage is next visited.
TEST(GarageUnlockTest, OneMorePointUnlocksTheLastBike) {
  SessionWorld w({{"NOS", 269}});
  w.StartRide();
  lk::SceneObject& pickup = w.rt.ActiveScene()->FindRoot("Pickups")->Child(0);
  w.Gm().Pickedup(pickup);
  EXPECT_EQ(w.Store().GetInt("NOS", 0), 270);
  w.Gm().BackToMainMenu();
  w.Step(2);
  w.OpenGarageAt(9);
  EXPECT_TRUE(w.Gm().SelecBtn->ActiveSelf());
  // The default of -1 can't pass for an unlocked bike, so a key that was never written fails the
  // check.
  EXPECT_EQ(w.Store().GetInt("Unlock", -1), 9);
}

TEST(GarageUnlockTest, VideoRewardsCountAndUnlockTheBikeOnShowWithoutTouchingItsTexts) {
  SessionWorld w({{"TotalWatchedVideos", 25}});
  w.OpenGarageAt(4);
  GameManager& gm = w.Gm();
  const int loads = w.Ads().rewardedLoadRequests;
  // 25 + 14 = 39 videos, one short of the 40 that bike 4 needs. The next reward must unlock it at
  // once, without leaving the bike and coming back.
  for (int i = 0; i < 14; ++i) gm.RewardForCar();
  EXPECT_EQ(gm.TotalVidesWatched->text, "39/40");
  EXPECT_FALSE(gm.SelecBtn->ActiveSelf());
  gm.RewardForCar();
  EXPECT_EQ(w.Store().GetInt("TotalWatchedVideos", 0), 40);
  EXPECT_EQ(w.Store().GetInt("Unlock", 0), 4);
  EXPECT_TRUE(gm.SelecBtn->ActiveSelf());
  EXPECT_FALSE(gm.LockBtn->ActiveSelf());
  EXPECT_FALSE(gm.VideoAdBtn->ActiveSelf());
  // The unlocked bike leaves the lock texts and bar as the last locked view set them.
  EXPECT_EQ(gm.TotalVidesWatched->text, "39/40");
  EXPECT_EQ(gm.PriceVideosText->text, "You can unlock this bike by watching 40 videos");
  EXPECT_NEAR(gm.VideosFillImg->FillAmount(), 0.975f, 1e-5f);
  // Each of the 15 rewards asks for one new video to be loaded, including the one that unlocks the
  // bike.
  EXPECT_EQ(w.Ads().rewardedLoadRequests, loads + 15);

  // A reward while an unlocked bike is on show still counts.
  w.Gm().Previous();
  w.Gm().Previous();
  w.Gm().Previous();
  w.Gm().Previous();
  // Four steps back from bike 4 reach bike 0, which is open in any store. The test stops if it is
  // not there, as the next reward would then prove something else.
  ASSERT_EQ(gm.currentBikeNoInGarage, 0);
  gm.RewardForCar();
  EXPECT_EQ(w.Store().GetInt("TotalWatchedVideos", 0), 41);
  EXPECT_EQ(w.Ads().rewardedLoadRequests, loads + 16);
}

// With an empty store only bike 0 is selectable, so crossing between 9 and 0 flips the select
// button as well. The old bike's animator must drop its flag each time, or two bikes would stand
// selected.
TEST(GarageTest, NextAndPreviousWrapAroundAndMoveTheSelection) {
  SessionWorld w;
  GameManager& gm = w.Gm();
  w.OpenGarageAt(9);
  // Taken after the garage has opened at bike 9, so only the clicks of the one Next and the one
  // Previous below are counted.
  const auto mark = w.ShotMark();
  gm.Next();
  EXPECT_EQ(gm.currentBikeNoInGarage, 0);
  EXPECT_FALSE(gm.PlayerInGarageAnimator[9]->GetBool("Select"));
  EXPECT_TRUE(gm.PlayerInGarageAnimator[0]->GetBool("Select"));
  EXPECT_TRUE(gm.SelecBtn->ActiveSelf());
  gm.Previous();
  EXPECT_EQ(gm.currentBikeNoInGarage, 9);
  EXPECT_FALSE(gm.PlayerInGarageAnimator[0]->GetBool("Select"));
  EXPECT_TRUE(gm.PlayerInGarageAnimator[9]->GetBool("Select"));
  EXPECT_FALSE(gm.SelecBtn->ActiveSelf());
  EXPECT_EQ(w.ClickVolumesSince(mark), (std::vector<float>{0.75f, 0.75f}));
}

TEST(GarageTest, RewardIntentsAreWrittenAsAPairBeforeTheVideo) {
  struct Case {
    const char* op;
    int fuel, car;
  };
  // The two keys must be opposites after each call. RewardCoins records the same intent as the
  // free car video, so its reward is marked for the car and not for fuel.
  for (const Case& c : {Case{"WatchVideoAdForFreeFuel", 1, 0}, Case{"WatchVideoAdForFreeCar", 0, 1}, Case{"RewardCoins", 0, 1}}) {
    SCOPED_TRACE(c.op);
    // Start from the opposite intent so both keys must be written.
    SessionWorld w({{"AdForFuel", 1 - c.fuel}, {"AdForCar", 1 - c.car}});
    const int shows = w.Ads().rewardedShowRequests;
    // The operation is called by its name, so the strings in the case list must match the names
    // the controller answers to.
    w.Gm().Call(c.op);
    EXPECT_EQ(w.Store().GetInt("AdForFuel", -1), c.fuel);
    EXPECT_EQ(w.Store().GetInt("AdForCar", -1), c.car);
    EXPECT_EQ(w.Ads().rewardedShowRequests, shows + 1);
  }
}

}  // namespace
}  // namespace session_test
