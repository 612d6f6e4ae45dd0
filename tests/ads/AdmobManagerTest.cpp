// The ad manager in the real game scene over a recording advertising service: start-up requests
// and their consent extra, the interstitial sequence on real time, banner failures and their
// backoff, rewarded videos and payout by the stored intent.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ads/AdmobManager.h"
#include "ads/AdsPersonlize.h"
#include "ads/FakeAds.h"
#include "content/Scenes.h"
#include "backends/ads/NetworkReachability.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "session/GameManager.h"
#include "progress/ProgressKeys.h"

namespace {

using ads_test::FakeAds;
using Prefs = std::vector<std::pair<std::string, std::int32_t>>;

// Runs the ad manager and the consent screen frame by frame, with the test itself acting as the ad
// network. Each scene test builds an AdsWorld, sets loaded flags or fires events on the adverts
// its FakeAds kept, steps the runtime, and then reads counters, log lines and requests. Requests
// can be checked from two sides: the manager's own requests list and the objects the fake handed
// out. Waits of seconds or minutes are simulated frames, so nothing sleeps. BannerBackoff and the
// command-line parser are tested directly, without a scene.
constexpr double kFrame = 0.02;

class AdsWorld {
 public:
  // The order matters. Preferences, network state and the ad service have to be in place before
  // the first scene loads, because the manager reads the consent extra and sends its start-up
  // requests as that scene starts. The frame at the end lets that start-up finish, so a test
  // begins with the first requests already recorded.
  explicit AdsWorld(const Prefs& prefs = {}, bool offline = false, content::SceneOptions scenes = {}) {
    for (const auto& [k, v] : prefs) rt.Prefs().SetInt(k, v);
    // The replacement application reports the network as never reachable. It wraps a headless one,
    // so everything else a scene asks of the application still has an answer.
    if (offline)
      rt.SetApplication(std::make_unique<lk::ReachabilityApplication>(
          std::make_unique<lk::HeadlessApplication>(rt.GetLog(), ""), lk::ReachabilityApplication::Mode::Never));
    lk::ads::InstallAds(rt, &sdk);
    content::RegisterScenes(rt, scenes);
    rt.LoadSceneNow(content::kFirstScene);
    Step();
  }
  // Members are destroyed in reverse order, so sdk goes before rt. Taking the service out of the
  // runtime first keeps rt from holding a pointer to a destroyed object while it shuts down.
  ~AdsWorld() { lk::ads::InstallAds(rt, nullptr); }

  lk::Runtime rt;
  FakeAds sdk;

  AdmobManager& Ads() { return *AdmobManager::instance; }
  GameManager& Gm() { return *GameManager::Instance; }
  // The argument true lets the search find an inactive object. The screen is switched off once it
  // has been answered, and tests still read and reopen it after that.
  AdsPersonlize& Consent() { return *rt.FindObjectOfType<AdsPersonlize>(true); }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) rt.Frame(kFrame);
  }
  // Rounds to the nearest whole frame instead of truncating, since a quotient such as 1.9 / 0.02
  // may land just below 95 and would then lose a frame.
  void StepFor(double seconds) { Step(static_cast<int>(std::lround(seconds / kFrame))); }
  // An unset key reads as its own default here. A test that must tell unset from default calls
  // GetInt with -1 instead.
  int Int(const progress::Key& k) { return rt.Prefs().GetInt(k.name, k.defaultValue); }
  /// The "npa" extras of every request so far, in order ("-" for none).
  std::string Npas() {
    // Each request adds one character for the values used here, so position i in the string
    // belongs to request i.
    std::string out;
    for (const auto& r : Ads().requests) out += r.npa.value_or("-");
    return out;
  }
};

// Lists requests as kind plus slot, with a space after each one, the last included; expected
// strings therefore end in a space.
std::string Kinds(const AdmobManager& m) {
  std::string out;
  for (const auto& r : m.requests) out += r.kind + std::to_string(r.slot) + " ";
  return out;
}

