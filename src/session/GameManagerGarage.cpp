// The garage: choosing a bike, the unlock level and the lock screen, reward videos for a bike.
#include <algorithm>
#include <string>

#include "ads/AdmobManager.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "session/GameManagerWidgets.h"
#include "session/SessionRules.h"

using session::Get;
using session::SetFill;
using session::SetText;

// Swaps the garage view and the ride view as one: the garage and its menu are on exactly when the
// main camera and the ride HUD are off. The ride start calls it with false. The flag set last lets
// Update glide the garage camera.
void GameManager::GarageBehave(bool enter) {
  update_cash(0);
  SetShown(Garage, enter);
  SetShown(mainCamera, !enter);
  SetShown(GamePlay, !enter);
  SetShown(MainMenuPanel, enter);
  PlayerInGarage = enter;
}

// Ignores an index without an animator, so the garage may have more camera spots than animated
// bikes.
static void SetSelect(std::vector<lk::Ref<lk::Animator>>& animators, int i, bool value) {
  if (i >= 0 && i < static_cast<int>(animators.size()) && animators[static_cast<std::size_t>(i)])
    animators[static_cast<std::size_t>(i)]->SetBool("Select", value);
}

void GameManager::Next() {
  PlayClick(0.75f);
  SetSelect(PlayerInGarageAnimator, currentBikeNoInGarage, false);
  int spots = static_cast<int>(TransformForCam.size());
  // The number of camera spots sets the range, not the number of bike templates. With 3 spots the
  // index runs 0, 1, 2 and back to 0; with none it stays at 0.
  currentBikeNoInGarage = currentBikeNoInGarage >= spots - 1 ? 0 : currentBikeNoInGarage + 1;
  SetSelect(PlayerInGarageAnimator, currentBikeNoInGarage, true);
  LockStatus();
}

void GameManager::Previous() {
  PlayClick(0.75f);
  SetSelect(PlayerInGarageAnimator, currentBikeNoInGarage, false);
  int spots = static_cast<int>(TransformForCam.size());
  // With 3 spots, going back from 0 gives 2. With none, spots - 1 is -1, and the max keeps the
  // index at 0.
  currentBikeNoInGarage = currentBikeNoInGarage <= 0 ? std::max(spots - 1, 0) : currentBikeNoInGarage - 1;
  SetSelect(PlayerInGarageAnimator, currentBikeNoInGarage, true);
  LockStatus();
}

// The ride start calls this too, so the bike on show when Play is pressed is the one ridden, even
// if the select button was not used.
void GameManager::SelectBike() { playerNo = currentBikeNoInGarage; }

void GameManager::LockStatus() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  const int level = session::UnlockLevel(Get(prefs, progress::kNOS), Get(prefs, progress::kTotalWatchedVideos));
  // A computed level of 0 leaves the stored one alone. A positive level is written each time, but
  // the store is flushed only on a rise: going from 2 to 3 flushes, and 3 again does not.
  if (level > 0) {
    const bool unlocked = level > Get(prefs, progress::kUnlock);
    prefs.SetInt(progress::kUnlock.name, level);
    // A bike just unlocked is saved now, on the store's own thread.
    if (unlocked) prefs.FlushInBackground();
  }
  LockCheck();
}

// Shows either the select button or the lock with its prices. The stored level is the highest open
// index, so level 2 opens bikes 0, 1 and 2.
void GameManager::LockCheck() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  const int i = currentBikeNoInGarage;
  // Bike 0 is always unlocked, whatever a damaged store says (and 1 / 0 below is never reached).
  if (Get(prefs, progress::kUnlock) >= i || i <= 0) {
    SetShown(SelecBtn, true);
    SetShown(LockBtn, false);
    SetShown(VideoAdBtn, false);
    return;
  }
  SetShown(SelecBtn, false);
  SetText(Pricetext, "Collect " + std::to_string(30 * i) + " Nos to unlock this bike or buy");
  SetShown(LockBtn, true);
  SetShown(VideoAdBtn, true);
  // The 0 in the text multiplies the index by ten: bike 2 reads 20 videos, and the counter below
  // reads 5/20 after five of them.
  SetText(PriceVideosText, "You can unlock this bike by watching " + std::to_string(i) + "0 videos");
  const std::int32_t watched = Get(prefs, progress::kTotalWatchedVideos);
  SetText(TotalVidesWatched, std::to_string(watched) + "/" + std::to_string(i) + "0");
  ValueForVideoFillBar = 1.0f / static_cast<float>(i);
  // Works out to watched / (10 * i). For bike 2 with 5 videos watched, 0.5 * 5 * 0.1 gives 0.25,
  // which agrees with the 5/20 shown.
  SetFill(VideosFillImg, ValueForVideoFillBar * static_cast<float>(watched) * 0.1f);
}

void GameManager::WatchVideoAdForFreeCar() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  // Marks the coming video as one for a bike and clears the fuel mark, which an earlier fuel
  // request may have left set.
  prefs.SetInt(progress::kAdForCar.name, 1);
  prefs.SetInt(progress::kAdForFuel.name, 0);
  if (AdmobManager::instance) AdmobManager::instance->ShowRewardBasedVideo();
}

// Pays nothing itself: it plays the click and asks for the video.
void GameManager::RewardCoins() {
  PlayClick(1.0f);
  WatchVideoAdForFreeCar();
}

void GameManager::RewardForCar() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  prefs.SetInt(progress::kTotalWatchedVideos.name, session::SaturatingAdd(Get(prefs, progress::kTotalWatchedVideos), 1));
  prefs.FlushInBackground();  // a paid reward is saved now, without waiting for it
  // Has to follow the write above, because LockStatus reads the video total from the store; run
  // earlier, it would judge the unlock one video behind.
  LockStatus();
  if (AdmobManager::instance) AdmobManager::instance->RequestRewardedVideo();
}

// Clears the garage and the ride warning together, so the caller need not know which one is up.
void GameManager::WarningOff() {
  SetShown(WarningGarage, false);
  SetShown(WaringGameplay, false);
}
