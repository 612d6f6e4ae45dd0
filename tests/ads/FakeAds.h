// A recording advertising service for the ad manager's tests: every advert object it hands out is
// kept, with the requests it was loaded with; a test decides what loads and fires the events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/services/Ads.h"

namespace ads_test {

using namespace lk::ads;

// Plays an ad network that never acts by itself. FakeAds creates adverts and shares ownership of
// them with the manager, so a test can still inspect one after the manager has dropped it. Loading
// only records the request, and showing or destroying only sets a flag or raises a count. The test
// decides the rest: it sets loaded, fires the event members, or calls the stored done and reward
// callbacks in the order it wants.
struct FakeBanner final : BannerView {
  std::string unit;
  AdSize size;
  AdPosition position = AdPosition::Bottom;
  std::vector<AdRequest> loads;
  bool shown = true, destroyed = false;
  void LoadAd(const AdRequest& r) override { loads.push_back(r); }
  void Show() override { shown = true; }
  void Hide() override { shown = false; }
  void Destroy() override { destroyed = true; }
};

struct FakeInterstitial final : InterstitialAd {
  std::string unit;
  std::vector<AdRequest> loads;
  // Adverts start unloaded, so nothing can be shown until a test says so.
  bool loaded = false, destroyed = false;
  int shows = 0;
  void LoadAd(const AdRequest& r) override { loads.push_back(r); }
  bool IsLoaded() const override { return loaded; }
  void Show() override { ++shows; }
  void Destroy() override { destroyed = true; }
};

struct FakeRewarded final : RewardedAd {
  std::string unit;
  std::vector<AdRequest> loads;
  bool loaded = false;
  int shows = 0;
  void LoadAd(const AdRequest& r) override { loads.push_back(r); }
  bool IsLoaded() const override { return loaded; }
  void Show() override { ++shows; }
};

struct FakeRewardedInterstitial final : RewardedInterstitialAd {
  int shows = 0;
  // Empty until Show has been called; calling it before that throws std::bad_function_call.
  std::function<void(const Reward&)> reward;
  void Show(std::function<void(const Reward&)> onReward) override {
    ++shows;
    reward = std::move(onReward);
  }
};

class FakeAds final : public AdsSdk {
 public:
  std::vector<std::shared_ptr<FakeBanner>> banners;
  std::vector<std::shared_ptr<FakeInterstitial>> interstitials;
  std::vector<std::shared_ptr<FakeRewarded>> rewarded;
  struct RiLoad {
    std::string unit;
    AdRequest request;
    // Left for the test to call, with an advert or with an error; until then the load stays
    // pending.
    RewardedInterstitialLoaded done;
  };
  std::vector<RiLoad> rewardedInterstitialLoads;
  int initialised = 0;

  // The completion callback is dropped, so the manager's start-up requests are seen to go out
  // without it.
  void Initialize(std::function<void()>) override { ++initialised; }
  std::shared_ptr<BannerView> CreateBanner(const std::string& unit, AdSize size, AdPosition position) override {
    auto b = std::make_shared<FakeBanner>();
    b->unit = unit;
    b->size = size;
    b->position = position;
    banners.push_back(b);
    return b;
  }
  // The coordinates are not kept; such a banner is recorded as TopLeft.
  std::shared_ptr<BannerView> CreateBanner(const std::string& unit, AdSize size, int, int) override {
    return CreateBanner(unit, size, AdPosition::TopLeft);
  }
  std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& unit) override {
    auto i = std::make_shared<FakeInterstitial>();
    i->unit = unit;
    interstitials.push_back(i);
    return i;
  }
  std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& unit) override {
    auto r = std::make_shared<FakeRewarded>();
    r->unit = unit;
    rewarded.push_back(r);
    return r;
  }
  void LoadRewardedInterstitial(const std::string& unit, const AdRequest& request, RewardedInterstitialLoaded done) override {
    rewardedInterstitialLoads.push_back({unit, request, std::move(done)});
  }
};

}  // namespace ads_test
