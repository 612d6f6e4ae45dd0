// The one object that talks to the advertising service. It lives for the whole run: it
// survives scene loads, and a second copy brought by a later scene removes itself.
#pragma once

#include "platform/Component.h"

class AdmobManager final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "AdmobManager"; }
  const lk::OperationTable* Operations() const override;

  static lk::Ref<AdmobManager> instance;

  /// Shows the first loaded interstitial, or requests one.
  void ShowInterstitial();
  /// Shows a rewarded video if one is ready.
  void ShowRewardBasedVideo();
  /// Starts loading the next rewarded video.
  void RequestRewardedVideo();

  /// Requests seen so far (the session's calls), for reports and tests.
  int interstitialRequests = 0;
  int rewardedShowRequests = 0;
  int rewardedLoadRequests = 0;

 protected:
  void OnCreate() override;
};
