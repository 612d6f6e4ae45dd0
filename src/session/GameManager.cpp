#include "session/GameManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "ads/AdmobManager.h"
#include "bike/BikeCamera.h"
#include "bike/BikeControl.h"
#include "crosspromo/IAS_Manager.h"
#include "platform/Collider.h"
#include "platform/RigidBody.h"
#include "platform/Runtime.h"
#include "session/HudRule.h"
#include "session/ProgressKeys.h"
#include "session/UnfreezeManager.h"
#include "siren/policeSirens.h"
#include "traffic/TrafficLaneManager.h"

lk::Ref<GameManager> GameManager::Instance;

namespace {

constexpr int kFullTank = 120;
constexpr float kGaugeDropPerTick = 0.0084f;
constexpr float kLowFuel = 0.15f;
constexpr float kRefuelSeconds = 5.0f;
constexpr int kTrafficTarget = 30;

std::int32_t Get(lk::PreferenceStore& p, const progress::Key& k) { return p.GetInt(k.name, k.defaultValue); }

// Counters only grow; saturate instead of overflowing a stored value near the int32 limit.
std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
  std::int64_t s = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::string Percent(float gauge) { return std::to_string(static_cast<long>(std::lround(gauge * 100.0f))) + "%"; }

void SetText(const lk::Ref<lk::Text>& t, std::string s) {
  if (t) t->text = std::move(s);
}
void SetFill(const lk::Ref<lk::Image>& i, float v) {
  if (i) i->SetFillAmount(v);
}
float FillOf(const lk::Ref<lk::Image>& i) { return i ? i->FillAmount() : 0.0f; }

void SetChildShown(const lk::Ref<lk::SceneObject>& parent, int index, bool shown) {
  if (parent && index < parent->transform.ChildCount()) parent->Child(index).SetActive(shown);
}

}  // namespace

