// The ride: its start (the bike, the camera, the fuel timer, the traffic), the HUD readouts and
// the driving controls of the ride HUD.
#include <string>

#include "bike/BikeCamera.h"
#include "bike/BikeControl.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "session/GameManagerWidgets.h"
#include "session/HudRule.h"
#include "session/SessionRules.h"
#include "session/UnfreezeManager.h"
#include "settings/GameSettings.h"
#include "siren/policeSirens.h"
#include "traffic/TrafficLaneManager.h"

using session::SetFill;
using session::SetText;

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
  if (bikeScript)
    bikeScript->SetRideEventListener(*this);
  else
    GetLog().Error("Play: bike template " + std::to_string(playerNo) + " has no BikeControl on its root");
  // The siren bar rides on the bike: look there, not through every component of the city.
  PS = bike.GetComponentInChildren<policeSirens>();
  if (PS) {
    PS->SirenOffPng = SirenOffPng;
    PS->SirenONPng = SirenONPng;
  }

  co_await lk::WaitSeconds(1.0);
  GarageBehave(false);
  if (mainCamera && Player)
    if (auto* cam = mainCamera->GetComponent<BikeCamera>()) cam->SetTarget(*Player);

  co_await lk::WaitSeconds(1.0);
  count = session::kFullTank;
  Invoke("StartTimer", 3.0);
  SetShown(LoadingPanel, false);
  ActiveTraffic();
  ShowInterstitial();
}

void GameManager::ActiveTraffic() {
  if (TrafficLaneManager* traffic = TrafficLaneManager::Instance.Get()) {
    traffic->SetActiveMap(0);
    if (Player) traffic->AddMonitoredTransform(*Player);
    const int kTrafficTarget = lk::TrafficCars(lk::GameSettings::Load(GetRuntime().Prefs()).traffic);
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


void GameManager::UpdateHud() {
  UpdateResetPrompt();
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

void GameManager::UpdateResetPrompt() {
  // Up against a wall, a ramp's side or a house front the bike can stand at 0 with the throttle
  // open for good: after a few seconds the HUD offers the reset that frees it.
  const BikeControl* bike = bikeScript.Get();
  const bool stuck = bike && bike->activeControl && !bike->crash && bike->Accel() != 0.0f && bike->speed < 1.0f;
  stuckTime_ = stuck ? stuckTime_ + GetRuntime().GetTime().DeltaTime() : 0.0f;
  const bool offer = stuck && stuckTime_ >= stuckPromptAfter;
  if (ResetPrompt && ResetPrompt->ActiveSelf() != offer) SetShown(ResetPrompt, offer);
}

void GameManager::Reset_player() {
  stuckTime_ = 0.0f;
  SetShown(ResetPrompt, false);
  PlayClick(0.7f);
  // Not while paused: each reset lifts the bike, and a pile of them would drop it from high up.
  if (GetRuntime().GetTime().TimeScale() == 0.0f) return;
  if (BikeControl* b = RideBike()) b->Reset_bike();
}
