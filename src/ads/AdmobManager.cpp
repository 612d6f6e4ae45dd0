#include "ads/AdmobManager.h"

#include "engine/services/Analytics.h"
#include "engine/core/Log.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "progress/ProgressKeys.h"

lk::Ref<AdmobManager> AdmobManager::instance;
AdmobManager::SessionHooks AdmobManager::session;
int AdmobManager::bannerNo = 0;
int AdmobManager::intersNo = 0;
int AdmobManager::rewardBasedVideoNo = 0;
int AdmobManager::rewardInterBasedVideoNo = 0;

namespace {

using lk::ads::AdError;
using lk::ads::AdRequest;

constexpr const char* kRed = "<color=red>";
constexpr const char* kEnd = "</color> ";

constexpr std::size_t kSlots = 3;

bool ValidSlot(int k) { return k >= 0 && k <= 2; }
int NextSlot(int k) { return ValidSlot(k) ? (k + 1) % 3 : k; }
// The slot counters are ints (-1 style values are refused by ValidSlot); arrays take the checked index.
std::size_t SlotIndex(int k) { return static_cast<std::size_t>(k); }

// How often the manager looks at the network while it waits to retry a banner. [s]
constexpr double kReachabilityPeriod = 1.0;

}  // namespace

const lk::OperationTable* AdmobManager::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<AdmobManager>()
                                              .Add("RequestInterstitial", &AdmobManager::RequestInterstitial)
                                              .Add("ShowInterstitial", &AdmobManager::ShowInterstitial)
                                              .Add("RequestBanner", static_cast<void (AdmobManager::*)()>(&AdmobManager::RequestBanner))
                                              .Add("ShowBannerAd", &AdmobManager::ShowBannerAd)
                                              .Add("HideBannerAd", &AdmobManager::HideBannerAd)
                                              .Add("DestroyBannerAd", &AdmobManager::DestroyBannerAd)
                                              .Add("RequestRewardedVideo", &AdmobManager::RequestRewardedVideo)
                                              .Add("ShowRewardBasedVideo", &AdmobManager::ShowRewardBasedVideo)
                                              .Add("RequestRewardedInterstitialVideo", &AdmobManager::RequestRewardedInterstitialVideo)
                                              .Add("ShowRewardedInterstitialAd", &AdmobManager::ShowRewardedInterstitialAd)
                                              .Add("wait_advert0", &AdmobManager::wait_advert0)
                                              .Add("wait_advert1", &AdmobManager::wait_advert1)
                                              .Add("wait_advert2", &AdmobManager::wait_advert2)
                                              .Build();
  return &table;
}

lk::ads::AdsSdk* AdmobManager::Sdk() const { return lk::ads::AdsOf(GetRuntime()); }

const std::string& AdmobManager::SlotId(const std::string& id0, const std::string& id1, const std::string& id2,
                                        std::size_t k) const {
  return k == 0 ? id0 : k == 1 ? id1 : id2;
}

AdRequest AdmobManager::ConsentRequest() const { return AdRequest::WithExtra("npa", std::to_string(NpaValue)); }

void AdmobManager::Record(std::string kind, int slot, const std::string& unit, const AdRequest& request) {
  requests.push_back({std::move(kind), slot, unit, request.Extra("npa")});
}

void AdmobManager::OnCreate() {
  if (instance && instance.Get() != this) {
    GetRuntime().Destroy(GetObject());
    return;
  }
  instance = this;
  GetRuntime().KeepAcrossLoads(GetObject());
  // The slot indices are class-wide: a new run (a new runtime in tests) starts them afresh.
  bannerNo = intersNo = rewardBasedVideoNo = rewardInterBasedVideoNo = 0;
}

