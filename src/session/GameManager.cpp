/*
 * Publishes the session controller's operations by name, sets up the opening screens and drives
 * the work that must happen every frame. Start leaves the main menu up and brings the garage index
 * and lock buttons into line with the chosen bike. From then on Update reads state that other
 * operations set: the ride bike feeds the HUD, the garage flag and index steer the garage camera,
 * and the refuelling flag advances the fuel bar. The small helpers at the end are shared by the
 * screens, garage, fuel and ride code, and they tolerate references that a scene leaves empty.
 */
#include "session/GameManager.h"

#include <algorithm>
#include <string>

#include "ads/AdmobManager.h"
#include "bike/BikeCamera.h"
#include "bike/BikeControl.h"
#include "crosspromo/IAS_Manager.h"
#include "engine/scene/Runtime.h"

lk::Ref<GameManager> GameManager::Instance;

const lk::OperationTable& GameManager::Table() {
  using B = lk::OperationTable::Builder<GameManager>;
  // Built once, on the first call, and shared by every controller. The names passed to Invoke and
  // CancelInvoke, such as Timer_Start and NosAddedOf, are spelled as they are here, so renaming an
  // entry means changing those strings too. Pickedup has no entry because it arrives through the
  // ride event listener with its object.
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
  // Keeps the display from sleeping when no touch arrives for a while, as can happen when steering
  // by tilt.
  GetRuntime().App().SetScreenAwake(true);
}

// Brings the scene to the main menu whatever was left active in it. The order of the last steps
// matters: the garage index has to be set before LockStatus runs.
void GameManager::Start() {
  SetShown(SirenOffPng, true);
  SetShown(SirenONPng, false);
  SetShown(newMainMenu, true);
  SetShown(PausePanel, false);
  SetShown(Quit_panel, false);
  // PlayClick and Pickedup test this reference, so they stay silent until it is set, and for good
  // on an object without an AudioSource.
  source = GetComponent<lk::AudioSource>();
  // LockCheck judges the bike at this index. With playerNo at 2, the first check decides whether
  // bike 2 shows the select button or the lock.
  currentBikeNoInGarage = playerNo;
  SoundStatus();
  // Recomputes the unlock level from the stored points and videos, so progress made before this
  // scene loaded counts from its first frame.
  LockStatus();
}

void GameManager::Update() {
  // 0. A full-screen advert holds the ride.
  HoldRideUnderAdvert();
  // 1. Back key: the first matching rule applies.
  if (GetRuntime().GetInput().BackKeyDown() && !IsShown(SettingsPanel)) {
    // Only one branch runs for each press, so the order of the tests is the priority. With both
    // the pause and the video panel up, the first press goes to the pause screen and leaves the
    // other panel alone.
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
      // Reached when none of the panels above is shown, which covers both the plain main menu and
      // a ride in progress.
      Quit();
    }
  }
  // 2. HUD.
  if (Player) UpdateHud();
  // 3. Garage camera glide (position only).
  if (PlayerInGarage && GarageCamera && currentBikeNoInGarage >= 0 &&
      currentBikeNoInGarage < static_cast<int>(TransformForCam.size()) && TransformForCam[static_cast<std::size_t>(currentBikeNoInGarage)]) {
    lk::Transform& cam = GarageCamera->transform;
    // Next and Previous change only the index; the camera then glides to the new spot over the
    // following frames. An index without a spot leaves the camera where it is.
    lk::Vector3 target = TransformForCam[static_cast<std::size_t>(currentBikeNoInGarage)]->transform.Position();
    // Moves a share of the remaining distance, so the glide slows as it nears the spot. A frame of
    // 0.02 s covers 4% of what is left. The cap matters for frames longer than 0.5 s, where a
    // share above 1 would carry the camera past its target.
    float f = std::min(2.0f * GetRuntime().GetTime().DeltaTime(), 1.0f);
    cam.SetPosition(cam.Position() + (target - cam.Position()) * f);
  }
  // 4. Refuelling bar.
  if (Fill_fuel_start) AdvanceRefuelling();
}

// ---------------------------------------------------------------------------------------------
// Helpers

void GameManager::PlayClick(float volume) {
  if (source) source->PlayOneShot(button_sound, volume);
}

// Looks the component up on the ride bike's object at each call, so it follows Player rather than
// the cached bikeScript that the HUD uses. The result is null before a ride starts or when the
// bike has no BikeControl, and callers must test it.
BikeControl* GameManager::RideBike() const { return Player ? Player->GetComponent<BikeControl>() : nullptr; }

// Callers use this in pairs: running out of fuel and falling into water switch the follow camera
// off, and OnClickFuelFill and ReSpawn switch it on again. A new path that disables it needs a
// matching enable, or the camera stops following the bike.
void GameManager::SetBikeCameraEnabled(bool enabled) {
  if (!mainCamera) return;
  if (auto* cam = mainCamera->GetComponent<BikeCamera>()) cam->SetEnabled(enabled);
}

// A scene may run without the cross-promotion manager, in which case the request is dropped.
void GameManager::ResetCrossPromoBanners() {
  if (IAS_Manager::Instance) IAS_Manager::Instance->ResetMainBanners();
}

// The ride start and the fuel window call this without testing for an advert manager, so the test
// has to stay here.
void GameManager::ShowInterstitial() {
  if (AdmobManager::instance) AdmobManager::instance->ShowInterstitial();
}

// The menu object being active does not prove that the menu is the current screen, because the
// garage, a ride or another panel can be up while it stays active. Hence each of those is ruled
// out separately.
bool GameManager::OnMainMenu() const {
  return IsShown(newMainMenu) && !Player && !PlayerInGarage && !IsShown(MainMenuPanel) &&
         !IsShown(LoadingPanel) && !IsShown(SettingsPanel) && !IsShown(Quit_panel);
}

std::vector<std::string> GameManager::ShownPanelNames() const {
  // Holds pointers to the fields, so no reference is copied and the current state is read on each
  // call. The order of the rows is the order of the result, and each label repeats its field's
  // name by hand, so a renamed field needs its label changed as well.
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
  // An empty reference counts as hidden, and so does an object whose parent is inactive.
  for (const auto& [name, ref] : panels)
    if (IsShown(*ref)) out.emplace_back(name);
  return out;
}
