// The one object that talks to the advertising service. It lives for the whole run: it
// survives scene loads, and a second copy brought by a later scene removes itself.
//
// Each advert kind (banner, interstitial, rewarded video, rewarded interstitial) has three slots
// with their own unit ids (AdSlots); an index per kind names the slot the next request fills, and
// failures move it on. The indices belong to the one manager, which lives for the whole run, so
// they last the run as class-wide ones would, while two runtimes (tests) keep theirs apart.
// Every request carries the consent extra "npa"; the rewarded interstitial is asked for only
// once the player has answered the consent question, and a changed answer drops and asks again
// for every loaded advert. A watched rewarded video pays the reward chosen before it was shown
// ("AdForCar", "AdForFuel"). At most one interstitial a minute is shown.
//
// `instance` follows the first-created rule: the first manager publishes itself and keeps the
// field for the run; a later copy destroys itself without touching it.
//
// Banner failures are retried after a capped exponential backoff (BannerBackoff.h) rather than at
// once, so a device without fill or network does not send a storm of requests.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/BannerBackoff.h"
#include "engine/services/Ads.h"
#include "engine/scene/Component.h"
#include "engine/ui/UI.h"

/// The three slots of one advert kind: their unit ids, the adverts in them and the slot the next
/// request fills.
template <class Ad>
struct AdSlots {
  static constexpr std::size_t kCount = 3;
  /// Unit id of each slot (the scene sets them).
  std::array<std::string, kCount> unitId;
  /// The advert of each slot; empty until requested (rewarded interstitials: until one loaded).
  std::array<std::shared_ptr<Ad>, kCount> ad;
  /// The slot the next request fills (the kind's bannerNo, intersNo, rewardBasedVideoNo or
  /// rewardInterBasedVideoNo). Only 0, 1 and 2 occur; while it holds anything else a request does
  /// nothing.
  int next = 0;

  bool NextValid() const { return next >= 0 && next < static_cast<int>(kCount); }
  /// `next` as an index; only when NextValid().
  std::size_t NextIndex() const { return static_cast<std::size_t>(next); }
  /// Moves `next` on, 0 -> 1 -> 2 -> 0 (a value outside the slots stays).
  void Advance() {
    if (NextValid()) next = (next + 1) % static_cast<int>(kCount);
  }
  /// The lowest slot whose advert satisfies `ok` (a held advert by default).
  template <class Pred>
  std::optional<std::size_t> First(Pred ok) const {
    for (std::size_t k = 0; k < kCount; ++k)
      if (ad[k] && ok(*ad[k])) return k;
    return std::nullopt;
  }
  std::optional<std::size_t> First() const {
    return First([](const Ad&) { return true; });
  }
};

