// Screens and panels: sound, main menu and garage entry, pause, quit, scene changes, the video
// panel, the siren button and the store links.
#include "ads/AdmobManager.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "session/GameManagerWidgets.h"
#include "siren/policeSirens.h"

using session::Get;

// The pause panel's and quit dialog's resume paths call this instead of setting the volume
// themselves, so a player who switched sound off stays muted.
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
  // SoundStatus reads the key back from the store, so the new value has to be written before that
  // call.
  prefs.SetInt(progress::kSound.name, Get(prefs, progress::kSound) != 0 ? 0 : 1);
  SoundStatus();
  PlayClick(0.75f);
  GetLog().Info("SoundTesting");
}

void GameManager::CallGarage() {
  PlayClick(0.7f);
  // The list can be empty and its first slot unset; both are tested before the animator is used.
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


void GameManager::Pause_Resume() {
  lk::Runtime& rt = GetRuntime();
  // The panel's own visibility is the pause state; there is no separate flag to keep in step.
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
  // Inputs are cleared on pausing and on resuming, so a value held across the switch does not
  // linger. KeyboardControls notices a key that is still down and sends it again.
  reset_all_inputs();
}

// Nobody can ride under a full-screen advert: the ride stands still and is silent, as on pause,
// and goes on where it was when the advert closes. A ride already paused stays as it is, and one
// the player paused meanwhile stays paused. The advert's own sequences count real time.
void GameManager::HoldRideUnderAdvert() {
  lk::Runtime& rt = GetRuntime();
  const bool covered = AdmobManager::instance && AdmobManager::instance->FullScreenAdvertOpen();
  if (covered && !heldByAdvert_ && Player && rt.GetTime().TimeScale() > 0.0f) {
    heldByAdvert_ = true;
    rt.SetTimeScale(0.0f);
    rt.Audio().SetListenerVolume(0.0f);
    reset_all_inputs();
    GetLog().Info("Ride held while an advert covers the screen");
  } else if (!covered && heldByAdvert_) {
    heldByAdvert_ = false;
    if (IsShown(PausePanel) || IsShown(Quit_panel)) return;
    rt.SetTimeScale(1.0f);
    SoundStatus();
    GetLog().Info("Ride goes on: the advert closed");
  }
}

void GameManager::Quit() {
  lk::Runtime& rt = GetRuntime();
  // Works as a toggle like Pause_Resume but leaves GamePlay shown, which is why KeyboardControls
  // tests Quit_panel on its own before it treats the ride as active.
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
  // The dialog also works with no Player set; there are then no ride inputs to clear.
  if (Player) reset_all_inputs();
}

void GameManager::Quit_Yes() {
  PlayClick(0.7f);
  GetRuntime().Prefs().FlushInBackground();
  GetRuntime().App().Quit();
}

void GameManager::Restart() {
  PlayClick(0.75f);
  GetRuntime().Prefs().FlushInBackground();  // the ride ends here
  GetRuntime().LoadScene("Simple");
}

void GameManager::BackToMainMenu() {
  PlayClick(0.7f);
  GetRuntime().Prefs().FlushInBackground();  // the ride ends here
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
