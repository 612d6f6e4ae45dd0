// The session controller of a scene: menus and panels, the garage and unlocking, the ride start,
// pause and quit through the time scale, the sound switch, the fuel tank and its refuelling
// window, pickups and points, rewards, and the driving controls of the ride HUD.
//
// Every screen element is a scene object that the controller shows or hides as a whole. The
// player's progress lives only in the preference store (see ProgressKeys.h): each operation reads
// the keys it needs and writes them back at once.
//
// Files: GameManager.cpp (operation table, frame update, helpers), GameManagerScreens.cpp,
// GameManagerGarage.cpp, GameManagerFuel.cpp (fuel, pickups, rewards), GameManagerRide.cpp (ride
// start, HUD, driving controls), GameManagerRespawn.cpp; the pure rules are in SessionRules.h.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "bike/RideEvents.h"
#include "engine/scene/Animator.h"
#include "engine/audio/Audio.h"
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"
#include "engine/ui/UI.h"

class BikeControl;
class policeSirens;

class GameManager final : public lk::Behaviour, public RideEventListener {
 public:
  std::string_view ClassName() const override { return "GameManager"; }
  const lk::OperationTable* Operations() const override { return &Table(); }
  /// The named operations of the session controller (buttons and scripts call these).
  static const lk::OperationTable& Table();

  /// The most recently created controller (each scene's publishes itself at creation; a weak
  /// reference, empty once that one is destroyed).
  static lk::Ref<GameManager> Instance;

  // -- bike choice and the ride's bike --
  int playerNo = 0;
  lk::Ref<lk::SceneObject> position_to_create_player;
  std::vector<lk::TemplateRef> Player_Bikes;
  lk::Ref<lk::SceneObject> Player;
  lk::Ref<BikeControl> bikeScript;
  lk::Ref<policeSirens> PS;

  // -- HUD --
  lk::Ref<lk::Image> tachometerNeedle;
  lk::Ref<lk::Image> barShiftGUI;
  lk::Ref<lk::Text> speedText;
  lk::Ref<lk::Text> GearText;
  lk::Ref<lk::Text> Cash_text;
  lk::Ref<lk::Text> Cash_textFoMainMenu;
  int gearst = 0;
  float thisAngle = -150.0f;

  // -- garage --
  lk::Ref<lk::Text> Pricetext;
  lk::Ref<lk::Text> PriceVideosText;
  lk::Ref<lk::Text> TotalVidesWatched;
  float ValueForVideoFillBar = 0.0f;
  lk::Ref<lk::SceneObject> Garage;
  lk::Ref<lk::SceneObject> GarageCamera;
  std::vector<lk::Ref<lk::SceneObject>> TransformForCam;
  std::vector<lk::Ref<lk::Animator>> PlayerInGarageAnimator;
  lk::Ref<lk::SceneObject> SelecBtn;
  lk::Ref<lk::SceneObject> LockBtn;
  lk::Ref<lk::SceneObject> VideoAdBtn;
  lk::Ref<lk::Image> VideosFillImg;
  int currentBikeNoInGarage = 0;
  bool PlayerInGarage = false;
  lk::Ref<lk::SceneObject> WarningGarage;
  lk::Ref<lk::SceneObject> WaringGameplay;
  lk::Ref<lk::SceneObject> BikeSelected;

  // -- fuel, pickups and rewards --
  bool Fill_fuel_start = false;
  int count = 0;
  bool ExtraFueling = false;
  lk::Ref<lk::Image> fill_Image;
  lk::Ref<lk::Image> fill_img_on_panel;
  lk::Ref<lk::Image> extraFuelFillImg;
  lk::Ref<lk::Text> percentagetextBar;
  lk::Ref<lk::Text> percentageText;
  lk::Ref<lk::SceneObject> fuelImage;
  lk::Ref<lk::SceneObject> VideoIconFor2xFuel;
  lk::Ref<lk::SceneObject> NosAdded;
  lk::AudioClipRef pickUpSound;

  // -- respawn --
  std::vector<lk::Ref<lk::SceneObject>> Respawn_Objects;
  std::array<float, 6> Dist{};
  int temp2 = 0;
  bool respawingOnce = false;
  /// A water contact came while a fade ran (the bike fell again, through the net under the
  /// world, say): the fade starts over when it ends, so the bike is never left below the world.
  bool waterDuringFade_ = false;
  /// The ride HUD's offer of a reset, shown while the bike has stood still against something
  /// with the throttle open for `stuckPromptAfter` seconds; the reset key, the controller's
  /// reset button or the RESET button answer it. May be unset.
  lk::Ref<lk::SceneObject> ResetPrompt;
  float stuckPromptAfter = 3.0f;  ///< [s]
  /// Seconds the bike has stood with the throttle open (0 while it moves or nothing is held).
  float StuckTime() const { return stuckTime_; }

