// The fuel tank, its refuelling window and the rewarded extra tank; pickups and points.
#include "ads/AdmobManager.h"
#include "bike/BikeCamera.h"
#include "bike/BikeControl.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "session/GameManagerWidgets.h"
#include "session/SessionRules.h"

using session::FillOf;
using session::Get;
using session::Percent;
using session::SetChildShown;
using session::SetFill;
using session::SetText;

// The first tick comes one second after this call. The ride start delays the call itself by 3 s,
// so fuel begins to drop about 4 s after that.
void GameManager::StartTimer() { InvokeRepeating("Timer_Start", 1.0, 1.0); }

// Runs once a second during a ride. FuelTick picks the outcome from the counter and the extra tank
// flag, and this method turns it into gauge and screen changes. Only the plain drain case goes on
// to the code below the switch.
void GameManager::Timer_Start() {
  switch (session::FuelTick(count, ExtraFueling)) {
    case session::FuelTickResult::extraTankEmptied:
      // Sets an exact zero, since repeated subtraction of a fraction can leave a sliver of the bar
      // showing.
      SetFill(extraFuelFillImg, 0.0f);
      SetShown(VideoIconFor2xFuel, true);
      return;
    case session::FuelTickResult::extraDrain:
      // Returning here leaves the main gauge untouched, so the extra tank is used up first.
      SetFill(extraFuelFillImg, FillOf(extraFuelFillImg) - session::kGaugeDropPerTick);
      return;
    case session::FuelTickResult::tankEmpty:
      SetBikeCameraEnabled(false);
      // Stops the ticks while the tank is refilled; OnClickFuelFill starts them again.
      CancelInvoke("Timer_Start");
      if (BikeControl* bike = RideBike()) bike->activeControl = false;
      // Clears a throttle, brake or steering value still held at this moment, so it does not carry
      // over to when control returns.
      reset_all_inputs();
      SetShown(GamePlay, false);
      GetRuntime().Prefs().FlushInBackground();  // the ride's points so far
      Invoke("FuelEndWindow", 2.0);
      return;
    case session::FuelTickResult::drain:
      break;
  }
  SetFill(fill_Image, FillOf(fill_Image) - session::kGaugeDropPerTick);
  SetText(percentageText, Percent(FillOf(fill_Image)));
  // Repeats on each tick at or below the limit, which does no harm because it sets the same
  // values. FuelEndWindow takes the warning and the red colour away.
  if (FillOf(fill_Image) <= session::kLowFuel) {
    SetShown(fuelImage, true);
    if (percentageText) percentageText->color = lk::Color::Red();
  }
}

// Opens the refuelling window two seconds after the tank runs dry. Children 2 and 3 of the panel
// stay hidden until fillfuel shows them, so the order of the panel's children in the scene
// matters. Setting Fill_fuel_start makes Update advance the bar from zero.
void GameManager::FuelEndWindow() {
  SetShown(Fuel_Panel, true);
  SetChildShown(Fuel_Panel, 2, false);
  SetChildShown(Fuel_Panel, 3, false);
  Fill_fuel_start = true;
  SetFill(fill_Image, 0.0f);
  SetFill(fill_img_on_panel, 0.0f);
  SetShown(fuelImage, false);
  if (percentageText) percentageText->color = lk::Color::White();
  ShowInterstitial();
  ResetCrossPromoBanners();
}

void GameManager::AdvanceRefuelling() {
  // Each frame adds its share of kRefuelSeconds, so halfway through that time the gauge stands
  // near 0.5. The finish test below compares with exactly 1, so it depends on the fill being
  // capped there.
  SetFill(fill_Image, FillOf(fill_Image) + GetRuntime().GetTime().DeltaTime() / session::kRefuelSeconds);
  SetFill(fill_img_on_panel, FillOf(fill_Image));
  SetText(percentagetextBar, Percent(FillOf(fill_Image)));
  // Without a gauge the bar could never fill; treat it as full so the window still completes.
  if (!fill_Image || FillOf(fill_Image) == 1.0f) fillfuel();
}