TEST(AdmobManager, FreshStartRequestsSixAdvertsWithNpaOneAndNoRewardedInterstitialBeforeConsent) {
  AdsWorld w;
  EXPECT_EQ(Kinds(w.Ads()), "interstitial0 interstitial1 interstitial2 rewarded0 rewarded1 rewarded2 ");
  EXPECT_EQ(w.Npas(), "111111");
  EXPECT_TRUE(w.sdk.banners.empty());  // no consent yet
  EXPECT_EQ(w.sdk.initialised, 1);
  // Three slots were asked in the order 0, 1, 2, and next stays on the last one asked instead of
  // wrapping to 0. Other tests here build on that starting value.
  EXPECT_EQ(w.Ads().interstitial.next, 2);
  EXPECT_EQ(w.Ads().rewarded.next, 2);
  EXPECT_TRUE(w.rt.GetLog().Contains("<color=red>Request: </color> 1"));
  EXPECT_TRUE(w.rt.GetLog().Contains("<color=red>Rewarded Video Request: </color> 2"));
  EXPECT_EQ(w.rt.GetLog().Count("Request Reward"), 3u);
  EXPECT_EQ(w.sdk.interstitials[0]->unit, "kestrelplay/larkspan/interstitial/0");
  EXPECT_EQ(w.sdk.interstitials[0]->loads.at(0).Extra("npa"), "1");
  w.Ads().ShowRewardBasedVideo();  // nothing loaded: the fallback waits for consent too
  EXPECT_TRUE(w.sdk.rewardedInterstitialLoads.empty());
  // The answer brings the banner and the rewarded interstitial, both with the consent extra.
  w.Consent().Continue();
  EXPECT_TRUE(Kinds(w.Ads()).ends_with(" rewarded2 banner0 rewardedInterstitial0 ")) << Kinds(w.Ads());
  ASSERT_EQ(w.sdk.rewardedInterstitialLoads.size(), 1u);
  EXPECT_EQ(w.sdk.rewardedInterstitialLoads[0].request.Extra("npa"), "1");
  // Confirming the same choice a second time must not start another load while the first has not
  // even been answered.
  w.Consent().Open();
  w.Consent().Continue();
  EXPECT_EQ(w.sdk.rewardedInterstitialLoads.size(), 1u);  // asked for once
}

TEST(AdmobManager, TestAdsUseTheMakersTestIdsButNotForRewardedInterstitials) {
  // These two preferences describe a player who has already answered, so banners and rewarded
  // interstitials are not held back.
  AdsWorld w({{"PolicyCheck", 1}, {"yesprivacy", 1}});
  // Switched on after the start-up requests went out with the normal units, so only the four
  // requests below can carry test ids, and back() picks exactly those.
  w.Ads().testAds = true;
  w.Ads().RequestInterstitial(false);
  w.Ads().RequestRewardedVideo();
  w.Ads().RequestBanner();
  w.Ads().RequestRewardedInterstitialVideo();
  EXPECT_EQ(w.sdk.interstitials.back()->unit, AdmobManager::kTestInterstitialId);
  EXPECT_EQ(w.sdk.rewarded.back()->unit, AdmobManager::kTestRewardedId);
  EXPECT_EQ(w.sdk.banners.back()->unit, AdmobManager::kTestBannerId);
  EXPECT_EQ(w.sdk.rewardedInterstitialLoads.back().unit, "kestrelplay/larkspan/rewarded-interstitial/0");
}

// Consent: the first answer reaches requests from the next start; the screen does not come back.
TEST(AdsPersonlize, FirstAnswerIsStoredAndReachesRequestsFromTheNextStart) {
  // Carries the preferences from one start to the next, as a store on disk would. The inner block
  // destroys the first world before the second is built from this copy.
  Prefs stored;
  {
    AdsWorld w;
    EXPECT_TRUE(w.Consent().GetObject().ActiveInHierarchy());
    w.Consent().PersonalisedadsSet();
    w.Consent().Continue();
    EXPECT_FALSE(w.Consent().GetObject().ActiveInHierarchy());
    EXPECT_EQ(w.Int(progress::kNpa), 0);
    EXPECT_EQ(w.Int(progress::kPolicyCheck), 1);
    EXPECT_EQ(w.Int(progress::kYesPrivacy), 1);
    ASSERT_EQ(w.sdk.banners.size(), 1u);
    EXPECT_EQ(w.sdk.banners[0]->loads.at(0).Extra("npa"), "1");  // read at start, before the answer
    for (const auto& [k, v] : w.rt.Prefs().All()) stored.emplace_back(k, v);
  }
  AdsWorld next(stored);
  EXPECT_FALSE(next.Consent().GetObject().ActiveInHierarchy());
  ASSERT_EQ(next.sdk.banners.size(), 1u);  // loadBannerInStart with consent given
  // Eight requests, all personalised: three interstitials, three rewarded videos, one banner and
  // one rewarded interstitial. The last two go out at start because consent is already stored.
  EXPECT_EQ(next.Npas(), "00000000");
}