const lk::OperationTable& GameManager::Table() {
  using B = lk::OperationTable::Builder<GameManager>;
  static const lk::OperationTable table = B()
                                              .Add("CallGarage", &GameManager::CallGarage)
                                              .Add("Backs", &GameManager::Backs)
                                              .Add("Play", &GameManager::Play)
                                              .Add("Pause_Resume", &GameManager::Pause_Resume)
                                              .Add("Quit", &GameManager::Quit)
                                              .Add("Quit_Yes", &GameManager::Quit_Yes)
                                              .Add("Restart", &GameManager::Restart)
                                              .Add("BackToMainMenu", &GameManager::BackToMainMenu)
                                              .Add("SoundSetting", &GameManager::SoundSetting)
                                              .Add("SoundStatus", &GameManager::SoundStatus)
                                              .Add("VideoAdStatus", &GameManager::VideoAdStatus)
                                              .Add("OfSelected", &GameManager::OfSelected)
                                              .Add("SireOnOff", &GameManager::SireOnOff)
                                              .Add("Rate_us", &GameManager::Rate_us)
                                              .Add("MoreGames", &GameManager::MoreGames)
                                              .Add("GarageBehave", &GameManager::GarageBehave)
                                              .Add("Next", &GameManager::Next)
                                              .Add("Previous", &GameManager::Previous)
                                              .Add("SelectBike", &GameManager::SelectBike)
                                              .Add("LockStatus", &GameManager::LockStatus)
                                              .Add("LockCheck", &GameManager::LockCheck)
                                              .Add("WatchVideoAdForFreeCar", &GameManager::WatchVideoAdForFreeCar)
                                              .Add("RewardCoins", &GameManager::RewardCoins)
                                              .Add("RewardForCar", &GameManager::RewardForCar)
                                              .Add("WarningOff", &GameManager::WarningOff)
                                              .Add("StartTimer", &GameManager::StartTimer)
                                              .Add("Timer_Start", &GameManager::Timer_Start)
                                              .Add("FuelEndWindow", &GameManager::FuelEndWindow)
                                              .Add("fillfuel", &GameManager::fillfuel)
                                              .Add("OnClickFuelFill", &GameManager::OnClickFuelFill)
                                              .Add("FuelAD", &GameManager::FuelAD)
                                              .Add("WatchVideoAdForFreeFuel", &GameManager::WatchVideoAdForFreeFuel)
                                              .Add("RewardedFuel", &GameManager::RewardedFuel)
                                              .Add("update_cash", &GameManager::update_cash)
                                              .Add("NosAddedOf", &GameManager::NosAddedOf)
                                              .Add("GetBoxSound", &GameManager::GetBoxSound)
                                              .Add("Accelration", &GameManager::Accelration)
                                              .Add("Brake", &GameManager::Brake)
                                              .Add("Steering", &GameManager::Steering)
                                              .Add("HandBrake", &GameManager::HandBrake)
                                              .Add("Nitro", &GameManager::Nitro)
                                              .Add("reset_all_inputs", &GameManager::reset_all_inputs)
                                              .Add("ControlType", &GameManager::ControlType)
                                              .Add("ChangeCamera", &GameManager::ChangeCamera)
                                              .Add("Reset_player", &GameManager::Reset_player)
                                              .Add("DroppedIntoWater", &GameManager::DroppedIntoWater)
                                              .Add("ReSpawn", &GameManager::ReSpawn)
                                              .Build();
  return table;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void GameManager::OnCreate() {
  Instance = this;
  // The time scale survives scene loads, and a load can come from the pause screen.
  GetRuntime().SetTimeScale(1.0f);
  GetRuntime().App().SetScreenAwake(true);
}

void GameManager::Start() {
  SetShown(SirenOffPng, true);
  SetShown(SirenONPng, false);
  SetShown(newMainMenu, true);
  SetShown(PausePanel, false);
  SetShown(Quit_panel, false);
  source = GetComponent<lk::AudioSource>();
  currentBikeNoInGarage = playerNo;
  SoundStatus();
  LockStatus();
}

void GameManager::Update() {
  // 1. Back key: the first matching rule applies.
  if (GetRuntime().GetInput().BackKeyDown()) {
    if (IsShown(PausePanel)) {
      Pause_Resume();
    } else if (IsShown(VideoAdPanel)) {
      VideoAdStatus(false);
    } else if (IsShown(Fuel_Panel) || IsShown(loading_advert_panel) || IsShown(LoadingPanel)) {
      // Nothing while one of these is up. This comes before the garage rule: in the first second
      // of a ride start the garage controls are still shown under the loading screen, and
      // swapping them for the main menu there would leave the menu over the ride.
    } else if (IsShown(MainMenuPanel)) {
      SetShown(MainMenuPanel, false);
      SetShown(newMainMenu, true);
    } else {
      Quit();
    }
  }
  // 2. HUD.
  if (Player) UpdateHud();
  // 3. Garage camera glide (position only).
  if (PlayerInGarage && GarageCamera && currentBikeNoInGarage >= 0 &&
      currentBikeNoInGarage < static_cast<int>(TransformForCam.size()) && TransformForCam[static_cast<std::size_t>(currentBikeNoInGarage)]) {
    lk::Transform& cam = GarageCamera->transform;
    lk::Vector3 target = TransformForCam[static_cast<std::size_t>(currentBikeNoInGarage)]->transform.Position();
    float f = std::min(2.0f * GetRuntime().GetTime().DeltaTime(), 1.0f);
    cam.SetPosition(cam.Position() + (target - cam.Position()) * f);
  }
  // 4. Refuelling bar.
  if (Fill_fuel_start) AdvanceRefuelling();
}

void GameManager::UpdateHud() {
  BikeControl* bike = bikeScript.Get();
  if (!bike) return;
  gearst = bike->currentGear;
  SetText(speedText, hud::SpeedText(bike->speed));
  if (GearText) {
    hud::GearReadout gear = hud::Gear(gearst, bike->speed);
    GearText->text = std::move(gear.text);
    GearText->color = gear.color;
  }
  thisAngle = hud::NeedleAngle(bike->motorRPM);
  if (tachometerNeedle) tachometerNeedle->GetTransform().SetRotation(lk::Quaternion::Euler(0.0f, 0.0f, -thisAngle));
  SetFill(barShiftGUI, hud::ShiftBar(bike->powerShift));
}

// ---------------------------------------------------------------------------------------------
// Helpers

void GameManager::PlayClick(float volume) {
  if (source) source->PlayOneShot(button_sound, volume);
}

BikeControl* GameManager::RideBike() const { return Player ? Player->GetComponent<BikeControl>() : nullptr; }

void GameManager::SetBikeCameraEnabled(bool enabled) {
  if (!mainCamera) return;
  if (auto* cam = mainCamera->GetComponent<BikeCamera>()) cam->SetEnabled(enabled);
}

void GameManager::ResetCrossPromoBanners() {
  if (IAS_Manager::Instance) IAS_Manager::Instance->ResetMainBanners();
}

void GameManager::ShowInterstitial() {
  if (AdmobManager::instance) AdmobManager::instance->ShowInterstitial();
}

std::vector<std::string> GameManager::ShownPanelNames() const {
  const std::pair<const char*, const lk::Ref<lk::SceneObject>*> panels[] = {
      {"newMainMenu", &newMainMenu},
      {"MainMenuPanel", &MainMenuPanel},
      {"Garage", &Garage},
      {"GamePlay", &GamePlay},
      {"PausePanel", &PausePanel},
      {"Quit_panel", &Quit_panel},
      {"Fuel_Panel", &Fuel_Panel},
      {"loading_advert_panel", &loading_advert_panel},
      {"LoadingPanel", &LoadingPanel},
      {"BlackScreen", &BlackScreen},
      {"VideoAdPanel", &VideoAdPanel},
      {"LRBtn", &LRBtn},
      {"SoundOn", &SoundOn},
      {"SirenOffPng", &SirenOffPng},
      {"SirenONPng", &SirenONPng},
      {"mainCamera", &mainCamera},
      {"SelecBtn", &SelecBtn},
      {"LockBtn", &LockBtn},
      {"VideoAdBtn", &VideoAdBtn},
      {"BikeSelected", &BikeSelected},
      {"WarningGarage", &WarningGarage},
      {"WaringGameplay", &WaringGameplay},
      {"fuelImage", &fuelImage},
      {"VideoIconFor2xFuel", &VideoIconFor2xFuel},
      {"NosAdded", &NosAdded},
  };
  std::vector<std::string> out;
  for (const auto& [name, ref] : panels)
    if (IsShown(*ref)) out.emplace_back(name);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Screens

void GameManager::SoundStatus() {
  if (Get(GetRuntime().Prefs(), progress::kSound) == 1) {
    SetShown(SoundOn, true);
    GetRuntime().Audio().SetListenerVolume(1.0f);
  } else {
    GetRuntime().Audio().SetListenerVolume(0.0f);
    SetShown(SoundOn, false);
  }
}

void GameManager::SoundSetting() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  prefs.SetInt(progress::kSound.name, Get(prefs, progress::kSound) != 0 ? 0 : 1);
  SoundStatus();
  PlayClick(0.75f);
  GetLog().Info("SoundTesting");
}

void GameManager::CallGarage() {
  PlayClick(0.7f);
  if (!PlayerInGarageAnimator.empty() && PlayerInGarageAnimator[0]) PlayerInGarageAnimator[0]->SetBool("Select", true);
  GarageBehave(true);
  SetShown(newMainMenu, false);
  ShowInterstitial();
  ResetCrossPromoBanners();
}

void GameManager::Backs() {
  PlayClick(0.75f);
  SetShown(MainMenuPanel, false);
  SetShown(newMainMenu, true);
}

void GameManager::Play() {
  PlayClick(0.7f);
  // One ride per scene: a second press (keyboard focus can still reach the button under the
  // loading screen) would create a second bike.
  if (Player || IsShown(LoadingPanel)) {
    GetLog().Warning("Play: a ride is already starting or under way");
    return;
  }
  StartSequence(RideStart());
}

lk::Task GameManager::RideStart() {
  SetShown(LoadingPanel, true);
  SelectBike();
  if (playerNo < 0 || playerNo >= static_cast<int>(Player_Bikes.size()) || !Player_Bikes[static_cast<std::size_t>(playerNo)]) {
    GetLog().Error("Play: no bike template for garage index " + std::to_string(playerNo) + "; ride not started");
    SetShown(LoadingPanel, false);
    co_return;
  }
  lk::Vector3 at = position_to_create_player ? position_to_create_player->transform.Position() : lk::Vector3::Zero();
  if (!position_to_create_player) GetLog().Error("Play: position_to_create_player is not set; the bike starts at the origin");
  lk::SceneObject& bike =
      GetRuntime().Instantiate(*Player_Bikes[static_cast<std::size_t>(playerNo)], at, lk::Quaternion::Identity());
  Player = bike;
  bikeScript = bike.GetComponent<BikeControl>();
  if (!bikeScript) GetLog().Error("Play: bike template " + std::to_string(playerNo) + " has no BikeControl on its root");
  PS = GetRuntime().FindObjectOfType<policeSirens>();

  co_await lk::WaitSeconds(1.0);
  GarageBehave(false);
  if (mainCamera && Player)
    if (auto* cam = mainCamera->GetComponent<BikeCamera>()) cam->SetTarget(*Player);

  co_await lk::WaitSeconds(1.0);
  count = kFullTank;
  Invoke("StartTimer", 3.0);
  SetShown(LoadingPanel, false);
  ActiveTraffic();
  ShowInterstitial();
}

void GameManager::ActiveTraffic() {
  if (TrafficLaneManager* traffic = TrafficLaneManager::Instance.Get()) {
    traffic->SetActiveMap(0);
    if (Player) traffic->AddMonitoredTransform(*Player);
    // The loop counts what exists, not what was attempted; the bound keeps a city with no room
    // from hanging the game.
    int attempts = 0;
    while (traffic->TotalAIVehicles() < kTrafficTarget && attempts < trafficFillAttemptLimit) {
      traffic->SpawnRandomTrafficVehicle(-1, -1);
      ++attempts;
    }
    if (traffic->TotalAIVehicles() < kTrafficTarget)
      GetLog().Warning("ActiveTraffic: traffic fill stopped after " + std::to_string(attempts) + " spawn attempts with " +
                       std::to_string(traffic->TotalAIVehicles()) + " of " + std::to_string(kTrafficTarget) + " vehicles");
  } else {
    GetLog().Warning("ActiveTraffic: no traffic manager in the scene");
  }
  if (UnfreezeManager::Instance) UnfreezeManager::Instance->ShowAllPhysicalObjects();
}

void GameManager::Pause_Resume() {
  lk::Runtime& rt = GetRuntime();
  if (IsShown(PausePanel)) {
    rt.SetTimeScale(1.0f);
    SoundStatus();
    SetShown(PausePanel, false);
    SetShown(GamePlay, true);
    ResetCrossPromoBanners();
  } else {
    rt.SetTimeScale(0.0f);
    rt.Audio().SetListenerVolume(0.0f);
    SetShown(PausePanel, true);
    SetShown(GamePlay, false);
    ShowInterstitial();
  }
  PlayClick(0.7f);
  reset_all_inputs();
}

void GameManager::Quit() {
  lk::Runtime& rt = GetRuntime();
  if (IsShown(Quit_panel)) {
    rt.SetTimeScale(1.0f);
    SoundStatus();
    SetShown(Quit_panel, false);
    ResetCrossPromoBanners();
  } else {
    rt.SetTimeScale(0.0f);
    rt.Audio().SetListenerVolume(0.0f);
    SetShown(Quit_panel, true);
  }
  PlayClick(0.7f);
  if (Player) reset_all_inputs();
}

void GameManager::Quit_Yes() {
  PlayClick(0.7f);
  GetRuntime().App().Quit();
}

void GameManager::Restart() {
  PlayClick(0.75f);
  GetRuntime().LoadScene("Simple");
}

void GameManager::BackToMainMenu() {
  PlayClick(0.7f);
  GetRuntime().LoadScene("Garage");
}

void GameManager::VideoAdStatus(bool check) {
  PlayClick(0.75f);
  SetShown(VideoAdPanel, check);
}

void GameManager::OfSelected() { SetShown(BikeSelected, false); }

void GameManager::SireOnOff() {
  if (PS) PS->AlarmSet();
}

void GameManager::Rate_us() {
  PlayClick(0.7f);
  GetRuntime().App().OpenURL(rateUsAddress);
}

void GameManager::MoreGames() {
  PlayClick(0.75f);
  GetRuntime().App().OpenURL(moreGamesAddress);
}

// ---------------------------------------------------------------------------------------------
// Garage and unlocking

void GameManager::GarageBehave(bool enter) {
  update_cash(0);
  SetShown(Garage, enter);
  SetShown(mainCamera, !enter);
  SetShown(GamePlay, !enter);
  SetShown(MainMenuPanel, enter);
  PlayerInGarage = enter;
}

static void SetSelect(std::vector<lk::Ref<lk::Animator>>& animators, int i, bool value) {
  if (i >= 0 && i < static_cast<int>(animators.size()) && animators[static_cast<std::size_t>(i)])
    animators[static_cast<std::size_t>(i)]->SetBool("Select", value);
}

void GameManager::Next() {
  PlayClick(0.75f);
  SetSelect(PlayerInGarageAnimator, currentBikeNoInGarage, false);
  int spots = static_cast<int>(TransformForCam.size());
  currentBikeNoInGarage = currentBikeNoInGarage >= spots - 1 ? 0 : currentBikeNoInGarage + 1;
  SetSelect(PlayerInGarageAnimator, currentBikeNoInGarage, true);
  LockStatus();
}

void GameManager::Previous() {
  PlayClick(0.75f);
  SetSelect(PlayerInGarageAnimator, currentBikeNoInGarage, false);
  int spots = static_cast<int>(TransformForCam.size());
  currentBikeNoInGarage = currentBikeNoInGarage <= 0 ? std::max(spots - 1, 0) : currentBikeNoInGarage - 1;
  SetSelect(PlayerInGarageAnimator, currentBikeNoInGarage, true);
  LockStatus();
}

void GameManager::SelectBike() { playerNo = currentBikeNoInGarage; }

void GameManager::LockStatus() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  for (int level = 9; level >= 1; --level) {
    if (Get(prefs, progress::kNOS) >= 30 * level || Get(prefs, progress::kTotalWatchedVideos) >= 10 * level) {
      prefs.SetInt(progress::kUnlock.name, level);
      break;
    }
  }
  LockCheck();
}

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
  SetText(PriceVideosText, "You can unlock this bike by watching " + std::to_string(i) + "0 videos");
  const std::int32_t watched = Get(prefs, progress::kTotalWatchedVideos);
  SetText(TotalVidesWatched, std::to_string(watched) + "/" + std::to_string(i) + "0");
  ValueForVideoFillBar = 1.0f / static_cast<float>(i);
  SetFill(VideosFillImg, ValueForVideoFillBar * static_cast<float>(watched) * 0.1f);
}

