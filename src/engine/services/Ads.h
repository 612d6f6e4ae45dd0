// The advertising service as game code sees it: banner views, interstitials, rewarded videos and
// rewarded interstitials, requests with one string extra, and the events of each advert.
//
// Events: every handler below runs on the main thread, at the start of the frame after the event
// happened (never inside the call that caused it). A handler left empty is skipped. Advert objects
// are shared: the service keeps the one on screen alive until it is dismissed, so an advert whose
// slot was refilled while it plays still reports its events.
//
// One service per runtime, installed by the app (InstallAds); tests install fakes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lk {

class Runtime;

namespace ads {

/// An advert request: at most one string extra in the game's use.
struct AdRequest {
  std::vector<std::pair<std::string, std::string>> extras;
  /// A request with one extra `key` = `value`.
  static AdRequest WithExtra(std::string key, std::string value) { return {{{std::move(key), std::move(value)}}}; }
  /// The value of extra `key`, or nullopt.
  std::optional<std::string> Extra(std::string_view key) const {
    for (const auto& [k, v] : extras)
      if (k == key) return v;
    return std::nullopt;
  }
};

/// A banner size in density-independent pixels (reference pixels of the 1280 x 720 canvas).
struct AdSize {
  int width = 320, height = 50;
  /// Spans the full screen width (the smart banner); `width` is then ignored.
  bool fullWidth = false;
  bool operator==(const AdSize&) const = default;
};
inline constexpr AdSize kBannerSize{320, 50};
inline constexpr AdSize kLargeBannerSize{320, 100};
inline constexpr AdSize kMediumRectangleSize{300, 250};
inline constexpr AdSize kIABBannerSize{468, 60};
inline constexpr AdSize kLeaderboardSize{728, 90};
inline constexpr AdSize kSmartBannerSize{0, 50, true};

/// Where a banner sits on the screen.
enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };

/// Why a load or a show failed, in the service's words ("no fill", "network unreachable" ...).
struct AdError {
  std::string message;
};

struct Reward {
  std::string type = "coins";
  double amount = 1;
};

/// Revenue of one impression (rewarded interstitials report it).
struct AdValue {
  long long valueMicros = 0;
  std::string currency = "USD";
};

class BannerView {
 public:
  virtual ~BannerView() = default;
  /// Starts loading; shown at its place once loaded unless hidden.
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  /// Takes the banner off the screen for good; no event follows.
  virtual void Destroy() = 0;

  std::function<void()> OnAdLoaded;
  std::function<void(const AdError&)> OnAdFailedToLoad;
  std::function<void()> OnAdOpening;
  std::function<void()> OnAdClosed;
};

class InterstitialAd {
 public:
  virtual ~InterstitialAd() = default;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual bool IsLoaded() const = 0;
  /// Shows it full screen when loaded; otherwise does nothing.
  virtual void Show() = 0;
  /// Frees it; one already on screen stays until dismissed.
  virtual void Destroy() = 0;

  std::function<void()> OnAdLoaded;
  std::function<void(const AdError&)> OnAdFailedToLoad;
  std::function<void()> OnAdOpening;
  /// A loaded interstitial that could not go up (another advert on screen, a failed show).
  std::function<void(const AdError&)> OnAdFailedToShow;
  std::function<void()> OnAdClosed;
};

class RewardedAd {
 public:
  virtual ~RewardedAd() = default;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual bool IsLoaded() const = 0;
  /// Shows it full screen; the reward event comes only when it was watched to its end.
  virtual void Show() = 0;

  std::function<void()> OnAdLoaded;
  std::function<void(const AdError&)> OnAdFailedToLoad;
  std::function<void()> OnAdOpening;
  std::function<void(const AdError&)> OnAdFailedToShow;
  std::function<void(const Reward&)> OnUserEarnedReward;
  std::function<void()> OnAdClosed;
};

class RewardedInterstitialAd {
 public:
  virtual ~RewardedInterstitialAd() = default;
  /// Shows it full screen; `onReward` runs when it was watched to its end.
  virtual void Show(std::function<void(const Reward&)> onReward) = 0;

  std::function<void(const AdError&)> OnAdFailedToPresent;
  std::function<void()> OnAdDidPresent;
  std::function<void()> OnAdDidDismiss;
  std::function<void(const AdValue&)> OnPaidEvent;
};

/// Completion of a rewarded-interstitial load: the advert, or an error.
using RewardedInterstitialLoaded = std::function<void(std::shared_ptr<RewardedInterstitialAd>, std::optional<AdError>)>;

class AdsSdk {
 public:
  virtual ~AdsSdk() = default;
  /// Starts the service; `onComplete` runs once it is ready (on the main thread, a frame later).
  virtual void Initialize(std::function<void()> onComplete) = 0;
  /// A banner of a standard size at an anchor.
  virtual std::shared_ptr<BannerView> CreateBanner(const std::string& unitId, AdSize size, AdPosition position) = 0;
  /// A banner of a custom size whose top-left corner is at (x, y). [reference px]
  virtual std::shared_ptr<BannerView> CreateBanner(const std::string& unitId, AdSize size, int x, int y) = 0;
  virtual std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& unitId) = 0;
  virtual std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& unitId) = 0;
  /// Loads a rewarded interstitial; `done` gets the advert or the error.
  virtual void LoadRewardedInterstitial(const std::string& unitId, const AdRequest& request,
                                        RewardedInterstitialLoaded done) = 0;
};

/// Installs `sdk` as the advertising service of `rt` (nullptr removes it); the caller keeps it
/// alive until it removes it.
void InstallAds(Runtime& rt, AdsSdk* sdk);
/// The advertising service of `rt`, or nullptr when none is installed.
AdsSdk* AdsOf(const Runtime& rt);

}  // namespace ads
}  // namespace lk