TEST(AdsPersonlize, ChoicesAndLeavingUnanswered) {
  struct Case {
    const char* name;
    std::vector<const char*> ops;
    bool cont;
    // The value -1 means the key was never written, because the checks below read with -1 as the
    // fallback. Choosing without pressing Continue must leave both keys unwritten.
    int npa, policy;
  };
  const Case cases[] = {
      {"continue untouched", {}, true, 1, 1},
      {"personalised then not", {"PersonalisedadsSet", "UnPersonalisedadsSet"}, true, 1, 1},
      {"personalised", {"PersonalisedadsSet"}, true, 0, 1},
      {"left pending", {"PersonalisedadsSet"}, false, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdsWorld w;
    // Call runs a method by its name, which lets each case list its button presses as plain
    // strings.
    for (const char* op : c.ops) w.Consent().Call(op);
    if (c.cont) w.Consent().Call("Continue");
    EXPECT_EQ(w.rt.Prefs().GetInt("npa", -1), c.npa);
    EXPECT_EQ(w.rt.Prefs().GetInt("PolicyCheck", -1), c.policy);
    // Only Continue releases the banner; a choice that is still pending asks for nothing.
    EXPECT_EQ(w.sdk.banners.size(), c.cont ? 1u : 0u);
  }
}

TEST(AdsPersonlize, MarksFollowTheChoiceAndThePrivacyPageHasItsPath) {
  AdsWorld w;
  AdsPersonlize& s = w.Consent();
  EXPECT_TRUE(s.Unpersonlisedbar->ActiveInHierarchy());
  EXPECT_FALSE(s.Personlisedbar->ActiveInHierarchy());
  s.PersonalisedadsSet();
  EXPECT_TRUE(s.Personlisedbar->ActiveInHierarchy());
  EXPECT_TRUE(s.AcceptText->ActiveInHierarchy());
  EXPECT_FALSE(s.DeclineText->ActiveInHierarchy());
  EXPECT_EQ(s.PrivacyAddress(), "https://www.kestrelplay.com/kestrelplay-privacy.html");
  // The flag selects a different privacy page, so the address opened here differs from the one
  // checked just above.
  s.IsThisMarrowind = true;
  s.OnClickPrivacyPolicy();
  // The cast relies on this world being built without offline, since that setting installs a
  // ReachabilityApplication around the headless one.
  const auto& app = static_cast<lk::HeadlessApplication&>(w.rt.App());
  ASSERT_EQ(app.Opened().size(), 1u);
  EXPECT_EQ(app.Opened()[0], "https://www.kestrelplay.com/privacy.html");
  // Manage flips the settings bar, so the check compares with the state before the call and does
  // not assume which state that is.
  const bool before = s.settingBar->ActiveInHierarchy();
  s.Manage();
  EXPECT_NE(s.settingBar->ActiveInHierarchy(), before);
}

// A choice changed later from the menu applies at once: revoking personalised adverts must not
// wait for the next start.
TEST(AdsPersonlize, RevokingFromTheMenuAppliesToTheNextRequest) {
  AdsWorld w({{"npa", 0}, {"PolicyCheck", 1}, {"yesprivacy", 1}});
  EXPECT_EQ(w.sdk.banners.at(0)->loads.at(0).Extra("npa"), "0");
  w.Consent().Open();
  EXPECT_TRUE(w.Consent().GetObject().ActiveInHierarchy());
  EXPECT_TRUE(w.Consent().Personlisedbar->ActiveInHierarchy());  // the stored choice is marked
  // Adverts loaded as personalised before the change, one of each kind.
  for (auto& i : w.sdk.interstitials) i->loaded = true;
  for (auto& r : w.sdk.rewarded) r->loaded = true;
  // Completes the load sent at start, with an advert and no error. One slot now holds a
  // personalised rewarded interstitial that the change of consent has to drop.
  w.sdk.rewardedInterstitialLoads.back().done(std::make_shared<ads_test::FakeRewardedInterstitial>(), std::nullopt);
  const std::size_t riLoads = w.sdk.rewardedInterstitialLoads.size();
  w.Consent().UnPersonalisedadsSet();
  w.Consent().Continue();
  EXPECT_EQ(w.Int(progress::kNpa), 1);
  // Every filled slot now holds an advert asked for without personalisation.
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // The cast holds because every advert in this world was created by FakeAds.
    auto* i = static_cast<ads_test::FakeInterstitial*>(w.Ads().interstitial.ad[k].get());
    auto* r = static_cast<ads_test::FakeRewarded*>(w.Ads().rewarded.ad[k].get());
    EXPECT_EQ(i->loads.at(0).Extra("npa"), "1");
    // All earlier adverts were marked loaded above, so an unloaded one proves the slot holds a new
    // object and not the old one with its request changed.
    EXPECT_FALSE(i->loaded);
    EXPECT_EQ(r->loads.at(0).Extra("npa"), "1");
    // The replacement has been asked for but its load is never completed here, so all three slots
    // stay empty.
    EXPECT_FALSE(w.Ads().rewardedInterstitial.ad[k]);
  }
  EXPECT_EQ(w.sdk.banners.back()->loads.at(0).Extra("npa"), "1");
  EXPECT_EQ(w.sdk.banners.size(), 2u);  // the one banner, asked for once again
  ASSERT_EQ(w.sdk.rewardedInterstitialLoads.size(), riLoads + 1);
  EXPECT_EQ(w.sdk.rewardedInterstitialLoads.back().request.Extra("npa"), "1");
  // The same choice again drops nothing.
  const std::size_t interstitials = w.sdk.interstitials.size();
  w.Consent().Open();
  w.Consent().Continue();
  EXPECT_EQ(w.sdk.interstitials.size(), interstitials);
  w.Ads().RequestInterstitial(false);
  EXPECT_EQ(w.sdk.interstitials.back()->loads.at(0).Extra("npa"), "1");
}