void AdmobManager::Start() {
  // A copy brought by a later scene is on its way out.
  if (instance.Get() != this) return;
  lk::Runtime& rt = GetRuntime();
  lastScene_ = rt.ActiveScene();
  lastReachable_ = rt.App().InternetReachable();
  lk::ads::AdsSdk* sdk = Sdk();
  if (!sdk) {
    GetLog().Warning("No advertising service: no adverts this run");
    return;
  }
  NpaValue = rt.Prefs().GetInt(progress::kNpa.name, progress::kNpa.defaultValue);
  sdk->Initialize([] {});
  for (std::size_t k = 0; k < kSlots; ++k) {
    intersNo = static_cast<int>(k);
    RequestInterstitial(false);
  }
  if (rt.Prefs().GetInt(progress::kYesPrivacy.name, progress::kYesPrivacy.defaultValue) == 1 && loadBannerInStart)
    RequestBanner();
  for (std::size_t k = 0; k < kSlots; ++k) {
    rewardBasedVideoNo = static_cast<int>(k);
    RequestRewardedVideo();
  }
  RequestRewardedInterstitialVideo();
}

void AdmobManager::Update() {
  if (instance.Get() != this) return;
  lk::Runtime& rt = GetRuntime();
  // A scene load gives a banner that gave up a new budget of retries.
  if (rt.ActiveScene() != lastScene_) {
    lastScene_ = rt.ActiveScene();
    if (bannerBackoff.GaveUp()) {
      bannerBackoff.Reset();
      if (Sdk()) RequestBanner();
    }
  }
  const double now = rt.GetTime().RealTime();
  if (now - reachabilityCheckedAt_ >= kReachabilityPeriod) {
    reachabilityCheckedAt_ = now;
    const bool reachable = rt.App().InternetReachable();
    // The network came back: a failing banner is asked for again at once.
    if (reachable && !lastReachable_ && bannerBackoff.Failures() > 0) {
      bannerBackoff.Reset();
      bannerRetryAt_.reset();
      if (Sdk()) RequestBanner();
    }
    lastReachable_ = reachable;
  }
  if (bannerRetryAt_ && now >= *bannerRetryAt_) {
    bannerRetryAt_.reset();
    RequestBanner();
  }
}

// -- interstitials --

void AdmobManager::RequestInterstitial(bool showInstantly) {
  lk::ads::AdsSdk* sdk = Sdk();
  if (!ValidSlot(intersNo) || !sdk) return;
  const std::size_t k = SlotIndex(intersNo);
  GetLog().Info(std::string(kRed) + "Request: " + kEnd + std::to_string(k));
  if (interstitial[k]) interstitial[k]->Destroy();
  const std::string& id = testAds ? std::string(kTestInterstitialId)
                                  : SlotId(ANDROID_InterstitialId0, ANDROID_InterstitialId1, ANDROID_InterstitialId2, k);
  interstitial[k] = sdk->CreateInterstitial(id);
  lk::ads::InterstitialAd& ad = *interstitial[k];
  lk::Ref<AdmobManager> self(this);
  ad.OnAdLoaded = [self] {
    if (self) self->GetLog().Info("HandleInterstitialLoaded event received");
  };
  ad.OnAdFailedToLoad = [self](const AdError&) {
    if (self) self->GetLog().Info("HandleInterstitialFailedToLoad event received with message: ");
  };
  ad.OnAdOpening = [self] {
    if (self) self->GetLog().Info("HandleInterstitialOpened event received");
  };
  ad.OnAdClosed = [self] {
    if (self) self->GetLog().Info("HandleInterstitialClosed event received");
  };
  const AdRequest request = ConsentRequest();
  Record("interstitial", static_cast<int>(k), id, request);
  ad.LoadAd(request);
  if (showInstantly) ad.Show();
}

void AdmobManager::ShowInterstitial() {
  ++interstitialRequests;
  if (!Sdk()) return;
  GetLog().Info("Interstitial");
  for (std::size_t k = 0; k < kSlots; ++k) {
    if (interstitial[k] && interstitial[k]->IsLoaded()) {
      GetLog().Info(std::string(kRed) + "Show: " + kEnd + std::to_string(k));
      StartSequence(wait_advert(k));
      return;
    }
  }
  RequestInterstitial(false);
}

