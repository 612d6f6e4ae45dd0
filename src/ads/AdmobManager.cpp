/*
 * Fills the advert slots from the advertising service, shows what has loaded, and turns the
 * service's events back into counters, payouts and new requests. OnCreate settles which copy
 * lives, Start reads the consent flag and makes the first requests, and Update drives the banner
 * retries in real time. A request fills the slot named by its kind's `next`, so code that wants a
 * given slot sets `next` first. Handlers go through WireEvents, which ties them to the manager's
 * lifetime. The analytics helpers at the end stand apart and only forward to LogEvent.
 */
#include "ads/AdmobManager.h"

#include "engine/services/Analytics.h"
#include "engine/core/Log.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "progress/ProgressKeys.h"

// Starts out null, which is how the first OnCreate knows that it may claim the field.
lk::Ref<AdmobManager> AdmobManager::instance;

namespace {

using lk::ads::AdError;
using lk::ads::AdRequest;

constexpr const char* kRed = "<color=red>";
constexpr const char* kEnd = "</color> ";

// How often the manager looks at the network while it waits to retry a banner. [s]
constexpr double kReachabilityPeriod = 1.0;

// The line each event of an advert kind writes to the log (nullptr: the kind has no such event).
// Rewarded interstitials name theirs differently: presented is their opening, failed to present
// their failure to show, dismissed their close.
struct EventLines {
  const char* loaded = nullptr;
  const char* failedToLoad = nullptr;
  const char* opening = nullptr;
  const char* failedToShow = nullptr;
  const char* closed = nullptr;
  const char* paid = nullptr;
};

// The initialisers are positional, so their order must follow the fields of EventLines. The
// nullptr keeps the closing line in its own place.
constexpr EventLines kBannerLines{"HandleAdLoaded event received ", "HandleFailedToReceiveAd event received with message: ",
                                  "HandleAdOpened event received", nullptr, "HandleAdClosed event received"};
constexpr EventLines kInterstitialLines{"HandleInterstitialLoaded event received",
                                        "HandleInterstitialFailedToLoad event received with message: ",
                                        "HandleInterstitialOpened event received",
                                        "HandleInterstitialFailedToShow event received with message: ",
                                        "HandleInterstitialClosed event received"};
constexpr EventLines kRewardedLines{"HandleRewardedAdLoaded event received",
                                    "HandleRewardedAdFailedToLoad event received with message: ",
                                    "HandleRewardedAdOpening event received",
                                    "HandleRewardedAdFailedToShow event received with message: ",
                                    "HandleRewardedAdClosed event received"};
// The two load lines are nullptr because this kind reports the end of a load through
// AdLoadCallback, not through events of the advert.
constexpr EventLines kRewardedInterstitialLines{nullptr,
                                                nullptr,
                                                "Rewarded interstitial ad has presented.",
                                                "Rewarded interstitial ad has failed to present.",
                                                "Rewarded interstitial ad has dismissed presentation.",
                                                "Rewarded interstitial ad has received a paid event."};

// What the manager does after an event's log line (empty: nothing more).
struct EventActions {
  // Each action is handed the manager when the event arrives, so the lambdas need not capture
  // `this` and run only after the handler has found the manager alive.
  std::function<void(AdmobManager&)> loaded, failedToLoad, opening, failedToShow, closed;
};

// Sets every event handler of `ad` to write its line and then run its action, for as long as the
// manager exists. A failure line that ends in "message: " gets the service's own text.
template <class Ad>
void WireEvents(Ad& ad, lk::Ref<AdmobManager> self, const EventLines& lines, EventActions then = {}) {
  // Builds a handler without arguments. It keeps only the pointer to the line, which is valid
  // after WireEvents returns because the lines are string literals.
  auto plain = [self](const char* line, std::function<void(AdmobManager&)> act) {
    return [self, line, act = std::move(act)] {
      if (!self) return;
      self->GetLog().Info(line);
      if (act) act(*self);
    };
  };
  auto failure = [self](const char* line, std::function<void(AdmobManager&)> act) {
    return [self, line, act = std::move(act)](const AdError& e) {
      if (!self) return;
      // A string_view cannot be built from nullptr, so a failure line may be left out only for an
      // advert type that lacks the matching handler.
      const std::string_view text(line);
      // With the text "No fill", a line ending in "message: " is logged as "...message: No fill".
      // The rewarded interstitial's "has failed to present." is logged unchanged.
      self->GetLog().Info(text.ends_with("message: ") ? std::string(text) + e.message : std::string(text));
      if (act) act(*self);
    };
  };
  // Each `requires` test asks at compile time whether this advert type has the handler, so one
  // template serves types with different event names and the absent ones are compiled out.
  if constexpr (requires { ad.OnAdLoaded; }) ad.OnAdLoaded = plain(lines.loaded, std::move(then.loaded));
  if constexpr (requires { ad.OnAdFailedToLoad; })
    ad.OnAdFailedToLoad = failure(lines.failedToLoad, std::move(then.failedToLoad));
  if constexpr (requires { ad.OnAdOpening; }) ad.OnAdOpening = plain(lines.opening, std::move(then.opening));
  if constexpr (requires { ad.OnAdFailedToShow; })
    ad.OnAdFailedToShow = failure(lines.failedToShow, std::move(then.failedToShow));
  if constexpr (requires { ad.OnAdClosed; }) ad.OnAdClosed = plain(lines.closed, std::move(then.closed));
  // The presentation names reuse the opening, failedToShow and closed entries. The actions are
  // moved out of `then`, so this relies on an advert type having just one of the two names for an
  // event.
  if constexpr (requires { ad.OnAdDidPresent; }) ad.OnAdDidPresent = plain(lines.opening, std::move(then.opening));
  if constexpr (requires { ad.OnAdFailedToPresent; })
    ad.OnAdFailedToPresent = failure(lines.failedToShow, std::move(then.failedToShow));
  if constexpr (requires { ad.OnAdDidDismiss; }) ad.OnAdDidDismiss = plain(lines.closed, std::move(then.closed));
  if constexpr (requires { ad.OnPaidEvent; })
    ad.OnPaidEvent = [self, line = lines.paid](const lk::ads::AdValue&) {
      if (self) self->GetLog().Info(line);
    };
}

// The unit id of the slot to fill, or the service maker's test id while test adverts are on
// (kinds without a test id pass nullptr).
template <class Ad>
std::string UnitFor(const AdSlots<Ad>& slots, std::size_t k, bool testAds, const char* testId) {
  return testAds && testId ? std::string(testId) : slots.unitId[k];
}

}  // namespace