void GameManager::WatchVideoAdForFreeCar() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  prefs.SetInt(progress::kAdForCar.name, 1);
  prefs.SetInt(progress::kAdForFuel.name, 0);
  if (AdmobManager::instance) AdmobManager::instance->ShowRewardBasedVideo();
}

void GameManager::RewardCoins() {
  PlayClick(1.0f);
  WatchVideoAdForFreeCar();
}

void GameManager::RewardForCar() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  prefs.SetInt(progress::kTotalWatchedVideos.name, SaturatingAdd(Get(prefs, progress::kTotalWatchedVideos), 1));
  LockStatus();
  if (AdmobManager::instance) AdmobManager::instance->RequestRewardedVideo();
}

void GameManager::WarningOff() {
  SetShown(WarningGarage, false);
  SetShown(WaringGameplay, false);
}

// ---------------------------------------------------------------------------------------------
// Fuel, pickups and rewards

void GameManager::StartTimer() { InvokeRepeating("Timer_Start", 1.0, 1.0); }

void GameManager::Timer_Start() {
  if (ExtraFueling) {
    if (count <= 0) {
      ExtraFueling = false;
      SetFill(extraFuelFillImg, 0.0f);
      SetShown(VideoIconFor2xFuel, true);
      count = kFullTank;
    } else {
      --count;
      SetFill(extraFuelFillImg, FillOf(extraFuelFillImg) - kGaugeDropPerTick);
    }
    return;
  }
  if (count <= 0) {
    SetBikeCameraEnabled(false);
    CancelInvoke("Timer_Start");
    if (BikeControl* bike = RideBike()) bike->activeControl = false;
    reset_all_inputs();
    SetShown(GamePlay, false);
    Invoke("FuelEndWindow", 2.0);
    return;
  }
  --count;
  SetFill(fill_Image, FillOf(fill_Image) - kGaugeDropPerTick);
  SetText(percentageText, Percent(FillOf(fill_Image)));
  if (FillOf(fill_Image) <= kLowFuel) {
    SetShown(fuelImage, true);
    if (percentageText) percentageText->color = lk::Color::Red();
  }
}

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
  SetFill(fill_Image, FillOf(fill_Image) + GetRuntime().GetTime().DeltaTime() / kRefuelSeconds);
  SetFill(fill_img_on_panel, FillOf(fill_Image));
  SetText(percentagetextBar, Percent(FillOf(fill_Image)));
  // Without a gauge the bar could never fill; treat it as full so the window still completes.
  if (!fill_Image || FillOf(fill_Image) == 1.0f) fillfuel();
}