// Shown counts adverts that opened; a failed show is counted apart and its log line says why.
TEST(AdmobManager, ShownCountsOpenedAdvertsAndFailuresKeepTheirReason) {
  AdsWorld w;
  // The fake's Show only counts calls. Opening, closing and failing happen when the test fires the
  // event, which is how the moment between asking and opening can be checked.
  w.sdk.rewarded[0]->loaded = true;
  w.Ads().ShowRewardBasedVideo();
  EXPECT_EQ(w.Ads().shown.rewarded, 0);  // asked, not yet up
  w.sdk.rewarded[0]->OnAdFailedToShow(lk::ads::AdError{"another advert is on screen"});
  EXPECT_EQ(w.Ads().shown.rewarded, 0);
  EXPECT_EQ(w.Ads().failedToShow.rewarded, 1);
  EXPECT_TRUE(w.rt.GetLog().Contains("HandleRewardedAdFailedToShow event received with message: another advert is on screen"));
  w.sdk.rewarded[0]->OnAdOpening();
  EXPECT_EQ(w.Ads().shown.rewarded, 1);
  EXPECT_TRUE(w.Ads().FullScreenAdvertOpen());
  w.sdk.rewarded[0]->OnAdClosed();
  EXPECT_FALSE(w.Ads().FullScreenAdvertOpen());
  // No show was asked of this interstitial. The handler counts from the event alone, and it is
  // attached to each advert, not just to the current slot.
  w.sdk.interstitials[1]->OnAdFailedToShow(lk::ads::AdError{"the advert could not be shown"});
  EXPECT_EQ(w.Ads().failedToShow.interstitial, 1);
  w.sdk.interstitials[1]->OnAdFailedToLoad(lk::ads::AdError{"no fill"});
  EXPECT_TRUE(w.rt.GetLog().Contains("HandleInterstitialFailedToLoad event received with message: no fill"));
  w.sdk.rewarded[2]->OnAdFailedToLoad(lk::ads::AdError{"network unreachable"});
  EXPECT_TRUE(w.rt.GetLog().Contains("HandleRewardedAdFailedToLoad event received with message: network unreachable"));
}

// In real seconds after ShowInterstitial, the panel appears at 0, the advert is shown at 2, the
// panel goes at 3 and the slot is asked again at 5. The steps stop just before and just after each
// point: 1.9 and 2.1, 2.9 and 3.1, 4.9 and 5.1.
TEST(AdmobManager, InterstitialSequenceRunsOnRealTimeWhilePaused) {
  AdsWorld w;
  // Slot 1 stays unloaded and next stands at 2 after start-up, yet slot 0 is the one shown and
  // slot 2 is left alone.
  w.sdk.interstitials[0]->loaded = true;
  w.sdk.interstitials[2]->loaded = true;
  // Game time stands still at scale 0, so a sequence that waited on game time would never get past
  // its first delay.
  w.rt.SetTimeScale(0.0f);
  const double gameTime = w.rt.GetTime().GameTime();
  const std::size_t created = w.sdk.interstitials.size();
  w.Ads().ShowInterstitial();
  lk::SceneObject& panel = *w.Gm().loading_advert_panel;
  EXPECT_TRUE(panel.ActiveInHierarchy());
  EXPECT_TRUE(w.rt.GetLog().Contains("<color=red>Show: </color> 0"));
  w.StepFor(1.9);
  EXPECT_EQ(w.sdk.interstitials[0]->shows, 0);
  w.StepFor(0.2);
  EXPECT_EQ(w.sdk.interstitials[0]->shows, 1);
  EXPECT_EQ(w.sdk.interstitials[2]->shows, 0);
  w.StepFor(0.8);
  EXPECT_TRUE(panel.ActiveInHierarchy());
  w.StepFor(0.2);
  EXPECT_FALSE(panel.ActiveInHierarchy());
  w.StepFor(1.8);
  EXPECT_EQ(w.sdk.interstitials.size(), created);
  w.StepFor(0.2);
  ASSERT_EQ(w.sdk.interstitials.size(), created + 1);
  // Asking a slot again destroys the advert it held before the new one takes its place.
  EXPECT_TRUE(w.sdk.interstitials[0]->destroyed);
  EXPECT_EQ(w.sdk.interstitials.back()->unit, "kestrelplay/larkspan/interstitial/0");
  EXPECT_EQ(w.rt.GetTime().GameTime(), gameTime);
}

