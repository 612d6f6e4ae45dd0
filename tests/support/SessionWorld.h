// The test world with the real game scene loaded and its controller started, plus the few steps the
// session tests share: stepping frames, the back key, the controller's one-shot sounds and a ride
// started from the garage.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ads/AdmobManager.h"
#include "bike/BikeCamera.h"
#include "bike/BikeControl.h"
#include "content/Scenes.h"
#include "crosspromo/IAS_Manager.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "support/Require.h"
#include "support/TestWorld.h"

namespace session_test {

using lk::test::kFrame;

/// The controller's top-level screens, the ones the screen-flow tables talk about.
inline const std::set<std::string>& Screens() {
  static const std::set<std::string> kScreens{"newMainMenu",  "MainMenuPanel", "Garage",       "GamePlay",
                                              "PausePanel",   "Quit_panel",    "Fuel_Panel",   "loading_advert_panel",
                                              "LoadingPanel", "VideoAdPanel",  "mainCamera"};
  return kScreens;
}

class SessionWorld : public lk::test::TestWorld {
 public:
  using Prefs = std::vector<std::pair<std::string, std::int32_t>>;

  /// Seeds the store with `prefs`, loads "Garage" and runs one frame so every Start has run.
  explicit SessionWorld(const Prefs& prefs = {})
      : TestWorld(lk::test::WorldOptions().GameScene(content::kFirstScene).Stored(prefs).WarmFrames(1)) {}

  GameManager& Gm() { return lk::test::Deref(GameManager::Instance, "the game manager"); }
  AdmobManager& Ads() { return lk::test::Deref(AdmobManager::instance, "the advert manager"); }
  IAS_Manager& CrossPromo() { return lk::test::Deref(IAS_Manager::Instance, "the cross-promotion manager"); }
  BikeControl& Bike() { return lk::test::Deref(Gm().bikeScript, "the ridden bike"); }
  BikeCamera& ChaseCamera() { return lk::test::Require<BikeCamera>(lk::test::Deref(Gm().mainCamera, "the main camera")); }
  lk::PreferenceStore& Store() { return rt.Prefs(); }

  /// Presses the back key for one frame.
  void Back() {
    rt.GetInput().TapKey("Escape");
    Step();
  }

  /// Shown top-level screens, sorted.
  std::set<std::string> ShownScreens() {
    std::set<std::string> out;
    for (const std::string& name : Gm().ShownPanelNames())
      if (Screens().count(name)) out.insert(name);
    return out;
  }

  /// Marks the one-shots played so far; ShotsSince(mark) returns the later ones.
  std::size_t ShotMark() { return Gm().source->OneShots().size(); }
  std::vector<lk::AudioSource::OneShotRecord> ShotsSince(std::size_t mark) {
    const auto& all = Gm().source->OneShots();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
  }
  /// Volumes of the click sounds played since `mark`.
  std::vector<float> ClickVolumesSince(std::size_t mark) {
    std::vector<float> out;
    for (const auto& s : ShotsSince(mark))
      if (s.clip == "click") out.push_back(s.volume);
    return out;
  }

  /// Opens the garage and steps to bike `index` with Next.
  void OpenGarageAt(int index) {
    Gm().CallGarage();
    while (Gm().currentBikeNoInGarage != index) Gm().Next();
  }
  /// Rides bike `index` from the main menu; returns when the loading screen has just closed
  /// (2 s of game time after Play).
  void StartRide(int index = 0) {
    OpenGarageAt(index);
    Gm().Play();
    StepFor(2.0);
    loadingClosedAt_ = rt.GetTime().GameTime();
  }
  /// Runs until fuel tick `n` of the first tank has just happened: tick n is due 3 + n s of game
  /// time after the loading screen closed.
  void RunToTick(int n) { RunToRideTime(3.0 + n); }
  /// Runs until `seconds` of game time have passed since the loading screen closed. [s]
  void RunToRideTime(double seconds) {
    // Bounded, so a halted clock fails the test instead of hanging it.
    for (int i = 0; i < 100000 && rt.GetTime().GameTime() + 1e-6 < loadingClosedAt_ + seconds; ++i) Step();
  }

 private:
  double loadingClosedAt_ = 0.0;
};

}  // namespace session_test
