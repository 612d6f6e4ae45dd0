/*
 * Simulates an ad network inside the game: loads take a random time and may fail, and full-screen
 * adverts run on a timer. Advert objects ask StartLoad or Present for work, and BeginFrame moves
 * the clock, finishes due loads and ends the advert on screen. Callbacks to the game do not run
 * where their cause arises: they go through Post into a queue that the next BeginFrame empties
 * first, so a finished load is heard of one frame later. Only one full-screen advert can be up,
 * held in screen_, while banners are tracked by weak pointers.
 */
#include "backends/ads/LocalAdNetwork.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "backends/ui/AdOverlay.h"
#include "engine/services/Json.h"
#include "engine/core/Log.h"

namespace lk {

using ads::AdError;
using ads::AdRequest;

// -- the advert objects --

struct LocalAdNetwork::BannerImpl final : ads::BannerView, std::enable_shared_from_this<BannerImpl> {
  // A plain pointer that later calls and callbacks follow, so the network must outlive their use.
  LocalAdNetwork* net;
  BannerState state;
  bool loaded = false, hidden = false, destroyed = false;
  // Numbers the LoadAd calls so that only the newest counts: after two calls it is 2, and the
  // first load's answer, carrying 1, is dropped.
  unsigned generation = 0;

  BannerImpl(LocalAdNetwork* n, BannerState s) : net(n), state(s) {}

  void LoadAd(const AdRequest&) override {
    if (destroyed) return;
    const unsigned gen = ++generation;
    // A reload takes the banner off the screen until the new answer, because Visible needs this
    // flag.
    loaded = false;
    // The pending load shares ownership, so the banner lives until the answer even if the game
    // lets go of it.
    auto self = shared_from_this();
    net->StartLoad([self, gen](std::optional<AdError> error) {
      if (self->destroyed || gen != self->generation) return;
      if (error) {
        self->net->Post([self, e = *error] {
          // Destroy may come between the answer and its delivery, so the flag is tested again.
          if (!self->destroyed && self->OnAdFailedToLoad) {
            // The handler is copied before the call because it may replace or clear its own member
            // while it runs.
            auto f = self->OnAdFailedToLoad;
            f(e);
          }
        });
        return;
      }
      self->loaded = true;
      self->state.creative = self->net->PickCreative();
      self->net->Post([self] {
        if (!self->destroyed && self->OnAdLoaded) {
          auto f = self->OnAdLoaded;
          f();
        }
      });
    });
  }
  void Show() override { hidden = false; }
  void Hide() override { hidden = true; }
  void Destroy() override {
    destroyed = true;
    loaded = false;
  }
  bool Visible() const { return loaded && !hidden && !destroyed; }
};

// Can be loaded again after a showing, because Show clears only the loaded flag.
struct LocalAdNetwork::InterstitialImpl final : ads::InterstitialAd, std::enable_shared_from_this<InterstitialImpl> {
  LocalAdNetwork* net;
  bool loaded = false, destroyed = false;
  unsigned generation = 0;

  explicit InterstitialImpl(LocalAdNetwork* n) : net(n) {}