// Two interstitials never come within a minute of each other.
TEST(AdmobManager, AtMostOneInterstitialAMinute) {
  AdsWorld w;
  for (auto& i : w.sdk.interstitials) i->loaded = true;
  w.Ads().ShowInterstitial();
  w.StepFor(30);
  // Counted 30 s after the first show, when that sequence has long since refilled its slot at 5 s.
  // Any growth after this could only come from the refused call.
  const std::size_t created = w.sdk.interstitials.size();
  w.Ads().ShowInterstitial();  // 30 s on: nothing, and no request either
  // Longer than the 2 s between asking and showing, so a show that had wrongly been accepted would
  // be visible by now.
  w.StepFor(3);
  EXPECT_EQ(w.sdk.interstitials[1]->shows, 0);
  EXPECT_EQ(w.sdk.interstitials.size(), created);
  EXPECT_TRUE(w.rt.GetLog().ContainsFragment("Interstitial not shown: the last one began 30 s ago"));
  // This brings the time since the first show to 30 + 3 + 27.5 = 60.5 s, just past the minute.
  w.StepFor(27.5);
  w.Ads().ShowInterstitial();
  w.StepFor(2.1);
  // Slot 0 was refilled with an advert that has not loaded, so the second show falls to slot 1.
  EXPECT_EQ(w.sdk.interstitials[1]->shows, 1);
}

// A full-screen advert over a ride holds it as a pause does; a pause the player chose stays.
TEST(AdmobManager, AFullScreenAdvertHoldsTheRideUntilItCloses) {
  AdsWorld w;
  w.Gm().CallGarage();
  w.Gm().Play();
  // Gives the ride time to start; the assertions below make sure there is a player and running
  // time before the advert opens.
  w.StepFor(3);
  ASSERT_TRUE(w.Gm().Player);
  ASSERT_EQ(w.rt.GetTime().TimeScale(), 1.0f);
  // The fake shares ownership of every advert it created, so this reference stays usable even if
  // the manager has since replaced the slot.
  auto& video = *w.sdk.rewarded[0];
  video.OnAdOpening();
  // The event only reports the advert; one frame is run so that the hold can reach the time scale
  // and the volume.
  w.Step();
  EXPECT_EQ(w.rt.GetTime().TimeScale(), 0.0f);
  EXPECT_EQ(w.rt.Audio().ListenerVolume(), 0.0f);
  const double gameTime = w.rt.GetTime().GameTime();
  w.StepFor(5);
  EXPECT_EQ(w.rt.GetTime().GameTime(), gameTime);
  video.OnAdClosed();
  w.Step();
  EXPECT_EQ(w.rt.GetTime().TimeScale(), 1.0f);
  EXPECT_EQ(w.rt.Audio().ListenerVolume(), 1.0f);
  // Paused before the advert: the pause outlives it.
  w.Gm().Pause_Resume();
  video.OnAdOpening();
  w.Step();
  video.OnAdClosed();
  w.Step();
  EXPECT_EQ(w.rt.GetTime().TimeScale(), 0.0f);
  EXPECT_TRUE(w.Gm().PausePanel->ActiveInHierarchy());
}

// With no slot loaded, the call sends one request and starts no sequence, so the panel stays
// hidden. The slot asked is 2, where next was left by the three start-up requests.
TEST(AdmobManager, NothingLoadedRequestsTheCurrentInterstitialSlot) {
  AdsWorld w;
  const std::size_t created = w.sdk.interstitials.size();
  w.Ads().ShowInterstitial();
  ASSERT_EQ(w.sdk.interstitials.size(), created + 1);
  EXPECT_EQ(w.sdk.interstitials.back()->unit, "kestrelplay/larkspan/interstitial/2");
  EXPECT_FALSE(w.Gm().loading_advert_panel->ActiveInHierarchy());
}