void GameManager::fillfuel() {
  PlayClick(0.7f);
  SetChildShown(Fuel_Panel, 3, true);
  SetChildShown(Fuel_Panel, 2, true);
  Fill_fuel_start = false;
}

void GameManager::OnClickFuelFill() {
  PlayClick(0.7f);
  SetBikeCameraEnabled(true);
  SetShown(GamePlay, true);
  SetShown(Fuel_Panel, false);
  count = kFullTank;
  // One fuel timer at a time, even if the button is pressed again before the window closes.
  CancelInvoke("Timer_Start");
  InvokeRepeating("Timer_Start", 1.0, 1.0);
  if (BikeControl* bike = RideBike()) bike->activeControl = true;
}

void GameManager::FuelAD() { OnClickFuelFill(); }

void GameManager::WatchVideoAdForFreeFuel() {
  if (ExtraFueling) return;
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  prefs.SetInt(progress::kAdForFuel.name, 1);
  prefs.SetInt(progress::kAdForCar.name, 0);
  if (AdmobManager::instance) AdmobManager::instance->ShowRewardBasedVideo();
}

void GameManager::RewardedFuel() {
  SetFill(extraFuelFillImg, 1.0f);
  ExtraFueling = true;
  SetFill(fill_Image, 1.0f);
  count = kFullTank;
  SetShown(VideoIconFor2xFuel, false);
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  prefs.SetInt(progress::kTotalWatchedVideos.name, SaturatingAdd(Get(prefs, progress::kTotalWatchedVideos), 1));
  if (AdmobManager::instance) AdmobManager::instance->RequestRewardedVideo();
}