class AdmobManager final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "AdmobManager"; }
  const lk::OperationTable* Operations() const override;

  /// The one live manager: the first created (a later copy destroys itself).
  static lk::Ref<AdmobManager> instance;

  /// What the manager needs of the session controller, which sits above this folder; the scene
  /// code fills it in. The payouts return false when there is no controller to pay.
  struct SessionHooks {
    std::function<bool()> RewardForCar;
    std::function<bool()> RewardedFuel;
    std::function<lk::SceneObject*()> loading_advert_panel;
  };
  SessionHooks session;

  enum class BannerAdSizes {
    StandardBanner_320x50 = 0,
    LargeBanner_320x100 = 1,
    IABMediumRectangle_300x250 = 2,
    IABBanner_468x60 = 3,
    Leaderboard_728x90 = 4,
    SmartBanner = 5,
  };

  // -- the slots of each kind (the scene sets their unit ids) --
  AdSlots<lk::ads::BannerView> banner;
  AdSlots<lk::ads::InterstitialAd> interstitial;
  AdSlots<lk::ads::RewardedAd> rewarded;
  AdSlots<lk::ads::RewardedInterstitialAd> rewardedInterstitial;

  // -- settings (the scene sets them) --
  BannerAdSizes bannerAdsize = BannerAdSizes::StandardBanner_320x50;
  lk::ads::AdPosition bannerAdPosition = lk::ads::AdPosition::Bottom;
  bool loadBannerInStart = true;
  bool testAds = false;
  /// Shortest real time from one interstitial's sequence to the next; ShowInterstitial asked
  /// sooner shows nothing. [s] [Limit: >= 0]
  double minInterstitialSpacing = 60.0;

  // -- state --
  /// The consent flag sent as "npa": 1 non-personalised, 0 personalised.
  int NpaValue = 1;

  // -- requests and shows --
  void RequestInterstitial(bool showInstantly);
  void ShowInterstitial();
  void RequestBanner();
  void RequestBanner(lk::Vector2 custom_BannerSize, lk::Vector2 custom_BannerPos);
  void RequestBanner(lk::ads::AdSize BannerSize, lk::ads::AdPosition BannerPos, bool Hide);
  void ShowBannerAd();
  void HideBannerAd();
  void DestroyBannerAd();
  void RequestRewardedVideo();
  void ShowRewardBasedVideo();
  bool IsVideoAdReady0() const { return IsVideoAdReady(0); }
  bool IsVideoAdReady1() const { return IsVideoAdReady(1); }
  bool IsVideoAdReady2() const { return IsVideoAdReady(2); }
  void RequestRewardedInterstitialVideo();
  void ShowRewardedInterstitialAd();
  void AllRewardsOnWatchingRewardedAds();
  void GiveReward();

  /// The player changed the consent choice after the first start: requests from now on carry it,
  /// and every advert loaded under the old choice is dropped and requested again. False when the
  /// choice is the one in use (nothing happens).
  bool SetConsent(int npa);
  /// The consent screen was answered (`fromMenu`: opened again from the menu, so the choice
  /// applies at once): asks for the banner and, the first time, the rewarded interstitial.
  void ConsentAnswered(int npa, bool fromMenu);
  /// The player has answered the consent question ("yesprivacy").
  bool ConsentGiven() const;
  /// A full-screen advert of this manager is on screen (between its opening and its close).
  bool FullScreenAdvertOpen() const { return fullScreenOpen_ > 0; }

  // -- analytics events --
  using S = const std::string&;
  void OneParamAnalyticsFunc(S EventName, S param1, S param1Value);
  void TwoParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value);
  void ThreeParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3, S param3Value);
  void FourParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3, S param3Value,
                              S param4, S param4Value);
  void FiveParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3, S param3Value,
                              S param4, S param4Value, S param5, S param5Value);
  void SixParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3, S param3Value,
                             S param4, S param4Value, S param5, S param5Value, S param6, S param6Value);
  void SevenParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3,
                               S param3Value, S param4, S param4Value, S param5, S param5Value, S param6,
                               S param6Value, S param7, S param7Value);
  void EightParamAnalyticsFunc(S EventName, S param1, S param1Value, S param2, S param2Value, S param3,
                               S param3Value, S param4, S param4Value, S param5, S param5Value, S param6,
                               S param6Value, S param7, S param7Value, S param8, S param8Value);

  // -- what happened this run (reports, tests) --
  struct RequestRecord {
    std::string kind;  ///< "banner", "interstitial", "rewarded", "rewardedInterstitial"
    int slot = 0;
    std::string unit;
    std::optional<std::string> npa;  ///< the "npa" extra, or none
  };
  std::vector<RequestRecord> requests;
  /// Calls of the session controller so far (ShowInterstitial, ShowRewardBasedVideo,
  /// RequestRewardedVideo from any caller).
  int interstitialRequests = 0;
  int rewardedShowRequests = 0;
  int rewardedLoadRequests = 0;
  struct Counts {
    int interstitial = 0, rewarded = 0, rewardedInterstitial = 0;
  };
  /// Adverts that opened on screen, by kind.
  Counts shown;
  /// Adverts asked to show that could not go up, by kind.
  Counts failedToShow;
  struct Rewards {
    int fuel = 0, car = 0;
  } rewards;
  /// The consent screen was shown in this run.
  bool consentShown = false;
  /// A banner view is loaded and not hidden.
  bool BannerVisible() const;
  /// The banner retry policy and its state.
  BannerBackoff bannerBackoff;

  /// Test ids of the advertising service's maker, used while testAds is true.
  static constexpr const char* kTestBannerId = "ca-app-pub-3940256099942544/6300978111";
  static constexpr const char* kTestInterstitialId = "ca-app-pub-3940256099942544/1033173712";
  static constexpr const char* kTestRewardedId = "ca-app-pub-3940256099942544/5224354917";

 protected:
  void OnCreate() override;
  void Start() override;
  void Update() override;

 private:
  lk::ads::AdsSdk* Sdk() const;
  lk::ads::AdRequest ConsentRequest() const;
  bool IsVideoAdReady(std::size_t k) const;
  void Record(std::string kind, int slot, const std::string& unit, const lk::ads::AdRequest& request);
  lk::Task wait_advert(std::size_t k);
  void wait_advert0() { StartSequence(wait_advert(0)); }
  void wait_advert1() { StartSequence(wait_advert(1)); }
  void wait_advert2() { StartSequence(wait_advert(2)); }
  void SubscribeBanner(lk::ads::BannerView& view, std::size_t slot);
  void SubscribeInterstitial(lk::ads::InterstitialAd& ad);
  void SubscribeRewarded(lk::ads::RewardedAd& ad);
  void SubscribeRewardedInterstitial(lk::ads::RewardedInterstitialAd& ad);
  void ShowHeldRewardedInterstitial(std::size_t k);
  void AdLoadCallback(std::shared_ptr<lk::ads::RewardedInterstitialAd> ad, std::optional<lk::ads::AdError> error);
  void userEarnedRewardCallback(const lk::ads::Reward& reward);
  void HandleBannerFailure();
  void AdvertOpened(int* counter);
  void AdvertClosed();
  void LogEvent(S EventName, std::vector<std::pair<std::string, std::string>> parameters);

  // Banner views that finished loading, and those hidden, by slot.
  std::array<bool, 3> bannerLoaded_{};
  std::array<bool, 3> bannerHidden_{};
  std::optional<double> bannerRetryAt_;  // real time of the next banner request after a failure
  const void* lastScene_ = nullptr;
  int fullScreenOpen_ = 0;
  std::optional<double> lastInterstitialAt_;  // real time the last interstitial sequence began
  bool rewardedInterstitialAsked_ = false;
  bool lastReachable_ = true;
  double reachabilityCheckedAt_ = -1.0;
};
