// The advert debug panel: buttons that call the ad manager directly. Placed in a scene only when
// the game runs with --ads-debug.
#pragma once

#include <string>

#include "engine/scene/Component.h"

class AdmobTestCall final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "AdmobTestCall"; }
  const lk::OperationTable* Operations() const override;

  /// The scene that SceneLoad loads.
  std::string sceneToLoad = "Simple";

  void LoadInterstitial();
  void ShowInterstitial();
  void LoadBanner();
  void ShowBanner();
  void HideBanner();
  void DestroyBanner();
  void LoadRewardedBasedVideo();
  void ShowRewardedVideo();
  void SceneLoad();
};