void GameManager::fillfuel() {
  PlayClick(0.7f);
  SetChildShown(Fuel_Panel, 3, true);
  SetChildShown(Fuel_Panel, 2, true);
  // Without this Update would come back here every frame and replay the click. The window stays
  // open until OnClickFuelFill closes it.
  Fill_fuel_start = false;
}

// Undoes what the empty tank did: camera, HUD, fuel counter, timer and bike control all come back.
// The counter is set here because refuelling moves only the gauge.
void GameManager::OnClickFuelFill() {
  PlayClick(0.7f);
  SetBikeCameraEnabled(true);
  SetShown(GamePlay, true);
  SetShown(Fuel_Panel, false);
  count = session::kFullTank;
  // One fuel timer at a time, even if the button is pressed again before the window closes.
  CancelInvoke("Timer_Start");
  InvokeRepeating("Timer_Start", 1.0, 1.0);
  if (BikeControl* bike = RideBike()) bike->activeControl = true;
}

// Takes the same path as the fill button and requests no advert itself.
void GameManager::FuelAD() { OnClickFuelFill(); }

void GameManager::WatchVideoAdForFreeFuel() {
  if (ExtraFueling) return;
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  // The two keys record what the coming video pays for, so exactly one of them is set, before the
  // video is shown. WatchVideoAdForFreeCar writes the opposite pair.
  prefs.SetInt(progress::kAdForFuel.name, 1);
  prefs.SetInt(progress::kAdForCar.name, 0);
  if (AdmobManager::instance) AdmobManager::instance->ShowRewardBasedVideo();
}

// Fills the extra tank and the main one. The counter and the gauge are separate values and must be
// set together, or the bar would no longer match the fuel left. The video also adds to the total
// that unlocks bikes.
void GameManager::RewardedFuel() {
  SetFill(extraFuelFillImg, 1.0f);
  ExtraFueling = true;
  SetFill(fill_Image, 1.0f);
  count = session::kFullTank;
  SetShown(VideoIconFor2xFuel, false);
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  prefs.SetInt(progress::kTotalWatchedVideos.name, session::SaturatingAdd(Get(prefs, progress::kTotalWatchedVideos), 1));
  prefs.FlushInBackground();  // a paid reward is saved now, without waiting for it
  if (AdmobManager::instance) AdmobManager::instance->RequestRewardedVideo();
}

void GameManager::Pickedup(lk::SceneObject& pickup) {
  auto* box = pickup.GetComponent<lk::BoxCollider>();
  if (box && !box->Enabled()) return;  // collected already: pays once
  if (source) source->PlayOneShot(pickUpSound, 0.75f);
  // The disabled box is the mark that the test at the top looks for, so a second contact with the
  // same pickup earns nothing.
  if (box) box->SetEnabled(false);
  if (pickup.transform.ChildCount() > 0) pickup.Child(0).SetActive(false);
  if (pickup.transform.ChildCount() > 1) pickup.Child(1).SetActive(true);
  update_cash(1);
  SetShown(NosAdded, true);
  Invoke("NosAddedOf", 0.9);
}

// An amount of 0 only refreshes the labels, as GarageBehave does. The total is read back from the
// store, so with 12 points saved a pickup shows 13 in a normal ride and still 12 in a demo ride.
void GameManager::update_cash(int amount) {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  if (!demoRide) prefs.SetInt(progress::kNOS.name, session::SaturatingAdd(Get(prefs, progress::kNOS), amount));
  const std::string total = std::to_string(Get(prefs, progress::kNOS));
  SetText(Cash_text, total);
  SetText(Cash_textFoMainMenu, total);
}

void GameManager::NosAddedOf() { SetShown(NosAdded, false); }

void GameManager::GetBoxSound() { PlayClick(0.7f); }