  void LoadAd(const AdRequest&) override {
    if (destroyed) return;
    const unsigned gen = ++generation;
    loaded = false;
    auto self = shared_from_this();
    net->StartLoad([self, gen](std::optional<AdError> error) {
      if (self->destroyed || gen != self->generation) return;
      self->loaded = !error;
      self->net->Post([self, error] {
        if (error && self->OnAdFailedToLoad) {
          auto f = self->OnAdFailedToLoad;
          f(*error);
        } else if (!error && self->OnAdLoaded) {
          auto f = self->OnAdLoaded;
          f();
        }
      });
    });
  }
  bool IsLoaded() const override { return loaded && !destroyed; }
  void Show() override {
    // Without a loaded advert Show does nothing and sends no event.
    if (!IsLoaded()) return;
    auto self = shared_from_this();
    std::string error;
    // Passing self lets the screen hold this object, so the close is reported even if the game has
    // dropped it. The empty reward callback marks that an interstitial earns none.
    const bool up = net->Present(
        Kind::Interstitial, self, {},
        [self] {
          self->net->Post([self] {
            if (self->OnAdClosed) {
              auto f = self->OnAdClosed;
              f();
            }
          });
        },
        error);
    // The loaded flag stays set after a refusal, so Show can be tried again without a new load.
    if (!up) {
      net->rt_->GetLog().Warning("Ad network: interstitial not shown: " + error);
      net->Post([self, error] {
        if (self->OnAdFailedToShow) {
          auto f = self->OnAdFailedToShow;
          f(AdError{error});
        }
      });
      return;
    }
    loaded = false;  // an interstitial is shown once
    // Queued before the advert can close, so OnAdOpening reaches the game ahead of OnAdClosed.
    net->Post([self] {
      if (self->OnAdOpening) {
        auto f = self->OnAdOpening;
        f();
      }
    });
  }
  void Destroy() override {
    // One on screen stays until dismissed and still reports its close.
    destroyed = true;
    loaded = false;
  }
};

// One object serves one showing: after a successful Show, LoadAd does nothing and IsLoaded stays
// false.
struct LocalAdNetwork::RewardedImpl final : ads::RewardedAd, std::enable_shared_from_this<RewardedImpl> {
  LocalAdNetwork* net;
  bool loaded = false, used = false;

  explicit RewardedImpl(LocalAdNetwork* n) : net(n) {}

  // Posts a call to the handler held in the given member. The handler is read at delivery, so one
  // set or cleared in the meantime counts; the arguments are copied now.
  template <class F, class... A>
  static void Fire(const std::shared_ptr<RewardedImpl>& self, F member, A... args) {
    self->net->Post([self, member, args...] {
      auto f = (*self).*member;
      if (f) f(args...);
    });
  }