void GameManager::Pickedup(lk::SceneObject& pickup) {
  auto* box = pickup.GetComponent<lk::BoxCollider>();
  if (box && !box->Enabled()) return;  // collected already: pays once
  if (source) source->PlayOneShot(pickUpSound, 0.75f);
  if (box) box->SetEnabled(false);
  if (pickup.transform.ChildCount() > 0) pickup.Child(0).SetActive(false);
  if (pickup.transform.ChildCount() > 1) pickup.Child(1).SetActive(true);
  update_cash(1);
  SetShown(NosAdded, true);
  Invoke("NosAddedOf", 0.9);
}

void GameManager::update_cash(int amount) {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  prefs.SetInt(progress::kNOS.name, SaturatingAdd(Get(prefs, progress::kNOS), amount));
  const std::string total = std::to_string(Get(prefs, progress::kNOS));
  SetText(Cash_text, total);
  SetText(Cash_textFoMainMenu, total);
}

void GameManager::NosAddedOf() { SetShown(NosAdded, false); }

void GameManager::GetBoxSound() { PlayClick(0.7f); }

// ---------------------------------------------------------------------------------------------
// Driving controls: each writes one input field of the ride's bike, looked up at each call.

void GameManager::Accelration(float amnt) {
  if (BikeControl* b = RideBike()) b->accelFwd = amnt;
}
void GameManager::Brake(float amnt) {
  if (BikeControl* b = RideBike()) b->accelBack = amnt;
}
void GameManager::Steering(float amnt) {
  if (BikeControl* b = RideBike()) b->steerAmount = amnt;
}
void GameManager::HandBrake(bool Active) {
  if (BikeControl* b = RideBike()) b->brake = Active;
}
void GameManager::Nitro(bool nos) {
  if (BikeControl* b = RideBike()) b->shift = nos;
}

