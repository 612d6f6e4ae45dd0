/*
 * Publishes a table of named operations for the panel's buttons. The advert operations each
 * forward to one call on the ad manager, and SceneLoad goes to the runtime instead. No advert
 * state is kept here, so whether a load has finished before its show is asked for is a matter for
 * the manager and whoever presses the buttons.
 */
#include "ads/AdmobTestCall.h"

#include "ads/AdmobManager.h"
#include "engine/scene/Runtime.h"

const lk::OperationTable* AdmobTestCall::Operations() const {
  // Built on the first call and shared by every instance, so the returned pointer stays valid. It
  // holds member pointers rather than an object, which is why sharing works.
  static const lk::OperationTable table = lk::OperationTable::Builder<AdmobTestCall>()
                                              .Add("LoadInterstitial", &AdmobTestCall::LoadInterstitial)
                                              .Add("ShowInterstitial", &AdmobTestCall::ShowInterstitial)
                                              .Add("LoadBanner", &AdmobTestCall::LoadBanner)
                                              .Add("ShowBanner", &AdmobTestCall::ShowBanner)
                                              .Add("HideBanner", &AdmobTestCall::HideBanner)
                                              .Add("DestroyBanner", &AdmobTestCall::DestroyBanner)
                                              .Add("LoadRewardedBasedVideo", &AdmobTestCall::LoadRewardedBasedVideo)
                                              .Add("ShowRewardedVideo", &AdmobTestCall::ShowRewardedVideo)
                                              .Add("SceneLoad", &AdmobTestCall::SceneLoad)
                                              .Build();
  return &table;
}

namespace {
// Looked up afresh on each press and may be null; callers test it, so without a manager a press
// does nothing.
AdmobManager* Ads() { return AdmobManager::instance.Get(); }
}  // namespace

void AdmobTestCall::LoadInterstitial() {
  if (auto* a = Ads()) a->RequestInterstitial(false);
}
void AdmobTestCall::ShowInterstitial() {
  if (auto* a = Ads()) a->ShowInterstitial();
}
void AdmobTestCall::LoadBanner() {
  if (auto* a = Ads()) a->RequestBanner();
}
void AdmobTestCall::ShowBanner() {
  if (auto* a = Ads()) a->ShowBannerAd();
}
void AdmobTestCall::HideBanner() {
  if (auto* a = Ads()) a->HideBannerAd();
}
void AdmobTestCall::DestroyBanner() {
  if (auto* a = Ads()) a->DestroyBannerAd();
}
void AdmobTestCall::LoadRewardedBasedVideo() {
  if (auto* a = Ads()) a->RequestRewardedVideo();
}
void AdmobTestCall::ShowRewardedVideo() {
  if (auto* a = Ads()) a->ShowRewardBasedVideo();
}
// Needs no ad manager, and reads sceneToLoad at the moment of the press.
void AdmobTestCall::SceneLoad() { GetRuntime().LoadScene(sceneToLoad); }