lk::Task AdmobManager::wait_advert(std::size_t k) {
  // Real-time waits: the sequence runs on while the game is paused.
  auto showPanel = [](bool active) {
    lk::SceneObject* panel = session.loading_advert_panel ? session.loading_advert_panel() : nullptr;
    if (panel) panel->SetActive(active);
  };
  showPanel(true);
  co_await lk::WaitRealSeconds(2);
  if (interstitial[k]) {
    if (interstitial[k]->IsLoaded()) ++shown.interstitial;
    interstitial[k]->Show();
  }
  co_await lk::WaitRealSeconds(1);
  showPanel(false);
  co_await lk::WaitRealSeconds(2);
  intersNo = static_cast<int>(k);
  RequestInterstitial(false);
}

// -- banners --

void AdmobManager::RequestBanner() {
  using lk::ads::AdSize;
  std::optional<AdSize> size;
  switch (bannerAdsize) {
    case BannerAdSizes::StandardBanner_320x50: size = lk::ads::kBannerSize; break;
    // No standard size of its own in the request table: the 320 x 100 banner it names.
    case BannerAdSizes::LargeBanner_320x100: size = lk::ads::kLargeBannerSize; break;
    case BannerAdSizes::IABMediumRectangle_300x250: size = lk::ads::kMediumRectangleSize; break;
    case BannerAdSizes::IABBanner_468x60: size = lk::ads::kIABBannerSize; break;
    case BannerAdSizes::Leaderboard_728x90: size = lk::ads::kLeaderboardSize; break;
    case BannerAdSizes::SmartBanner: size = lk::ads::kSmartBannerSize; break;
  }
  if (!size) return;
  RequestBanner(*size, bannerAdPosition, false);
}

void AdmobManager::RequestBanner(lk::ads::AdSize BannerSize, lk::ads::AdPosition BannerPos, bool Hide) {
  lk::ads::AdsSdk* sdk = Sdk();
  if (!ValidSlot(bannerNo) || !sdk) return;
  const std::size_t k = SlotIndex(bannerNo);
  bannerRetryAt_.reset();
  if (bannerView[k]) bannerView[k]->Destroy();
  const std::string& id =
      testAds ? std::string(kTestBannerId) : SlotId(ANDROID_BannerId0, ANDROID_BannerId1, ANDROID_BannerId2, k);
  bannerView[k] = sdk->CreateBanner(id, BannerSize, BannerPos);
  bannerLoaded_[k] = bannerHidden_[k] = false;
  SubscribeBanner(*bannerView[k], k);
  const AdRequest request = ConsentRequest();
  Record("banner", static_cast<int>(k), id, request);
  bannerView[k]->LoadAd(request);
  if (Hide) HideBannerAd();
}

void AdmobManager::RequestBanner(lk::Vector2 custom_BannerSize, lk::Vector2 custom_BannerPos) {
  lk::ads::AdsSdk* sdk = Sdk();
  if (!ValidSlot(bannerNo) || !sdk) return;
  const std::size_t k = SlotIndex(bannerNo);
  bannerRetryAt_.reset();
  if (bannerView[k]) bannerView[k]->Destroy();
  const std::string& id = SlotId(ANDROID_BannerId0, ANDROID_BannerId1, ANDROID_BannerId2, k);
  const lk::ads::AdSize size{static_cast<int>(custom_BannerSize.x), static_cast<int>(custom_BannerSize.y), false};
  bannerView[k] = sdk->CreateBanner(id, size, static_cast<int>(custom_BannerPos.x), static_cast<int>(custom_BannerPos.y));
  bannerLoaded_[k] = bannerHidden_[k] = false;
  SubscribeBanner(*bannerView[k], k);
  const AdRequest request = ConsentRequest();
  Record("banner", static_cast<int>(k), id, request);
  bannerView[k]->LoadAd(request);
}