  void LoadAd(const AdRequest&) override {
    if (used) return;
    auto self = shared_from_this();
    net->StartLoad([self](std::optional<AdError> error) {
      self->loaded = !error;
      if (error)
        Fire(self, &RewardedImpl::OnAdFailedToLoad, *error);
      else
        Fire(self, &RewardedImpl::OnAdLoaded);
    });
  }
  bool IsLoaded() const override { return loaded && !used; }
  void Show() override {
    auto self = shared_from_this();
    if (!IsLoaded()) {
      // Unlike the interstitial, a Show that comes too early or a second time is reported to the
      // game.
      Fire(self, &RewardedImpl::OnAdFailedToShow, AdError{"the advert is not ready"});
      return;
    }
    std::string error;
    const bool up = net->Present(
        Kind::Rewarded, self, [self] { Fire(self, &RewardedImpl::OnUserEarnedReward, ads::Reward{}); },
        [self] { Fire(self, &RewardedImpl::OnAdClosed); }, error);
    if (!up) {
      Fire(self, &RewardedImpl::OnAdFailedToShow, AdError{error});
      return;
    }
    // Set only once the advert is up, so a refused Show leaves it usable.
    used = true;
    Fire(self, &RewardedImpl::OnAdOpening);
  }
};

// Made by LoadRewardedInterstitial after a successful load, so it needs no loaded flag, only one
// for having been shown.
struct LocalAdNetwork::RewardedInterstitialImpl final : ads::RewardedInterstitialAd,
                                                        std::enable_shared_from_this<RewardedInterstitialImpl> {
  LocalAdNetwork* net;
  bool used = false;

  explicit RewardedInterstitialImpl(LocalAdNetwork* n) : net(n) {}

  template <class F, class... A>
  static void Fire(const std::shared_ptr<RewardedInterstitialImpl>& self, F member, A... args) {
    self->net->Post([self, member, args...] {
      auto f = (*self).*member;
      if (f) f(args...);
    });
  }

  void Show(std::function<void(const ads::Reward&)> onReward) override {
    auto self = shared_from_this();
    if (used) {
      Fire(self, &RewardedInterstitialImpl::OnAdFailedToPresent, AdError{"the advert was shown already"});
      return;
    }
    std::string error;
    const bool up = net->Present(
        Kind::RewardedInterstitial, self,
        [self, onReward] {
          self->net->Post([onReward] {
            if (onReward) onReward(ads::Reward{});
          });
        },
        [self] { Fire(self, &RewardedInterstitialImpl::OnAdDidDismiss); }, error);
    if (!up) {
      Fire(self, &RewardedInterstitialImpl::OnAdFailedToPresent, AdError{error});
      return;
    }
    used = true;
    // The queue keeps its order: the game hears of the showing first, then of the payment.
    Fire(self, &RewardedInterstitialImpl::OnAdDidPresent);
    Fire(self, &RewardedInterstitialImpl::OnPaidEvent, ads::AdValue{1500, "USD"});
  }
};

// -- the network --

LocalAdNetwork::LocalAdNetwork(Runtime& rt, AdNetworkConfig config)
    : rt_(&rt), config_(std::move(config)), random_(config_.seed), overlay_(std::make_unique<AdOverlay>(rt)) {
  overlay_->SetPaintPictures(config_.paintPictures);
  // Settings are brought into range here so that later code can use them unchecked. A limit is
  // settled before the value that depends on it: latencyMin 2 with latencyMax 1 gives 2 and 2, and
  // interstitialSeconds 0 with interstitialCloseAfter 5 gives 1 and 1.
  config_.fill = std::clamp(config_.fill, 0.0, 1.0);
  config_.showFailure = std::clamp(config_.showFailure, 0.0, 1.0);
  config_.latencyMin = std::max(0.0, config_.latencyMin);
  config_.latencyMax = std::max(config_.latencyMin, config_.latencyMax);
  config_.rewardedSeconds = std::clamp(config_.rewardedSeconds, 1.0, kMaxRewardedSeconds);
  config_.interstitialSeconds = std::max(1.0, config_.interstitialSeconds);
  config_.rewardedCloseAfter = std::clamp(config_.rewardedCloseAfter, 0.0, config_.rewardedSeconds);
  config_.interstitialCloseAfter = std::clamp(config_.interstitialCloseAfter, 0.0, config_.interstitialSeconds);
  // PickCreative takes a remainder by the number of creatives, so there must be at least one.
  if (config_.creatives.empty()) config_.creatives.push_back(AdCreative{"house", "Larkspan", "Ride the city", "PLAY", "", {}, {}, {}, "city"});
}

// Detach calls into the runtime, so the runtime must still exist if the network is attached.
LocalAdNetwork::~LocalAdNetwork() { Detach(); }

void LocalAdNetwork::Attach() {
  if (attached_) return;
  rt_->AddSystem(*this);
  ads::InstallAds(*rt_, this);
  attached_ = true;
}

void LocalAdNetwork::Detach() {
  if (!attached_) return;
  // Another network may have been installed since Attach; that one is left in place.
  if (ads::AdsOf(*rt_) == this) ads::InstallAds(*rt_, nullptr);
  rt_->RemoveSystem(*this);
  overlay_->Clear();
  attached_ = false;
}

// Loads, show failures and the first creative draw from the same seeded generator, so adding or
// reordering a draw changes the later results.
double LocalAdNetwork::Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

bool LocalAdNetwork::Reachable() const { return rt_->App().InternetReachable(); }

void LocalAdNetwork::Post(std::function<void()> event) { events_.push_back(std::move(event)); }

// Queues done for BeginFrame, which passes it an empty optional on success or the error.
void LocalAdNetwork::StartLoad(std::function<void(std::optional<AdError>)> done) {
  // With latencyMin 0.5, latencyMax 1.5 and a draw of 0.25, the load is due 0.75 after now_.
  const double latency = config_.latencyMin + (config_.latencyMax - config_.latencyMin) * Uniform();
  // The verdict is drawn now so that it does not depend on what else loads meanwhile.
  std::optional<AdError> error;
  // An offline load makes no second draw. With fill 0.8 a draw of 0.79 succeeds and one of 0.8
  // fails.
  if (!Reachable())
    error = AdError{"network unreachable"};
  else if (Uniform() >= config_.fill)
    error = AdError{"no fill"};
  loads_.push_back({now_ + latency, [done = std::move(done), error] { done(error); }});
}

// The pointer leads into config_.creatives and is kept by banners and the screen, so that list
// must not change afterwards. Zero means no start is chosen yet; with three creatives a start of 5
// gives the indexes 2, 0, 1.
const AdCreative* LocalAdNetwork::PickCreative() {
  // Round the inventory, from a random first one, so consecutive adverts differ.
  if (nextCreative_ == 0) nextCreative_ = 1 + static_cast<std::size_t>(Uniform() * 997);
  return &config_.creatives[nextCreative_++ % config_.creatives.size()];
}

// On refusal this fills error, returns false and calls neither callback, so the advert object has
// to tell the game.
bool LocalAdNetwork::Present(Kind kind, std::shared_ptr<void> keep, std::function<void()> onReward,
                             std::function<void()> onClose, std::string& error) {
  if (screen_) {
    error = "another advert is on screen";
    return false;
  }
  // With showFailure at 0 no number is drawn, so later draws are not shifted.
  if (config_.showFailure > 0 && Uniform() < config_.showFailure) {
    error = "the advert could not be shown";
    return false;
  }
  Screen s;
  s.view.kind = kind;
  s.view.creative = PickCreative();
  // A new number per showing tells two showings of the same creative apart.
  s.view.serial = ++presentations_;
  const bool rewarded = kind != Kind::Interstitial;
  s.view.length = rewarded ? config_.rewardedSeconds : config_.interstitialSeconds;
  s.view.closeAfter = rewarded ? config_.rewardedCloseAfter : config_.interstitialCloseAfter;
  s.keep = std::move(keep);
  s.onReward = std::move(onReward);
  s.onClose = std::move(onClose);
  screen_ = std::move(s);
  ++shownCounts_[static_cast<int>(kind)];
  rt_->GetLog().Info(std::string("Ad network: showing ") +
                     (kind == Kind::Interstitial ? "an interstitial" : kind == Kind::Rewarded ? "a rewarded video"
                                                                                              : "a rewarded interstitial") +
                     " (" + screen_->view.creative->id + ")");
  return true;
}

// With rewardedSeconds 30 and rewardedCloseAfter 5, a video can be closed from 5 on, but the
// reward comes only at 30.
bool LocalAdNetwork::CanClose() const {
  return screen_ && (screen_->ended || screen_->view.elapsed >= screen_->view.closeAfter);
}

bool LocalAdNetwork::CloseAdvert() {
  if (!CanClose()) return false;
  // The screen is emptied before onClose runs, so it is already free by then. The local copy keeps
  // the advert object alive until this call ends.
  Screen s = std::move(*screen_);
  screen_.reset();
  if (!s.ended && s.view.kind != Kind::Interstitial)
    rt_->GetLog().Info("Ad network: video closed before its end; no reward");
  if (s.onClose) s.onClose();
  return true;
}

// Only opens the link: the advert stays up and its time runs on.
void LocalAdNetwork::ClickAdvert() {
  if (screen_ && screen_->view.creative && !screen_->view.creative->link.empty())
    rt_->App().OpenURL(screen_->view.creative->link);
}

// The index counts visible banners only, in the order Banners() returns them, so both must see the
// same set. With the second of three hidden, index 1 is the third; an index past the end does
// nothing.
void LocalAdNetwork::ClickBanner(std::size_t index) {
  std::size_t i = 0;
  for (const auto& w : banners_) {
    auto b = w.lock();
    if (!b || !b->Visible()) continue;
    if (i++ != index) continue;
    Post([b] {
      if (b->OnAdOpening) {
        auto f = b->OnAdOpening;
        f();
      }
    });
    if (b->state.creative && !b->state.creative->link.empty()) rt_->App().OpenURL(b->state.creative->link);
    // The page opens outside the game, so the player is back at once.
    Post([b] {
      if (b->OnAdClosed) {
        auto f = b->OnAdClosed;
        f();
      }
    });
    return;
  }
}

std::vector<LocalAdNetwork::BannerState> LocalAdNetwork::Banners() const {
  std::vector<BannerState> out;
  for (const auto& w : banners_)
    if (auto b = w.lock(); b && b->Visible()) out.push_back(b->state);
  return out;
}

void LocalAdNetwork::Initialize(std::function<void()> onComplete) {
  // Posted even though there is nothing to wait for, so onComplete does not run inside the
  // caller's own call.
  Post([onComplete = std::move(onComplete)] {
    if (onComplete) onComplete();
  });
}

std::shared_ptr<ads::BannerView> LocalAdNetwork::CreateBanner(const std::string&, ads::AdSize size,
                                                              ads::AdPosition position) {
  BannerState s;
  s.size = size;
  s.position = position;
  auto b = std::make_shared<BannerImpl>(this, s);
  // Held weakly: the caller owns the banner, and BeginFrame drops the entry once the object is
  // gone or destroyed.
  banners_.push_back(b);
  return b;
}

std::shared_ptr<ads::BannerView> LocalAdNetwork::CreateBanner(const std::string&, ads::AdSize size, int x, int y) {
  BannerState s;
  s.size = size;
  s.at = std::pair{x, y};
  auto b = std::make_shared<BannerImpl>(this, s);
  banners_.push_back(b);
  return b;
}

std::shared_ptr<ads::InterstitialAd> LocalAdNetwork::CreateInterstitial(const std::string&) {
  return std::make_shared<InterstitialImpl>(this);
}

std::shared_ptr<ads::RewardedAd> LocalAdNetwork::CreateRewardedAd(const std::string&) {
  return std::make_shared<RewardedImpl>(this);
}

void LocalAdNetwork::LoadRewardedInterstitial(const std::string&, const AdRequest&, ads::RewardedInterstitialLoaded done) {
  StartLoad([this, done = std::move(done)](std::optional<AdError> error) {
    std::shared_ptr<RewardedInterstitialImpl> ad;
    // The callback gets either an advert and no error, or a null pointer and the error.
    if (!error) ad = std::make_shared<RewardedInterstitialImpl>(this);
    Post([done, ad, error] {
      if (done) done(ad, error);
    });
  });
}

void LocalAdNetwork::BeginFrame(double realDt) {
  // 1. What happened last frame reaches the game now.
  std::vector<std::function<void()>> events;
  // Handlers may post while they run. Swapping first leaves those events for the next frame and
  // keeps the vector being looped over unchanged.
  events.swap(events_);
  for (auto& e : events) e();

  // 2. The clock, the loads that are due and the advert on screen.
  if (realDt > 0) now_ += realDt;
  std::vector<Load> due;
  // Waiting loads move to the front and stay; due ones are taken out before any runs. With now_ at
  // 10 and loads due at 12, 9.5 and 9, the first stays and the others finish as 9, then 9.5.
  auto split = std::stable_partition(loads_.begin(), loads_.end(), [this](const Load& l) { return l.due > now_; });
  due.assign(std::make_move_iterator(split), std::make_move_iterator(loads_.end()));
  loads_.erase(split, loads_.end());
  // Loads due at the same time finish in the order they were requested.
  std::stable_sort(due.begin(), due.end(), [](const Load& a, const Load& b) { return a.due < b.due; });
  for (Load& l : due) l.done();

  if (screen_) {
    if (realDt > 0) screen_->view.elapsed += realDt;
    // The ended flag lets this happen once per showing. An advert closed earlier does not get
    // here, which is why it earns no reward.
    if (!screen_->ended && screen_->view.elapsed >= screen_->view.length) {
      screen_->ended = true;
      if (screen_->onReward) {
        screen_->view.rewarded = true;
        screen_->onReward();
      }
    }
    // Comes after onReward so that the reward is queued ahead of the close. CanClose agrees
    // because ended is set.
    if (screen_->ended && config_.autoClose) CloseAdvert();
  }
  banners_.erase(std::remove_if(banners_.begin(), banners_.end(),
                                [](const std::weak_ptr<BannerImpl>& w) {
                                  auto b = w.lock();
                                  return !b || b->destroyed;
                                }),
                 banners_.end());
}

void LocalAdNetwork::Render() { overlay_->Sync(*this); }

// -- configuration --

namespace {

bool ParseColor(const JsonValue& j, Color& out) {
  if (!j.IsString()) return false;
  const std::string& s = j.string;
  unsigned r = 0, g = 0, b = 0;
  // "#ff8000" reads as 255, 128, 0 and is stored as 1.0, about 0.502 and 0. On failure out keeps
  // its value.
  if (s.size() != 7 || s[0] != '#' || std::sscanf(s.c_str() + 1, "%02x%02x%02x", &r, &g, &b) != 3) return false;
  // Two hex digits each: 0..255, exact in a float.
  out = Color{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f};
  return true;
}

// A missing key keeps the present value silently; a wrong type keeps it and logs. Ranges are left
// to the LocalAdNetwork constructor.
void Number(const JsonValue& j, const char* key, double& out, Log& log, const std::string& file) {
  const JsonValue* v = j.Find(key);
  if (!v) return;
  if (!v->IsNumber()) {
    log.Error("Ad network settings " + file + ": \"" + key + "\" is not a number; kept " + std::to_string(out));
    return;
  }
  out = v->number;
}

}  // namespace

// On false, config is untouched. Mistakes in single entries are logged and passed over, and the
// result is still true.
bool LoadAdNetworkConfig(const std::filesystem::path& file, AdNetworkConfig& config, Log& log) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    log.Error("Ad network settings " + file.string() + " cannot be read; using the built-in settings");
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  const std::optional<JsonValue> parsed = ParseJson(text.str(), error);
  if (!parsed || !parsed->IsObject()) {
    log.Error("Ad network settings " + file.string() + " are not a JSON object; using the built-in settings");
    return false;
  }
  const JsonValue& j = *parsed;
  const std::string name = file.filename().string();
  Number(j, "fill", config.fill, log, name);
  Number(j, "latencyMin", config.latencyMin, log, name);
  Number(j, "latencyMax", config.latencyMax, log, name);
  Number(j, "showFailure", config.showFailure, log, name);
  Number(j, "interstitialSeconds", config.interstitialSeconds, log, name);
  Number(j, "interstitialCloseAfter", config.interstitialCloseAfter, log, name);
  Number(j, "rewardedSeconds", config.rewardedSeconds, log, name);
  Number(j, "rewardedCloseAfter", config.rewardedCloseAfter, log, name);
  if (const JsonValue* list = j.Find("creatives"); list && list->IsArray()) {
    std::vector<AdCreative> creatives;
    for (const JsonValue& c : list->items) {
      const std::string* id = c.FindString("id");
      const std::string* title = c.FindString("title");
      if (!id || !title) {
        log.Error("Ad network settings " + name + ": a creative without \"id\" and \"title\" is left out");
        continue;
      }
      AdCreative a;
      a.id = *id;
      a.title = *title;
      auto readText = [&c](const char* key, std::string& out) {
        if (const std::string* v = c.FindString(key)) out = *v;
      };
      readText("tagline", a.tagline);
      readText("action", a.action);
      readText("link", a.link);
      readText("scene", a.scene);
      // The pairs point into this creative, so one loop fills all three colours; a bad colour is
      // logged and keeps its default.
      for (auto [key, color] : {std::pair{"skyTop", &a.skyTop}, std::pair{"skyBottom", &a.skyBottom},
                                std::pair{"accent", &a.accent}})
        if (const JsonValue* v = c.Find(key); v && !ParseColor(*v, *color))
          log.Error("Ad network settings " + name + ": creative " + a.id + ": \"" + key + "\" is not #rrggbb");
      creatives.push_back(std::move(a));
    }
    // The list replaces the present creatives rather than adding to them, and only if at least one
    // entry was usable.
    if (!creatives.empty()) config.creatives = std::move(creatives);
  }
  return true;
}

}  // namespace lk