void GameManager::reset_all_inputs() {
  Accelration(0.0f);
  Brake(0.0f);
  HandBrake(false);
  Nitro(false);
  Steering(0.0f);
}

void GameManager::ControlType(bool Tilt) {
  PlayClick(0.7f);
  if (BikeControl* b = RideBike()) b->useTilt = Tilt;
  SetShown(LRBtn, !Tilt);
}

void GameManager::ChangeCamera() {
  if (mainCamera)
    if (auto* cam = mainCamera->GetComponent<BikeCamera>()) cam->CameraSwitch();
  PlayClick(0.7f);
}

void GameManager::Reset_player() {
  PlayClick(0.7f);
  // Not while paused: each reset lifts the bike, and a pile of them would drop it from high up.
  if (GetRuntime().GetTime().TimeScale() == 0.0f) return;
  if (BikeControl* b = RideBike()) b->Reset_bike();
}

// ---------------------------------------------------------------------------------------------
// Water drop and respawn

void GameManager::DroppedIntoWater() {
  if (respawingOnce) {
    waterDuringFade_ = true;
    return;
  }
  respawingOnce = true;
  waterDuringFade_ = false;
  SetBikeCameraEnabled(false);
  reset_all_inputs();
  // Heavy drag slows the bike in the water until the respawn puts it back.
  if (lk::RigidBody* rb = Player ? Player->GetComponent<lk::RigidBody>() : nullptr) rb->SetDrag(10.0f);
  StartSequence(WaterFade());
}