void AdmobManager::SubscribeBanner(lk::ads::BannerView& view, std::size_t slot) {
  lk::Ref<AdmobManager> self(this);
  // Events of a view that its slot has replaced since are stale: only logged.
  const lk::ads::BannerView* me = &view;
  auto current = [self, slot, me] { return self && self->bannerView[slot].get() == me; };
  view.OnAdLoaded = [self, slot, current] {
    if (!self) return;
    self->GetLog().Info("HandleAdLoaded event received ");
    if (!current()) return;
    self->bannerLoaded_[slot] = true;
    self->bannerBackoff.OnSuccess();
  };
  view.OnAdFailedToLoad = [self, current](const AdError&) {
    if (!self) return;
    self->GetLog().Info("HandleFailedToReceiveAd event received with message: ");
    if (current()) self->HandleBannerFailure();
  };
  view.OnAdOpening = [self] {
    if (self) self->GetLog().Info("HandleAdOpened event received");
  };
  view.OnAdClosed = [self] {
    if (self) self->GetLog().Info("HandleAdClosed event received");
  };
}

void AdmobManager::HandleBannerFailure() {
  bannerNo = NextSlot(bannerNo);
  const std::optional<double> delay = bannerBackoff.OnFailure(GetRuntime().GetRandom().Value());
  if (!delay) {
    GetLog().Warning("Banner: " + std::to_string(bannerBackoff.Failures()) +
                     " loads failed in a row; no more requests until the next scene or the network comes back");
    return;
  }
  bannerRetryAt_ = GetRuntime().GetTime().RealTime() + *delay;
}

namespace {
template <class Views>
std::optional<std::size_t> FirstView(const Views& views) {
  for (std::size_t k = 0; k < kSlots; ++k)
    if (views[k]) return k;
  return std::nullopt;
}
}  // namespace

void AdmobManager::ShowBannerAd() {
  const std::optional<std::size_t> first = FirstView(bannerView);
  if (!first) return;
  const std::size_t k = *first;
  bannerView[k]->Show();
  bannerHidden_[k] = false;
}

void AdmobManager::HideBannerAd() {
  GetLog().Info("Banner Hidden");
  const std::optional<std::size_t> first = FirstView(bannerView);
  if (!first) return;
  const std::size_t k = *first;
  bannerView[k]->Hide();
  bannerHidden_[k] = true;
}

void AdmobManager::DestroyBannerAd() {
  const std::optional<std::size_t> first = FirstView(bannerView);
  if (!first) return;
  const std::size_t k = *first;
  bannerView[k]->Destroy();
  bannerView[k].reset();
  bannerLoaded_[k] = bannerHidden_[k] = false;
}

bool AdmobManager::BannerVisible() const {
  for (std::size_t k = 0; k < kSlots; ++k)
    if (bannerView[k] && bannerLoaded_[k] && !bannerHidden_[k]) return true;
  return false;
}

// -- rewarded videos --

void AdmobManager::RequestRewardedVideo() {
  ++rewardedLoadRequests;
  lk::ads::AdsSdk* sdk = Sdk();
  if (!sdk) return;
  GetLog().Info("Request Reward");
  if (!ValidSlot(rewardBasedVideoNo)) return;
  const std::size_t k = SlotIndex(rewardBasedVideoNo);
  GetLog().Info(std::string(kRed) + "Rewarded Video Request: " + kEnd + std::to_string(k));
  const std::string& id = testAds ? std::string(kTestRewardedId)
                                  : SlotId(ANDROID_RewardedIdMy0, ANDROID_RewardedIdMy1, ANDROID_RewardedIdMy2, k);
  rewardBasedVideo[k] = sdk->CreateRewardedAd(id);
  const AdRequest request = ConsentRequest();
  Record("rewarded", static_cast<int>(k), id, request);
  rewardBasedVideo[k]->LoadAd(request);
  SubscribeRewarded(*rewardBasedVideo[k]);
}

void AdmobManager::SubscribeRewarded(lk::ads::RewardedAd& ad) {
  lk::Ref<AdmobManager> self(this);
  ad.OnAdLoaded = [self] {
    if (self) self->GetLog().Info("HandleRewardedAdLoaded event received");
  };
  ad.OnAdFailedToLoad = [self](const AdError&) {
    if (!self) return;
    self->GetLog().Info("HandleRewardedAdFailedToLoad event received with message: ");
    rewardBasedVideoNo = NextSlot(rewardBasedVideoNo);
  };
  ad.OnAdOpening = [self] {
    if (self) self->GetLog().Info("HandleRewardedAdOpening event received");
  };
  ad.OnAdFailedToShow = [self](const AdError&) {
    if (self) self->GetLog().Info("HandleRewardedAdFailedToShow event received with message: ");
  };
  ad.OnAdClosed = [self] {
    if (self) self->GetLog().Info("HandleRewardedAdClosed event received");
  };
  ad.OnUserEarnedReward = [self](const lk::ads::Reward&) {
    if (!self) return;
    self->AllRewardsOnWatchingRewardedAds();
    self->RequestRewardedVideo();
    self->GetLog().Info("Reward");
  };
}

