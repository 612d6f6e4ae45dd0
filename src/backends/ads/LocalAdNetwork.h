// The local ad network: the advertising service of the game, with a real network's behaviour and
// the studio's own inventory. Loads complete after a latency and fill or fail ("no fill",
// "network unreachable"); a shown advert can fail to show; full-screen interstitials and
// rewarded videos play for their length with a countdown and a close button that appears when
// the countdown allows; a rewarded video pays only when watched to its end; banners sit at their
// anchor and size. Fill, latency and failures come from data/ads.json and the command line.
//
// Time is real time (the frame's unscaled length), so adverts run on while the game is paused.
// In headless runs (autoClose) an advert closes itself at its end.
//
// Frame hooks: BeginFrame delivers the events of the frame before, then advances the clock and
// the loads and the advert on screen; Render brings the overlay widgets (AdOverlay) up to date.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/services/Ads.h"
#include "engine/core/Color.h"
#include "engine/scene/Runtime.h"

namespace lk {

class AdOverlay;

/// One advert of the studio's inventory.
struct AdCreative {
  std::string id;
  std::string title;     ///< the advertised game
  std::string tagline;
  std::string action = "PLAY FREE";  ///< caption of the call-to-action button
  std::string link;      ///< opened when the advert is clicked (http, https or market)
  Color skyTop{0.10f, 0.12f, 0.35f, 1}, skyBottom{0.95f, 0.45f, 0.25f, 1}, accent{1.0f, 0.72f, 0.1f, 1};
  /// Drawing of the animated picture: "city" (skyline and road), "coast" (hills by the road) or "night".
  std::string scene = "city";
};

struct AdNetworkConfig {
  /// Share of loads that fill. [Limit: 0..1]
  double fill = 0.9;
  /// Load latency, uniform in [latencyMin, latencyMax]. [s]
  double latencyMin = 0.4, latencyMax = 1.5;
  /// Share of shows that fail to show. [Limit: 0..1]
  double showFailure = 0.0;
  /// Interstitial length and when its close button appears. [s]
  double interstitialSeconds = 6.0, interstitialCloseAfter = 5.0;
  /// Rewarded video length (at most 30 s) and when it may be skipped (without reward). [s]
  double rewardedSeconds = 15.0, rewardedCloseAfter = 5.0;
  /// Close adverts at their end by themselves (headless runs).
  bool autoClose = false;
  /// Paint the creatives' animated pictures (30 a second, about 1 ms each). Off where nothing
  /// shows them (headless runs): the advert's widgets, times and payouts are the same either way.
  bool paintPictures = true;
  /// Seed of the fill, latency and creative choices.
  std::uint64_t seed = 1;
  std::vector<AdCreative> creatives;
};

/// Reads `file` (JSON) over `config`; errors go to `log` and leave the fields they concern as they
/// were. False when the file could not be used at all.
bool LoadAdNetworkConfig(const std::filesystem::path& file, AdNetworkConfig& config, Log& log);

class LocalAdNetwork final : public ads::AdsSdk, public RuntimeSystem {
 public:
  /// Longest rewarded video. [s]
  static constexpr double kMaxRewardedSeconds = 30.0;

  /// `rt` must outlive the network. Call Attach to hook it into the runtime.
  LocalAdNetwork(Runtime& rt, AdNetworkConfig config);
  ~LocalAdNetwork() override;
  LocalAdNetwork(const LocalAdNetwork&) = delete;
  LocalAdNetwork& operator=(const LocalAdNetwork&) = delete;

  /// Hooks into the frame and installs the service; Detach (also done by the destructor) undoes it.
  void Attach();
  void Detach();