lk::Task GameManager::WaterFade() {
  SetShown(BlackScreen, true);
  co_await lk::WaitSeconds(1.0);
  ReSpawn();
  waterDuringFade_ = false;  // only a fall after the respawn counts
  co_await lk::WaitSeconds(1.5);
  SetShown(BlackScreen, false);
  respawingOnce = false;
  // Fell in again after the respawn (the kick, a reset over the edge): once more.
  if (std::exchange(waterDuringFade_, false)) DroppedIntoWater();
}

void GameManager::ReSpawn() {
  if (!Player) {
    GetLog().Error("ReSpawn: no ride bike");
    return;
  }
  if (Respawn_Objects.size() > Dist.size())
    GetLog().Warning("ReSpawn: " + std::to_string(Respawn_Objects.size()) + " respawn points set; only the first " +
                     std::to_string(Dist.size()) + " are used");
  const lk::Vector3 from = Player->transform.Position();
  const lk::SceneObject* nearest = nullptr;
  float best = 0.0f;
  const std::size_t n = std::min(Respawn_Objects.size(), Dist.size());
  for (temp2 = 0; temp2 < static_cast<int>(n); ++temp2) {
    const lk::SceneObject* point = Respawn_Objects[static_cast<std::size_t>(temp2)].Get();
    if (!point) continue;
    Dist[static_cast<std::size_t>(temp2)] = lk::Vector3::Distance(from, point->transform.Position());
    // Strictly smaller only: on a tie the earlier point stays.
    if (!nearest || Dist[static_cast<std::size_t>(temp2)] < best) {
      nearest = point;
      best = Dist[static_cast<std::size_t>(temp2)];
    }
  }
  // Put there at rest: a fall's speed carried to the point would throw the bike through it.
  auto* body = Player->GetComponent<lk::RigidBody>();
  if (nearest && body) {
    body->Teleport(nearest->transform.Position(), Player->transform.Rotation());
    body->SetVelocity(lk::Vector3::Zero());
    body->SetAngularVelocity(lk::Vector3::Zero());
  } else if (nearest) {
    Player->transform.SetPosition(nearest->transform.Position());
  } else
    GetLog().Error("ReSpawn: no respawn point in the scene; the bike is reset where it is");
  SetBikeCameraEnabled(true);
  Reset_player();
  if (auto* rb = Player->GetComponent<lk::RigidBody>()) rb->SetDrag(0.0f);
  if (BikeControl* b = RideBike()) ++b->stats.waterRespawns;
}