// Failing banners cycle through the slots; each retry waits longer (with jitter).
TEST(AdmobManager, ThreeBannerFailuresInARowRequestSlotsOneTwoAndZero) {
  AdsWorld w({{"PolicyCheck", 1}, {"yesprivacy", 1}});
  ASSERT_EQ(w.sdk.banners.size(), 1u);
  std::string units;
  for (int i = 0; i < 3; ++i) {
    w.sdk.banners.back()->OnAdFailedToLoad(lk::ads::AdError{"no fill"});
    const std::size_t before = w.sdk.banners.size();
    // The plain delays are 2, 4 and 8 s, and jitter moves each by up to a fifth. No retry may come
    // by 0.79 of the delay, and it must have come by 0.79 + 0.42 = 1.21 of it; for 4 s that means
    // between 3.16 and 4.84 s.
    const double plain = 2.0 * std::pow(2.0, i);
    w.StepFor(plain * 0.79);
    EXPECT_EQ(w.sdk.banners.size(), before) << "retry " << i << " came too early";
    w.StepFor(plain * 0.42);
    ASSERT_EQ(w.sdk.banners.size(), before + 1) << "retry " << i << " did not come";
    // The last character of a unit is its slot number. Slot 0 was asked at start, so the retries
    // go to 1, 2 and back to 0.
    units += w.sdk.banners.back()->unit.back();
  }
  EXPECT_EQ(units, "120");
  EXPECT_EQ(w.rt.GetLog().Count("HandleFailedToReceiveAd event received with message: no fill"), 3u);
  // A failed view stays in its slot until that slot is asked again.
  EXPECT_FALSE(w.sdk.banners[1]->destroyed);
  // The third retry came round to slot 0 and replaced its first view, while slot 1 has been asked
  // only once.
  EXPECT_TRUE(w.sdk.banners[0]->destroyed);
}

// With every load failing: at most 7 requests in 10 minutes, then none until the next scene.
TEST(AdmobManager, BannerBackoffUnderANetworkThatAlwaysFails) {
  AdsWorld w({{"PolicyCheck", 1}, {"yesprivacy", 1}});
  std::vector<double> at;
  std::size_t failed = 0;
  for (double t = 0; t < 600; t += 0.25) {
    // Fails each banner exactly once, in the order created. The index only moves forward, so views
    // that failed earlier are not failed again.
    while (failed < w.sdk.banners.size()) {
      at.push_back(w.rt.GetTime().RealTime());
      w.sdk.banners[failed++]->OnAdFailedToLoad(lk::ads::AdError{"network unreachable"});
    }
    w.rt.Frame(0.25);
  }
  // One request at start and six retries, after about 2, 4, 8, 16, 32 and 64 s: 126 s before
  // jitter, so the budget is used up well within the 600 s simulated.
  EXPECT_EQ(at.size(), 7u);
  // Jitter cannot break this order while delays double: the longest form of a delay p is 1.2p and
  // the shortest form of the next is 1.6p. The index starts at 2 because two gaps need three
  // times.
  for (std::size_t i = 2; i < at.size(); ++i) EXPECT_GT(at[i] - at[i - 1], at[i - 1] - at[i - 2]) << i;
  EXPECT_LE(at.back() - at.front(), 2.0 * 127 * 1.2);
  EXPECT_TRUE(w.Ads().bannerBackoff.GaveUp());
  EXPECT_TRUE(w.rt.GetLog().ContainsFragment("no more requests until the next scene"));
  w.rt.LoadScene("Simple");
  w.Step(2);
  EXPECT_EQ(w.sdk.banners.size(), 8u);  // a new scene, a new budget
}

TEST(BannerBackoff, DelaysDoubleUpToTheCapAndJitterStaysWithinAFifth) {
  BannerBackoff b;
  // One retry for each entry below, enough to reach the 64 s cap and repeat it twice.
  b.maxRetries = 8;
  const double plain[] = {2, 4, 8, 16, 32, 64, 64, 64};
  for (double p : plain) {
    // OnFailure advances the state, so both ends of the jitter are tried on copies and b itself
    // moves one step per round. The argument runs from 0 to 1 and scales the delay from 0.8 to
    // 1.2: for 16 s that gives 12.8, 16 and 19.2.
    const double lo = *BannerBackoff(b).OnFailure(0.0);
    const double hi = *BannerBackoff(b).OnFailure(1.0);
    const double mid = *b.OnFailure(0.5);
    EXPECT_DOUBLE_EQ(mid, p);
    EXPECT_DOUBLE_EQ(lo, p * 0.8);
    EXPECT_DOUBLE_EQ(hi, p * 1.2);
  }
  // The ninth failure exceeds the eight retries and yields no delay. A success then clears the
  // count and the delay together, so the next failure starts again at 2 s.
  EXPECT_FALSE(b.OnFailure(0.5));
  b.OnSuccess();
  EXPECT_DOUBLE_EQ(*b.OnFailure(0.5), 2.0);
}