bool AdmobManager::IsVideoAdReady(std::size_t k) const { return rewardBasedVideo[k] && rewardBasedVideo[k]->IsLoaded(); }

void AdmobManager::ShowRewardBasedVideo() {
  ++rewardedShowRequests;
  if (!Sdk()) return;
  if (!GetRuntime().App().InternetReachable()) return;
  for (std::size_t k = 0; k < kSlots; ++k) {
    if (!IsVideoAdReady(k)) continue;
    rewardBasedVideoNo = static_cast<int>(k);
    // The ad on screen keeps its own handlers, so its payout still arrives after the refill.
    const std::shared_ptr<lk::ads::RewardedAd> ad = rewardBasedVideo[k];
    ad->Show();
    ++shown.rewarded;
    RequestRewardedVideo();
    GetLog().Info(std::string(kRed) + "Rewarded Video Show: " + kEnd + std::to_string(k));
    return;
  }
  for (std::size_t k = 0; k < kSlots; ++k) {
    if (!rewardedInterstitialAd[k]) continue;
    lk::Ref<AdmobManager> self(this);
    rewardedInterstitialAd[k]->Show([self](const lk::ads::Reward& r) {
      if (self) self->userEarnedRewardCallback(r);
    });
    ++shown.rewardedInterstitial;
    return;
  }
  RequestRewardedInterstitialVideo();
}

// -- rewarded interstitials --

void AdmobManager::RequestRewardedInterstitialVideo() {
  lk::ads::AdsSdk* sdk = Sdk();
  if (!sdk || !ValidSlot(rewardInterBasedVideoNo)) return;
  const std::size_t k = SlotIndex(rewardInterBasedVideoNo);
  const std::string& id = SlotId(ANDROID_RewardedInterstitialId0, ANDROID_RewardedInterstitialId1,
                                 ANDROID_RewardedInterstitialId2, k);
  const AdRequest request;
  Record("rewardedInterstitial", static_cast<int>(k), id, request);
  lk::Ref<AdmobManager> self(this);
  sdk->LoadRewardedInterstitial(id, request,
                                [self](std::shared_ptr<lk::ads::RewardedInterstitialAd> ad, std::optional<AdError> error) {
                                  if (self) self->AdLoadCallback(std::move(ad), std::move(error));
                                });
}

void AdmobManager::AdLoadCallback(std::shared_ptr<lk::ads::RewardedInterstitialAd> ad, std::optional<AdError> error) {
  if (error || !ad) return;
  if (!ValidSlot(rewardInterBasedVideoNo)) return;
  const std::size_t k = SlotIndex(rewardInterBasedVideoNo);
  rewardedInterstitialAd[k] = std::move(ad);
  SubscribeRewardedInterstitial(*rewardedInterstitialAd[k]);
}

void AdmobManager::SubscribeRewardedInterstitial(lk::ads::RewardedInterstitialAd& ad) {
  lk::Ref<AdmobManager> self(this);
  ad.OnAdFailedToPresent = [self](const AdError&) {
    if (!self) return;
    self->GetLog().Info("Rewarded interstitial ad has failed to present.");
    rewardInterBasedVideoNo = NextSlot(rewardInterBasedVideoNo);
    self->RequestRewardedInterstitialVideo();
  };
  ad.OnAdDidPresent = [self] {
    if (self) self->GetLog().Info("Rewarded interstitial ad has presented.");
  };
  ad.OnAdDidDismiss = [self] {
    if (self) self->GetLog().Info("Rewarded interstitial ad has dismissed presentation.");
  };
  ad.OnPaidEvent = [self](const lk::ads::AdValue&) {
    if (self) self->GetLog().Info("Rewarded interstitial ad has received a paid event.");
  };
}