  // -- ads::AdsSdk --
  void Initialize(std::function<void()> onComplete) override;
  std::shared_ptr<ads::BannerView> CreateBanner(const std::string& unitId, ads::AdSize size, ads::AdPosition position) override;
  std::shared_ptr<ads::BannerView> CreateBanner(const std::string& unitId, ads::AdSize size, int x, int y) override;
  std::shared_ptr<ads::InterstitialAd> CreateInterstitial(const std::string& unitId) override;
  std::shared_ptr<ads::RewardedAd> CreateRewardedAd(const std::string& unitId) override;
  void LoadRewardedInterstitial(const std::string& unitId, const ads::AdRequest& request,
                                ads::RewardedInterstitialLoaded done) override;

  // -- RuntimeSystem --
  void BeginFrame(double realDt) override;
  void Render() override;

  // -- the advert on screen (overlay, input, scripts) --
  enum class Kind { Interstitial, Rewarded, RewardedInterstitial };
  struct Presentation {
    Kind kind = Kind::Interstitial;
    const AdCreative* creative = nullptr;
    double elapsed = 0.0;      ///< [s]
    double length = 0.0;       ///< [s]
    double closeAfter = 0.0;   ///< [s]
    bool rewarded = false;     ///< the reward was earned
    std::uint64_t serial = 0;  ///< counts presentations, from 1
  };
  /// The full-screen advert on screen, or nullptr.
  const Presentation* OnScreen() const { return screen_ ? &screen_->view : nullptr; }
  /// True when the advert on screen may be closed now.
  bool CanClose() const;
  /// Closes the advert on screen when its close button is showing (the close button, the back
  /// key, scripts). False when there is none or it may not close yet.
  bool CloseAdvert();
  /// The player clicked the advert on screen or the banner `index` of Banners(): opens its link.
  void ClickAdvert();
  void ClickBanner(std::size_t index);

  struct BannerState {
    ads::AdSize size;
    ads::AdPosition position = ads::AdPosition::Bottom;
    std::optional<std::pair<int, int>> at;  ///< custom top-left corner [reference px]
    const AdCreative* creative = nullptr;
  };
  /// The banners on screen (loaded, shown, not destroyed), in creation order.
  std::vector<BannerState> Banners() const;

  /// Service clock: real seconds since the network started. [s]
  double Now() const { return now_; }
  const AdNetworkConfig& Config() const { return config_; }
  /// Adverts shown so far, by kind.
  int Shown(Kind kind) const { return shownCounts_[static_cast<int>(kind)]; }

  struct BannerImpl;
  struct InterstitialImpl;
  struct RewardedImpl;
  struct RewardedInterstitialImpl;

 private:
  struct Load {
    double due;
    std::function<void()> done;
  };
  struct Screen {
    Presentation view;
    std::shared_ptr<void> keep;  // the advert object stays alive while on screen
    std::function<void()> onReward;
    std::function<void()> onClose;
    bool ended = false;
  };

  friend struct BannerImpl;
  friend struct InterstitialImpl;
  friend struct RewardedImpl;
  friend struct RewardedInterstitialImpl;

  /// Queues `event` for the start of the next frame.
  void Post(std::function<void()> event);
  /// Starts a load that completes after the latency: filled, or with an error.
  void StartLoad(std::function<void(std::optional<ads::AdError>)> done);
  /// Puts a full-screen advert up; false (with `error`) when it cannot show.
  [[nodiscard]] bool Present(Kind kind, std::shared_ptr<void> keep, std::function<void()> onReward, std::function<void()> onClose,
               std::string& error);
  const AdCreative* PickCreative();
  bool Reachable() const;
  double Uniform();

  Runtime* rt_;
  AdNetworkConfig config_;
  std::mt19937_64 random_;
  double now_ = 0.0;
  std::vector<std::function<void()>> events_;
  std::vector<Load> loads_;
  std::optional<Screen> screen_;
  std::vector<std::weak_ptr<BannerImpl>> banners_;
  std::unique_ptr<AdOverlay> overlay_;
  int shownCounts_[3] = {0, 0, 0};
  std::size_t nextCreative_ = 0;
  std::uint64_t presentations_ = 0;
  bool attached_ = false;
};

}  // namespace lk