TEST(AdmobManager, BannerShowHideDestroyActOnTheLowestSlotOnly) {
  AdsWorld w;
  w.Ads().HideBannerAd();  // no view: only the log line
  EXPECT_EQ(w.rt.GetLog().Count("Banner Hidden"), 1u);
  w.Ads().RequestBanner();
  // The first banner request fills slot 0, so this is the same view as sdk.banners[0].
  w.Ads().banner.ad[0]->OnAdLoaded();
  EXPECT_TRUE(w.Ads().BannerVisible());
  w.Ads().HideBannerAd();
  EXPECT_FALSE(w.sdk.banners[0]->shown);
  EXPECT_FALSE(w.Ads().BannerVisible());
  w.Ads().ShowBannerAd();
  EXPECT_TRUE(w.sdk.banners[0]->shown);
  w.Ads().DestroyBannerAd();
  EXPECT_TRUE(w.sdk.banners[0]->destroyed);
  // Destroying also empties the slot, so later calls cannot reach the dead view.
  EXPECT_FALSE(w.Ads().banner.ad[0]);
}

TEST(AdmobManager, RewardedPayoutFollowsTheStoredIntent) {
  struct Case {
    int car, fuel;
    int videos;  // TotalWatchedVideos after the payout
    bool extraTank;
  };
  // The car intent wins when both are set: the first case counts a car reward, leaves the tank
  // alone and keeps the fuel count at 0. With neither set, the reward event pays nothing.
  for (const Case c : {Case{1, 1, 1, false}, Case{1, 0, 1, false}, Case{0, 1, 1, true}, Case{0, 0, 0, false}}) {
    SCOPED_TRACE("AdForCar " + std::to_string(c.car) + ", AdForFuel " + std::to_string(c.fuel));
    AdsWorld w({{"AdForCar", c.car}, {"AdForFuel", c.fuel}});
    w.sdk.rewarded[1]->loaded = true;
    w.Ads().ShowRewardBasedVideo();
    // Rewarded videos are shown within the call itself, without the 2 s lead that interstitials
    // have.
    ASSERT_EQ(w.sdk.rewarded[1]->shows, 1);
    EXPECT_TRUE(w.rt.GetLog().Contains("<color=red>Rewarded Video Show: </color> 1"));
    const std::size_t before = w.sdk.rewarded.size();
    // The reward passed in is empty; what is paid comes from the stored preferences alone.
    w.sdk.rewarded[1]->OnUserEarnedReward(lk::ads::Reward{});
    EXPECT_EQ(w.Int(progress::kTotalWatchedVideos), c.videos);
    EXPECT_EQ(w.Gm().ExtraFueling, c.extraTank);
    EXPECT_EQ(w.Ads().rewards.car, c.car);
    EXPECT_EQ(w.Ads().rewards.fuel, c.car ? 0 : c.fuel);
    EXPECT_TRUE(w.rt.GetLog().Contains("Reward"));
    // The payout refills the slot: once from the reward operation, once after it.
    EXPECT_EQ(w.sdk.rewarded.size(), before + (c.car || c.fuel ? 2u : 1u));
  }
}

TEST(AdmobManager, TenBikeVideosUnlockTheFirstLockedBike) {
  AdsWorld w;
  w.Gm().CallGarage();
  w.Gm().Next();
  for (int i = 0; i < 10; ++i) {
    w.sdk.rewarded.back()->loaded = true;
    // No preference is set by hand here: this call records the car intent that the reward event
    // then pays.
    w.Gm().WatchVideoAdForFreeCar();
    w.sdk.rewarded[w.sdk.rewarded.size() - 2]->OnUserEarnedReward(lk::ads::Reward{});
  }
  // Fuel videos raise this total as well, so it equals the number of car rewards only because
  // every video here was for a bike.
  EXPECT_EQ(w.Int(progress::kTotalWatchedVideos), 10);
  EXPECT_EQ(w.Int(progress::kUnlock), 1);
  EXPECT_TRUE(w.Gm().SelecBtn->ActiveInHierarchy());
  EXPECT_EQ(w.Ads().rewards.car, 10);
}