void AdmobManager::ShowRewardedInterstitialAd() {
  for (std::size_t k = 0; k < kSlots; ++k) {
    if (!rewardedInterstitialAd[k]) continue;
    lk::Ref<AdmobManager> self(this);
    rewardedInterstitialAd[k]->Show([self](const lk::ads::Reward& r) {
      if (self) self->userEarnedRewardCallback(r);
    });
    ++shown.rewardedInterstitial;
    return;
  }
}

void AdmobManager::userEarnedRewardCallback(const lk::ads::Reward&) { AllRewardsOnWatchingRewardedAds(); }

// -- payout --

void AdmobManager::AllRewardsOnWatchingRewardedAds() { GiveReward(); }

void AdmobManager::GiveReward() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  if (prefs.GetInt(progress::kAdForCar.name, progress::kAdForCar.defaultValue) == 1) {
    if (!session.RewardForCar || !session.RewardForCar()) {
      GetLog().Error("Reward for a bike not paid: no session controller in the scene");
      return;
    }
    ++rewards.car;
  } else if (prefs.GetInt(progress::kAdForFuel.name, progress::kAdForFuel.defaultValue) == 1) {
    if (!session.RewardedFuel || !session.RewardedFuel()) {
      GetLog().Error("Reward of fuel not paid: no session controller in the scene");
      return;
    }
    ++rewards.fuel;
  }
}

void AdmobManager::SetConsent(int npa) { NpaValue = npa == 0 ? 0 : 1; }

// -- analytics --

void AdmobManager::LogEvent(S EventName, std::vector<std::pair<std::string, std::string>> parameters) {
  if (lk::analytics::AnalyticsSdk* a = lk::analytics::AnalyticsOf(GetRuntime())) a->LogEvent(EventName, parameters);
}

void AdmobManager::OneParamAnalyticsFunc(S EventName, S param1, S param1Value) {
  LogEvent(EventName, {{param1, param1Value}});
}
void AdmobManager::TwoParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value) {
  LogEvent(EventName, {{param1, param1Value}, {param2, param2Value}});
}
void AdmobManager::ThreeParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3,
                                           S param3Value) {
  LogEvent(EventName, {{param1, param1Value}, {param2, param2Value}, {param3, param3Value}});
}
void AdmobManager::FourParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3,
                                          S param3Value, S param4, S param4Value) {
  LogEvent(EventName, {{param1, param1Value}, {param2, param2Value}, {param3, param3Value}, {param4, param4Value}});
}
void AdmobManager::FiveParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3,
                                          S param3Value, S param4, S param4Value, S param5, S param5Value) {
  LogEvent(EventName, {{param1, param1Value}, {param2, param2Value}, {param3, param3Value}, {param4, param4Value},
                       {param5, param5Value}});
}
void AdmobManager::SixParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3,
                                         S param3Value, S param4, S param4Value, S param5, S param5Value, S param6,
                                         S param6Value) {
  LogEvent(EventName, {{param1, param1Value}, {param2, param2Value}, {param3, param3Value}, {param4, param4Value},
                       {param5, param5Value}, {param6, param6Value}});
}
void AdmobManager::SevenParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3,
                                           S param3Value, S param4, S param4Value, S param5, S param5Value, S param6,
                                           S param6Value, S param7, S param7Value) {
  LogEvent(EventName, {{param1, param1Value}, {param2, param2Value}, {param3, param3Value}, {param4, param4Value},
                       {param5, param5Value}, {param6, param6Value}, {param7, param7Value}});
}
void AdmobManager::EightParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3,
                                           S param3Value, S param4, S param4Value, S param5, S param5Value, S param6,
                                           S param6Value, S param7, S param7Value, S param8, S param8Value) {
  LogEvent(EventName, {{param1, param1Value}, {param2, param2Value}, {param3, param3Value}, {param4, param4Value},
                       {param5, param5Value}, {param6, param6Value}, {param7, param7Value}, {param8, param8Value}});
}