// Lists the methods that can be called by name. The wait_advert entries go through wrappers
// without parameters, one for each slot.
const lk::OperationTable* AdmobManager::Operations() const {
  // A function-local static: built on the first call and shared by later ones, so the returned
  // pointer stays valid. The cast on RequestBanner picks the overload without arguments out of
  // three.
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

// Looked up afresh on each call and null when there is no advertising service, so callers test it
// before use.
lk::ads::AdsSdk* AdmobManager::Sdk() const { return lk::ads::AdsOf(GetRuntime()); }

// Built anew for each request, so a change of NpaValue reaches the next request without further
// work. The flag travels as text, for example "1".
AdRequest AdmobManager::ConsentRequest() const { return AdRequest::WithExtra("npa", std::to_string(NpaValue)); }

void AdmobManager::Record(std::string kind, int slot, const std::string& unit, const AdRequest& request) {
  // The "npa" value is read back from the request itself, so the record holds what was sent even
  // if NpaValue changes later.
  requests.push_back({std::move(kind), slot, unit, request.Extra("npa")});
}

void AdmobManager::OnCreate() {
  // A later copy returns before it touches `instance`. Destroying it does not stop its other
  // callbacks at once, hence the same ownership test in Start and Update.
  if (instance && instance.Get() != this) {
    GetRuntime().Destroy(GetObject());
    return;
  }
  instance = this;
  GetRuntime().KeepAcrossLoads(GetObject());
}

void AdmobManager::Start() {
  // A copy brought by a later scene is on its way out.
  if (instance.Get() != this) return;
  lk::Runtime& rt = GetRuntime();
  // Seeds the values that Update compares with, so the first frame does not take the starting
  // scene or an existing connection for a change.
  lastScene_ = rt.ActiveScene();
  lastReachable_ = rt.App().InternetReachable();
  lk::ads::AdsSdk* sdk = Sdk();
  if (!sdk) {
    GetLog().Warning("No advertising service: no adverts this run");
    return;
  }
  // Must come before the first request, because each request packs the current NpaValue.
  NpaValue = rt.Prefs().GetInt(progress::kNpa.name, progress::kNpa.defaultValue);
  sdk->Initialize([] {});
  // `next` is set by hand to fill slots 0, 1 and 2 in turn, as a request does not move it on by
  // itself. It is left at 2 when the loop ends.
  for (int k = 0; k < static_cast<int>(AdSlots<lk::ads::InterstitialAd>::kCount); ++k) {
    interstitial.next = k;
    RequestInterstitial(false);
  }
  // The banner waits for a stored consent answer of 1 as well as the scene's setting. Without the
  // answer, ConsentAnswered asks for it later.
  if (rt.Prefs().GetInt(progress::kYesPrivacy.name, progress::kYesPrivacy.defaultValue) == 1 && loadBannerInStart)
    RequestBanner();
  for (int k = 0; k < static_cast<int>(AdSlots<lk::ads::RewardedAd>::kCount); ++k) {
    rewarded.next = k;
    RequestRewardedVideo();
  }
  // Returns without a request while the consent question is unanswered, so it can be called here
  // unconditionally.
  RequestRewardedInterstitialVideo();
}

void AdmobManager::Update() {
  if (instance.Get() != this) return;
  lk::Runtime& rt = GetRuntime();
  // A scene load gives a banner that gave up a new budget of retries.
  if (rt.ActiveScene() != lastScene_) {
    lastScene_ = rt.ActiveScene();
    // Only a banner that has given up is revived here. One that still has a retry scheduled keeps
    // its time.
    if (bannerBackoff.GaveUp()) {
      bannerBackoff.Reset();
      if (Sdk()) RequestBanner();
    }
  }
  const double now = rt.GetTime().RealTime();
  // The last check starts at -1, so the first frame already passes: at time 0 the difference is
  // 1.0, which meets the period.
  if (now - reachabilityCheckedAt_ >= kReachabilityPeriod) {
    reachabilityCheckedAt_ = now;
    const bool reachable = rt.App().InternetReachable();
    // The network came back: a failing banner is asked for again at once.
    if (reachable && !lastReachable_ && bannerBackoff.Failures() > 0) {
      // Resetting the backoff restarts the failure count, and clearing the retry time stops the
      // old schedule from firing a second request after this one.
      bannerBackoff.Reset();
      bannerRetryAt_.reset();
      if (Sdk()) RequestBanner();
    }
    // Stored only after the comparison above, which needs the previous state to tell a return of
    // the network from a network that was there all along.
    lastReachable_ = reachable;
  }
  if (bannerRetryAt_ && now >= *bannerRetryAt_) {
    // Cleared before the request, since RequestBanner can return early without clearing it and
    // would then be called again on each frame.
    bannerRetryAt_.reset();
    RequestBanner();
  }
}

// -- interstitials --

void AdmobManager::RequestInterstitial(bool showInstantly) {
  lk::ads::AdsSdk* sdk = Sdk();
  // An index outside the slots or an absent service makes the request do nothing, and nothing is
  // recorded.
  if (!interstitial.NextValid() || !sdk) return;
  const std::size_t k = interstitial.NextIndex();
  GetLog().Info(std::string(kRed) + "Request: " + kEnd + std::to_string(k));
  // The old advert is told to release itself before its slot is overwritten, as the service may
  // still hold it after the pointer is gone.
  if (interstitial.ad[k]) interstitial.ad[k]->Destroy();
  const std::string id = UnitFor(interstitial, k, testAds, kTestInterstitialId);
  interstitial.ad[k] = sdk->CreateInterstitial(id);
  lk::ads::InterstitialAd& ad = *interstitial.ad[k];
  // Handlers are attached before LoadAd so that an event raised during the load finds them in
  // place.
  SubscribeInterstitial(ad);
  const AdRequest request = ConsentRequest();
  Record("interstitial", static_cast<int>(k), id, request);
  ad.LoadAd(request);
  if (showInstantly) ad.Show();
}

void AdmobManager::SubscribeInterstitial(lk::ads::InterstitialAd& ad) {
  EventActions then;
  // The counter is passed by address so that AdvertOpened can serve all the full-screen kinds. It
  // points into the manager itself and so lives as long as `m`.
  then.opening = [](AdmobManager& m) { m.AdvertOpened(&m.shown.interstitial); };
  then.failedToShow = [](AdmobManager& m) { ++m.failedToShow.interstitial; };
  then.closed = [](AdmobManager& m) { m.AdvertClosed(); };
  WireEvents(ad, lk::Ref<AdmobManager>(this), kInterstitialLines, std::move(then));
}

void AdmobManager::ShowInterstitial() {
  // Counted before any test, so this is the number of calls and not of adverts shown.
  ++interstitialRequests;
  if (!Sdk()) return;
  GetLog().Info("Interstitial");
  // One interstitial a minute at most: the garage's and the ride start's would come seconds apart.
  const double now = GetRuntime().GetTime().RealTime();
  // With a spacing of 60 and a last start at 100 s, a call at 130 s is refused and logs 30, while
  // one at 160 s passes because 60 is not less than 60. Before the first interstitial there is no
  // time to compare, so the call passes.
  if (lastInterstitialAt_ && now - *lastInterstitialAt_ < minInterstitialSpacing) {
    GetLog().Info("Interstitial not shown: the last one began " + std::to_string(static_cast<int>(now - *lastInterstitialAt_)) +
                  " s ago");
    return;
  }
  if (const auto k = interstitial.First([](const lk::ads::InterstitialAd& a) { return a.IsLoaded(); })) {
    // The spacing runs from the start of the sequence, about two seconds before the advert is
    // asked to show. Stamping it here also refuses a second call made during that wait.
    lastInterstitialAt_ = now;
    GetLog().Info(std::string(kRed) + "Show: " + kEnd + std::to_string(*k));
    StartSequence(wait_advert(*k));
    return;
  }
  // Nothing was loaded, so this call shows nothing and asks for an advert that a later call may
  // find. The spacing clock is left alone.
  RequestInterstitial(false);
}

// Runs as a coroutine: panel on at 0 s, advert shown at 2 s, panel off at 3 s, and slot `k`
// requested again at 5 s.
lk::Task AdmobManager::wait_advert(std::size_t k) {
  // Real-time waits: the sequence runs on while the game is paused.
  auto showPanel = [this](bool active) {
    // The panel is looked up on each use and not kept across the waits, because a scene load in
    // between could remove it. With no hook or no panel the sequence goes on without one.
    lk::SceneObject* panel = session.loading_advert_panel ? session.loading_advert_panel() : nullptr;
    if (panel) panel->SetActive(active);
  };
  showPanel(true);
  co_await lk::WaitRealSeconds(2);
  // The slot is read again after the wait, since a consent change may have put another advert in
  // it. It can also be empty when the sequence was started by name.
  if (interstitial.ad[k]) interstitial.ad[k]->Show();
  co_await lk::WaitRealSeconds(1);
  showPanel(false);
  co_await lk::WaitRealSeconds(2);
  // Points the request at the slot just shown, so showing slot 1 refills slot 1 whatever `next`
  // was before.
  interstitial.next = static_cast<int>(k);
  RequestInterstitial(false);
}

// -- banners --

void AdmobManager::RequestBanner() {
  using lk::ads::AdSize;
  // Stays empty if bannerAdsize holds a value outside the enumerators, and then no banner is
  // requested.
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
  if (!banner.NextValid() || !sdk) return;
  const std::size_t k = banner.NextIndex();
  // This request replaces any pending retry. Clearing must come before LoadAd, so that a failure
  // of the new load can set a time of its own.
  bannerRetryAt_.reset();
  if (banner.ad[k]) banner.ad[k]->Destroy();
  const std::string id = UnitFor(banner, k, testAds, kTestBannerId);
  banner.ad[k] = sdk->CreateBanner(id, BannerSize, BannerPos);
  // The flags describe the view in the slot, not the slot itself, so a new view starts as neither
  // loaded nor hidden.
  bannerLoaded_[k] = bannerHidden_[k] = false;
  SubscribeBanner(*banner.ad[k], k);
  const AdRequest request = ConsentRequest();
  Record("banner", static_cast<int>(k), id, request);
  banner.ad[k]->LoadAd(request);
  if (Hide) HideBannerAd();
}

void AdmobManager::RequestBanner(lk::Vector2 custom_BannerSize, lk::Vector2 custom_BannerPos) {
  lk::ads::AdsSdk* sdk = Sdk();
  if (!banner.NextValid() || !sdk) return;
  const std::size_t k = banner.NextIndex();
  bannerRetryAt_.reset();
  if (banner.ad[k]) banner.ad[k]->Destroy();
  const std::string id = UnitFor(banner, k, false, nullptr);
  // The casts drop fractions, so a width of 320.7 becomes 320.
  const lk::ads::AdSize size{static_cast<int>(custom_BannerSize.x), static_cast<int>(custom_BannerSize.y), false};
  // The two integers pick the CreateBanner overload that places the view by coordinates and not by
  // a named position.
  banner.ad[k] = sdk->CreateBanner(id, size, static_cast<int>(custom_BannerPos.x), static_cast<int>(custom_BannerPos.y));
  bannerLoaded_[k] = bannerHidden_[k] = false;
  SubscribeBanner(*banner.ad[k], k);
  const AdRequest request = ConsentRequest();
  Record("banner", static_cast<int>(k), id, request);
  banner.ad[k]->LoadAd(request);
}

void AdmobManager::SubscribeBanner(lk::ads::BannerView& view, std::size_t slot) {
  // Events of a view that its slot has replaced since are stale: only logged.
  const lk::ads::BannerView* me = &view;
  auto current = [slot, me](AdmobManager& m) { return m.banner.ad[slot].get() == me; };
  EventActions then;
  then.loaded = [slot, current](AdmobManager& m) {
    if (!current(m)) return;
    m.bannerLoaded_[slot] = true;
    m.bannerBackoff.OnSuccess();
  };
  then.failedToLoad = [current](AdmobManager& m) {
    if (current(m)) m.HandleBannerFailure();
  };
  WireEvents(view, lk::Ref<AdmobManager>(this), kBannerLines, std::move(then));
}

void AdmobManager::HandleBannerFailure() {
  // Moves on before the retry is scheduled, so after a failure in slot 0 the next request goes to
  // slot 1.
  banner.Advance();
  const std::optional<double> delay = bannerBackoff.OnFailure(GetRuntime().GetRandom().Value());
  // No delay means the retries are used up. bannerRetryAt_ then stays empty, and Update starts
  // again on a scene change or when the network returns.
  if (!delay) {
    GetLog().Warning("Banner: " + std::to_string(bannerBackoff.Failures()) +
                     " loads failed in a row; no more requests until the next scene or the network comes back");
    return;
  }
  bannerRetryAt_ = GetRuntime().GetTime().RealTime() + *delay;
}

void AdmobManager::ShowBannerAd() {
  // Works on the lowest slot that holds a view, whether or not it has loaded. With no view at all
  // the call does nothing.
  const std::optional<std::size_t> first = banner.First();
  if (!first) return;
  banner.ad[*first]->Show();
  bannerHidden_[*first] = false;
}

void AdmobManager::HideBannerAd() {
  GetLog().Info("Banner Hidden");
  const std::optional<std::size_t> first = banner.First();
  if (!first) return;
  banner.ad[*first]->Hide();
  // Remembered here because BannerVisible answers from these flags and does not ask the view.
  bannerHidden_[*first] = true;
}

void AdmobManager::DestroyBannerAd() {
  const std::optional<std::size_t> first = banner.First();
  if (!first) return;
  const std::size_t k = *first;
  banner.ad[k]->Destroy();
  // Destroy needs the view, so the pointer is dropped after it. From then on late events of that
  // view no longer match the slot and are only logged.
  banner.ad[k].reset();
  bannerLoaded_[k] = bannerHidden_[k] = false;
}

bool AdmobManager::BannerVisible() const {
  // A view counts when it is held, has finished loading and is not hidden. One such slot is
  // enough.
  for (std::size_t k = 0; k < AdSlots<lk::ads::BannerView>::kCount; ++k)
    if (banner.ad[k] && bannerLoaded_[k] && !bannerHidden_[k]) return true;
  return false;
}

// -- rewarded videos --

void AdmobManager::RequestRewardedVideo() {
  // Counts calls from anywhere, including Start and the refills, even if no request follows.
  ++rewardedLoadRequests;
  lk::ads::AdsSdk* sdk = Sdk();
  if (!sdk) return;
  GetLog().Info("Request Reward");
  if (!rewarded.NextValid()) return;
  const std::size_t k = rewarded.NextIndex();
  GetLog().Info(std::string(kRed) + "Rewarded Video Request: " + kEnd + std::to_string(k));
  const std::string id = UnitFor(rewarded, k, testAds, kTestRewardedId);
  // The old advert is only released here, not destroyed as an interstitial is, because it may be
  // the one on screen after ShowRewardBasedVideo.
  rewarded.ad[k] = sdk->CreateRewardedAd(id);
  const AdRequest request = ConsentRequest();
  Record("rewarded", static_cast<int>(k), id, request);
  rewarded.ad[k]->LoadAd(request);
  SubscribeRewarded(*rewarded.ad[k]);
}

void AdmobManager::SubscribeRewarded(lk::ads::RewardedAd& ad) {
  lk::Ref<AdmobManager> self(this);
  EventActions then;
  // A failed load only moves the index on. The next slot is tried when something calls
  // RequestRewardedVideo again.
  then.failedToLoad = [](AdmobManager& m) { m.rewarded.Advance(); };
  then.opening = [](AdmobManager& m) { m.AdvertOpened(&m.shown.rewarded); };
  then.failedToShow = [](AdmobManager& m) { ++m.failedToShow.rewarded; };
  then.closed = [](AdmobManager& m) { m.AdvertClosed(); };
  WireEvents(ad, self, kRewardedLines, std::move(then));
  // Set apart from WireEvents because it takes the reward and logs after paying. The payout hangs
  // on this event and not on the close, so an advert closed without it pays nothing.
  ad.OnUserEarnedReward = [self](const lk::ads::Reward&) {
    if (!self) return;
    self->AllRewardsOnWatchingRewardedAds();
    self->RequestRewardedVideo();
    self->GetLog().Info("Reward");
  };
}

// Does no range check: `k` must be 0, 1 or 2. An empty slot counts as not ready.
bool AdmobManager::IsVideoAdReady(std::size_t k) const { return rewarded.ad[k] && rewarded.ad[k]->IsLoaded(); }

// Tries three things in order: a loaded rewarded video, a held rewarded interstitial, and failing
// both a request for a rewarded interstitial, in which case nothing is shown by this call.
void AdmobManager::ShowRewardBasedVideo() {
  ++rewardedShowRequests;
  if (!Sdk()) return;
  if (!GetRuntime().App().InternetReachable()) return;
  if (const auto k = rewarded.First([](const lk::ads::RewardedAd& a) { return a.IsLoaded(); })) {
    // Makes the refill below land in the slot being shown: if only slot 1 is loaded, slot 1 is
    // shown and slot 1 is requested again.
    rewarded.next = static_cast<int>(*k);
    // The ad on screen keeps its own handlers, so its payout still arrives after the refill.
    const std::shared_ptr<lk::ads::RewardedAd> ad = rewarded.ad[*k];
    ad->Show();
    RequestRewardedVideo();
    GetLog().Info(std::string(kRed) + "Rewarded Video Show: " + kEnd + std::to_string(*k));
    return;
  }
  // Needs no IsLoaded test, because AdLoadCallback fills these slots only with adverts that have
  // loaded.
  if (const auto k = rewardedInterstitial.First()) {
    ShowHeldRewardedInterstitial(*k);
    return;
  }
  RequestRewardedInterstitialVideo();
}

// -- rewarded interstitials --

void AdmobManager::RequestRewardedInterstitialVideo() {
  lk::ads::AdsSdk* sdk = Sdk();
  if (!sdk || !rewardedInterstitial.NextValid()) return;
  // Asked for only once the player has answered the consent question (ConsentAnswered).
  if (!ConsentGiven()) return;
  const std::size_t k = rewardedInterstitial.NextIndex();
  const std::string id = UnitFor(rewardedInterstitial, k, false, nullptr);
  const AdRequest request = ConsentRequest();
  Record("rewardedInterstitial", static_cast<int>(k), id, request);
  // Set once a request is really sent, so one turned away by the checks above does not stop
  // ConsentAnswered from asking later.
  rewardedInterstitialAsked_ = true;
  lk::Ref<AdmobManager> self(this);
  // No advert exists yet, so the slot stays as it is during the load. AdLoadCallback chooses the
  // slot from `next` as it stands when the load ends.
  sdk->LoadRewardedInterstitial(id, request,
                                [self](std::shared_ptr<lk::ads::RewardedInterstitialAd> ad, std::optional<AdError> error) {
                                  if (self) self->AdLoadCallback(std::move(ad), std::move(error));
                                });
}

void AdmobManager::AdLoadCallback(std::shared_ptr<lk::ads::RewardedInterstitialAd> ad, std::optional<AdError> error) {
  // A failed load leaves the slots and the index as they were.
  if (error || !ad) return;
  if (!rewardedInterstitial.NextValid()) return;
  const std::size_t k = rewardedInterstitial.NextIndex();
  rewardedInterstitial.ad[k] = std::move(ad);
  // The advert is reached through its slot, since `ad` is empty after the move above.
  SubscribeRewardedInterstitial(*rewardedInterstitial.ad[k]);
}

void AdmobManager::SubscribeRewardedInterstitial(lk::ads::RewardedInterstitialAd& ad) {
  EventActions then;
  // An advert that could not be presented moves the index on and asks for another at once, unlike
  // the other full-screen kinds, which only count the failure.
  then.failedToShow = [](AdmobManager& m) {
    ++m.failedToShow.rewardedInterstitial;
    m.rewardedInterstitial.Advance();
    m.RequestRewardedInterstitialVideo();
  };
  then.opening = [](AdmobManager& m) { m.AdvertOpened(&m.shown.rewardedInterstitial); };
  then.closed = [](AdmobManager& m) { m.AdvertClosed(); };
  WireEvents(ad, lk::Ref<AdmobManager>(this), kRewardedInterstitialLines, std::move(then));
}

void AdmobManager::ShowHeldRewardedInterstitial(std::size_t k) {
  lk::Ref<AdmobManager> self(this);
  // Slot `k` must hold an advert, and both callers take `k` from First(). The reward comes through
  // the callback given to Show, not through a handler set beforehand.
  rewardedInterstitial.ad[k]->Show([self](const lk::ads::Reward& r) {
    if (self) self->userEarnedRewardCallback(r);
  });
}

void AdmobManager::ShowRewardedInterstitialAd() {
  if (const auto k = rewardedInterstitial.First()) ShowHeldRewardedInterstitial(*k);
}

void AdmobManager::userEarnedRewardCallback(const lk::ads::Reward&) { AllRewardsOnWatchingRewardedAds(); }

// -- payout --

void AdmobManager::AllRewardsOnWatchingRewardedAds() { GiveReward(); }

void AdmobManager::GiveReward() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  // The car flag is tested first, so if both flags are 1 only that reward is paid, and if neither
  // is, nothing is. The flags are read here and not cleared.
  if (prefs.GetInt(progress::kAdForCar.name, progress::kAdForCar.defaultValue) == 1) {
    // An unset hook is tested before the call because calling an empty std::function throws. A
    // payout that returns false is logged and left out of the `rewards` count.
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

bool AdmobManager::ConsentGiven() const {
  return GetRuntime().Prefs().GetInt(progress::kYesPrivacy.name, progress::kYesPrivacy.defaultValue) == 1;
}

bool AdmobManager::SetConsent(int npa) {
  // Any value but 0 counts as 1, so 5 is stored as 1. Comparing after this step keeps 5 from
  // looking like a change when 1 is in use.
  const int value = npa == 0 ? 0 : 1;
  if (value == NpaValue) return false;
  // Set before the reloads below, whose requests pack it. Only the field changes; the stored
  // preference is not written here.
  NpaValue = value;
  if (!Sdk()) return true;
  // Adverts loaded under the old choice must not be shown under the new one: every filled slot
  // is dropped and asked for again (the advert on screen, if any, plays out).
  GetLog().Info("Advert consent changed: every loaded advert is requested again");
  // The requests below are steered through `next`, so the old values are kept and put back. With
  // `next` at 2 and slots 0 and 1 filled, both are requested again and `next` ends at 2 as before.
  const int nextInterstitial = interstitial.next, nextRewarded = rewarded.next, nextBanner = banner.next;
  for (int k = 0; k < static_cast<int>(AdSlots<lk::ads::InterstitialAd>::kCount); ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    if (interstitial.ad[i]) {
      interstitial.next = k;
      RequestInterstitial(false);
    }
    if (rewarded.ad[i]) {
      rewarded.next = k;
      RequestRewardedVideo();
    }
    if (banner.ad[i]) {
      banner.next = k;
      RequestBanner();
    }
  }
  interstitial.next = nextInterstitial;
  rewarded.next = nextRewarded;
  banner.next = nextBanner;
  bool heldRewardedInterstitial = false;
  // These slots are emptied instead of refilled in place, because a new advert arrives only
  // through the load callback. However many were held, a single request follows.
  for (auto& ad : rewardedInterstitial.ad) {
    heldRewardedInterstitial = heldRewardedInterstitial || ad;
    ad.reset();
  }
  if (heldRewardedInterstitial) RequestRewardedInterstitialVideo();
  return true;
}

void AdmobManager::ConsentAnswered(int npa, bool fromMenu) {
  // `npa` is applied only when the screen came from the menu. `reloaded` is true only if the
  // choice really changed.
  const bool reloaded = fromMenu && SetConsent(npa);
  // The reload asked for the banner already when one was held.
  if (!reloaded || !banner.First()) RequestBanner();
  // RequestRewardedInterstitialVideo tests the stored answer itself, so the caller must have saved
  // it before this call or nothing is asked for.
  if (!rewardedInterstitialAsked_) RequestRewardedInterstitialVideo();
}

void AdmobManager::AdvertOpened(int* counter) {
  // Adds to the counter of the advert's kind and to the number of open full-screen adverts, which
  // AdvertClosed takes down again.
  ++*counter;
  ++fullScreenOpen_;
}

void AdmobManager::AdvertClosed() {
  // Stops at zero. A close without an opening would otherwise leave -1, and the next advert to
  // open would bring it to 0 and not count as open.
  if (fullScreenOpen_ > 0) --fullScreenOpen_;
}

// -- analytics --

void AdmobManager::LogEvent(S EventName, std::vector<std::pair<std::string, std::string>> parameters) {
  // Without an analytics service the event is dropped silently, so callers need no test of their
  // own.
  if (lk::analytics::AnalyticsSdk* a = lk::analytics::AnalyticsOf(GetRuntime())) a->LogEvent(EventName, parameters);
}

// This and the wider forms below turn flat name and value arguments into pairs, in the order
// given. Names are not checked for duplicates or empty text.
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
  // The widest form, with eight pairs. A further one would also need its declaration in the class,
  // as LogEvent is private.
  LogEvent(EventName, {{param1, param1Value}, {param2, param2Value}, {param3, param3Value}, {param4, param4Value},
                       {param5, param5Value}, {param6, param6Value}, {param7, param7Value}, {param8, param8Value}});
}