  // -- screens and panels --
  lk::Ref<lk::SceneObject> newMainMenu;
  lk::Ref<lk::SceneObject> MainMenuPanel;
  /// A screen over the panels that takes the back key itself (the settings); none may be set.
  lk::Ref<lk::SceneObject> SettingsPanel;
  lk::Ref<lk::SceneObject> GamePlay;
  lk::Ref<lk::SceneObject> PausePanel;
  lk::Ref<lk::SceneObject> Quit_panel;
  lk::Ref<lk::SceneObject> Fuel_Panel;
  lk::Ref<lk::SceneObject> loading_advert_panel;
  lk::Ref<lk::SceneObject> LoadingPanel;
  lk::Ref<lk::SceneObject> BlackScreen;
  lk::Ref<lk::SceneObject> VideoAdPanel;
  lk::Ref<lk::SceneObject> LRBtn;
  lk::Ref<lk::SceneObject> SoundOn;
  lk::Ref<lk::SceneObject> SirenOffPng;
  lk::Ref<lk::SceneObject> SirenONPng;
  lk::Ref<lk::SceneObject> mainCamera;

  // -- audio --
  lk::Ref<lk::AudioSource> source;
  lk::AudioClipRef button_sound;

  // -- settings --
  /// This game's page in the app store (Rate_us).
  std::string rateUsAddress = "market://details?id=com.Kestrelplay.Larkspan";
  /// The store page listing the maker's games (MoreGames).
  std::string moreGamesAddress = "market://search?q=pub:Kestrelplay";
  /// Spawn attempts the ride start makes before it gives up filling the city with traffic.
  int trafficFillAttemptLimit = 1000;

  // -- screen operations --
  void CallGarage();
  void Backs();
  void Play();
  void Pause_Resume();
  void Quit();
  void Quit_Yes();
  void Restart();
  void BackToMainMenu();
  void SoundSetting();
  void SoundStatus();
  void VideoAdStatus(bool check);
  void OfSelected();
  void SireOnOff();
  void Rate_us();
  void MoreGames();

  // -- garage and unlocking --
  void GarageBehave(bool enter);
  void Next();
  void Previous();
  void SelectBike();
  void LockStatus();
  void LockCheck();
  void WatchVideoAdForFreeCar();
  void RewardCoins();
  void RewardForCar();
  void WarningOff();

  // -- fuel, pickups and rewards --
  void StartTimer();
  void Timer_Start();
  void FuelEndWindow();
  void fillfuel();
  void OnClickFuelFill();
  void FuelAD();
  void WatchVideoAdForFreeFuel();
  void RewardedFuel();
  void Pickedup(lk::SceneObject& pickup);
  void update_cash(int amount);
  void NosAddedOf();
  void GetBoxSound();

  // -- driving controls --
  void Accelration(float amnt);
  void Brake(float amnt);
  void Steering(float amnt);
  void HandBrake(bool Active);
  void Nitro(bool nos);
  void reset_all_inputs();
  void ControlType(bool Tilt);
  void ChangeCamera();
  void Reset_player();
  /// The bike fell into water: fade to black, respawn at the nearest point, fade back.
  void DroppedIntoWater();
  /// Puts the bike at the nearest respawn point, upright and 1.5 above it.
  void ReSpawn();

  // -- what the ride's bike reports --
  void OnBikeInWater() override { DroppedIntoWater(); }
  void OnPickup(lk::SceneObject& pickup) override { Pickedup(pickup); }

  /// True while the main menu is the screen: no ride, no garage, no settings or loading screen
  /// over it (where a demo ride may start when nobody plays).
  bool OnMainMenu() const;
  /// A ride for show (the menu's demo): it collects pickups as any ride does, but what it earns
  /// is not the player's, so the points store is left as it is.
  bool demoRide = false;

  /// Names of the screen and panel fields whose object is shown, in field order.
  std::vector<std::string> ShownPanelNames() const;

 protected:
  void OnCreate() override;
  void Start() override;
  void Update() override;

 private:
  lk::Task RideStart();
  lk::Task WaterFade();
  void ActiveTraffic();
  void PlayClick(float volume);
  BikeControl* RideBike() const;
  void SetBikeCameraEnabled(bool enabled);
  void ResetCrossPromoBanners();
  void ShowInterstitial();
  void UpdateHud();
  void UpdateResetPrompt();
  void AdvanceRefuelling();
  void HoldRideUnderAdvert();

  // The ride was stopped because a full-screen advert covers it (HoldRideUnderAdvert).
  bool heldByAdvert_ = false;
  float stuckTime_ = 0.0f;
};

/// Shows or hides an object held by a reference; an empty reference is skipped.
inline void SetShown(const lk::Ref<lk::SceneObject>& o, bool shown) {
  if (o) o->SetActive(shown);
}
/// True when the referenced object is shown (active in the hierarchy).
inline bool IsShown(const lk::Ref<lk::SceneObject>& o) { return o && o->ActiveInHierarchy(); }