TEST(AdmobManager, NoVideoAndNoRewardedInterstitialRequestsOneAndShowsNothing) {
  AdsWorld w({{"PolicyCheck", 1}, {"yesprivacy", 1}});
  // Consent is stored, so one load was already sent at start and is still unanswered; only the
  // difference matters.
  const std::size_t loads = w.sdk.rewardedInterstitialLoads.size();
  w.Ads().ShowRewardBasedVideo();
  EXPECT_EQ(w.sdk.rewardedInterstitialLoads.size(), loads + 1);
  for (const auto& r : w.sdk.rewarded) EXPECT_EQ(r->shows, 0);
  // Once one is held, it is shown instead and its reward pays.
  auto ri = std::make_shared<ads_test::FakeRewardedInterstitial>();
  w.sdk.rewardedInterstitialLoads.back().done(ri, std::nullopt);
  // The intent must be stored before the reward arrives, because the payout reads it at that
  // moment.
  w.rt.Prefs().SetInt("AdForFuel", 1);
  w.Ads().ShowRewardBasedVideo();
  ASSERT_EQ(ri->shows, 1);
  // The fake kept the callback given to Show; calling it plays the part of a player who watched to
  // the end.
  ri->reward(lk::ads::Reward{});
  EXPECT_TRUE(w.Gm().ExtraFueling);
  ri->OnAdFailedToPresent(lk::ads::AdError{"x"});
  EXPECT_EQ(w.Ads().rewardedInterstitial.next, 1);
  EXPECT_TRUE(w.rt.GetLog().Contains("Rewarded interstitial ad has failed to present."));
}

TEST(AdmobManager, OfflineShowsNoVideoAndPaysNothing) {
  AdsWorld w({{"AdForFuel", 1}}, true);
  // Every video is marked loaded, so the missing network is the only thing left that can stop the
  // show.
  for (auto& r : w.sdk.rewarded) r->loaded = true;
  w.Gm().WatchVideoAdForFreeFuel();
  for (const auto& r : w.sdk.rewarded) EXPECT_EQ(r->shows, 0);
  EXPECT_EQ(w.Int(progress::kTotalWatchedVideos), 0);
  EXPECT_EQ(w.Ads().shown.rewarded, 0);
}

TEST(AdmobManager, RewardedLoadFailureMovesTheSlotWithoutARequest) {
  AdsWorld w;
  const std::size_t before = w.sdk.rewarded.size();
  // Set to the last slot so that the failure has to wrap round to 0. Unlike a failed banner, a
  // failed video sends no request at this point.
  w.Ads().rewarded.next = 2;
  w.sdk.rewarded[2]->OnAdFailedToLoad(lk::ads::AdError{"no fill"});
  EXPECT_EQ(w.Ads().rewarded.next, 0);
  EXPECT_EQ(w.sdk.rewarded.size(), before);
}

}  // namespace

#include "ads/AdmobTestCall.h"
#include "app/CommandLine.h"
#include "content/AdsUi.h"

namespace {

TEST(AdmobTestCall, TheDebugPanelExistsOnlyWhenAskedFor) {
  {
    AdsWorld w;
    EXPECT_EQ(w.rt.FindObjectOfType<AdmobTestCall>(true), nullptr);
  }
  AdsWorld w({}, false, {.adsDebugPanel = true});
  AdmobTestCall* panel = w.rt.FindObjectOfType<AdmobTestCall>(true);
  ASSERT_NE(panel, nullptr);
  panel->LoadBanner();
  EXPECT_EQ(w.sdk.banners.size(), 1u);
  panel->HideBanner();
  EXPECT_FALSE(w.sdk.banners[0]->shown);
  const std::size_t rewarded = w.sdk.rewarded.size();
  panel->LoadRewardedBasedVideo();
  EXPECT_EQ(w.sdk.rewarded.size(), rewarded + 1);
}

TEST(AdsCommandLine, OptionsAndTheirLimits) {
  using lk::app::CommandLineResult;
  // Values are given both as a separate argument and after an equals sign, so both forms are
  // covered.
  const auto ok = lk::app::ParseCommandLine(std::vector<std::string_view>{
      "--ads-fill", "0.5", "--ads-latency=2", "--ads-show-fail", "0.1", "--offline", "--ads-debug"});
  ASSERT_EQ(ok.action, CommandLineResult::Action::Run) << ok.error;
  EXPECT_EQ(ok.options.adsFill, 0.5);
  EXPECT_EQ(ok.options.adsLatency, 2.0);
  EXPECT_EQ(ok.options.adsShowFailure, 0.1);
  EXPECT_TRUE(ok.options.offline);
  EXPECT_TRUE(ok.options.adsDebug);
  // One value above the range, one below it and one that is not a number; each must end in an
  // error and not be clamped or ignored.
  for (auto bad : {std::vector<std::string_view>{"--ads-fill", "1.5"}, std::vector<std::string_view>{"--ads-latency", "-1"},
                   std::vector<std::string_view>{"--ads-show-fail", "x"}}) {
    const auto r = lk::app::ParseCommandLine(bad);
    EXPECT_EQ(r.action, CommandLineResult::Action::Error) << bad[0];
  }
  const std::string help = lk::app::HelpText();
  for (const char* name : {"--ads-fill", "--ads-latency", "--offline", "--ads-debug", "Advert.Close"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
}

}  // namespace
