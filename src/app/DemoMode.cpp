#include "app/DemoMode.h"

#include "ads/AdsPersonlize.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"

namespace lk::app {

void DemoMode::BeforeFrame() {
  const double now = rt_.GetTime().RealTime();
  if (pilot_) {
    // On every frame: a restart builds a new game manager.
    if (GameManager* gm = GameManager::Instance.Get()) gm->demoRide = true;
    pilot_->BeforeFrame();
    return;
  }
  GameManager* gm = GameManager::Instance.Get();
  if (!gm || !gm->OnMainMenu()) {
    idleSince_ = -1;
    return;
  }
  if (idleSince_ < 0) idleSince_ = now;
  if (now - idleSince_ < kDemoIdleSeconds) return;
  // The consent question waits for the player, however long.
  if (rt_.FindObjectOfType<AdsPersonlize>()) {
    idleSince_ = now;
    return;
  }
  // Each demo rides another way.
  pilot_.emplace(rt_, seed_ + static_cast<std::uint64_t>(demos_++), std::nullopt, true);
  gm->demoRide = true;
  rt_.GetLog().Info("Demo ride started after " + std::to_string(static_cast<int>(kDemoIdleSeconds)) + " s without input");
  pilot_->BeforeFrame();
}

bool DemoMode::OnPlayerPress() {
  idleSince_ = -1;
  if (!pilot_) return false;
  pilot_->Release();
  pilot_.reset();
  rt_.GetLog().Info("Demo ride ended by the player");
  if (GameManager* gm = GameManager::Instance.Get()) {
    gm->demoRide = false;
    gm->BackToMainMenu();
  }
  return true;
}

}  // namespace lk::app
