// The local ad network: loads after a latency with fill and reachability, events a frame after
// they happen, full-screen adverts on real time with their close rules and rewards, the overlay
// widgets, the settings file, and the local analytics file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

#include "backends/ads/LocalAdNetwork.h"
#include "backends/ads/LocalAnalytics.h"
#include "backends/ads/NetworkReachability.h"
#include "backends/render/PngFile.h"
#include "backends/ui/AdOverlay.h"
#include "backends/ui/UiSystem.h"
#include "engine/core/Log.h"
#include "engine/ui/UI.h"
#include "support/Require.h"
#include "support/TestWorld.h"

namespace {

namespace fs = std::filesystem;
using lk::LocalAdNetwork;
using lk::test::kFrame;
using lk::test::TestWorld;

lk::AdNetworkConfig Fixed(double fill = 1.0, double latency = 0.5) {
  lk::AdNetworkConfig c;
  c.fill = fill;
  c.latencyMin = c.latencyMax = latency;
  c.interstitialSeconds = 6;
  c.interstitialCloseAfter = 5;
  c.rewardedSeconds = 10;
  c.rewardedCloseAfter = 3;
  c.creatives.push_back({"one", "Harbour Rush", "Race the coast", "PLAY", "https://example.org/one", {}, {}, {}, "coast"});
  return c;
}

struct NetWorld {
  explicit NetWorld(lk::AdNetworkConfig c = Fixed(), bool offline = false) : net(world.runtime, std::move(c)) {
    if (offline)
      world.runtime.SetApplication(std::make_unique<lk::ReachabilityApplication>(
          std::make_unique<lk::HeadlessApplication>(world.runtime.GetLog(), ""), lk::ReachabilityApplication::Mode::Never));
    net.Attach();
  }
  TestWorld world;
  LocalAdNetwork net;
  void StepFor(double s) { world.StepFor(s); }
};

TEST(LocalAdNetwork, LoadsCompleteAfterTheLatencyAndReportAFrameLater) {
  NetWorld w;
  auto ad = w.net.CreateInterstitial("unit");
  std::vector<std::string> events;
  ad->OnAdLoaded = [&] { events.push_back("loaded"); };
  ad->LoadAd({});
  EXPECT_TRUE(events.empty());  // never inside the call
  w.world.Step(24);  // 0.48 s
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(ad->IsLoaded());
  w.world.Step();  // the load completes in the frame that reaches 0.5 s
  EXPECT_TRUE(ad->IsLoaded());
  EXPECT_TRUE(events.empty());  // it happened this frame; the game hears of it in the next
  w.world.Step();
  EXPECT_EQ(events, std::vector<std::string>{"loaded"});
}

TEST(LocalAdNetwork, FailuresCarryTheirReason) {
  struct Case {
    const char* name;
    double fill;
    bool offline;
    const char* error;
  };
  for (const Case& c : {Case{"no fill", 0.0, false, "no fill"}, Case{"offline", 1.0, true, "network unreachable"}}) {
    SCOPED_TRACE(c.name);
    NetWorld w(Fixed(c.fill), c.offline);
    auto rewarded = w.net.CreateRewardedAd("unit");
    std::string error;
    rewarded->OnAdFailedToLoad = [&](const lk::ads::AdError& e) { error = e.message; };
    rewarded->LoadAd({});
    w.StepFor(0.6);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(rewarded->IsLoaded());
  }
}

// A rewarded video pays only when watched to its end; closing early (once the close button
// shows) pays nothing. It runs on real time, so it plays through a pause.
TEST(LocalAdNetwork, RewardedVideoPaysOnlyWhenWatchedToTheEnd) {
  for (bool watch : {true, false}) {
    SCOPED_TRACE(watch ? "watched" : "closed early");
    NetWorld w;
    auto ad = w.net.CreateRewardedAd("unit");
    std::vector<std::string> events;
    ad->OnAdOpening = [&] { events.push_back("opening"); };
    ad->OnUserEarnedReward = [&](const lk::ads::Reward&) { events.push_back("reward"); };
    ad->OnAdClosed = [&] { events.push_back("closed"); };
    ad->LoadAd({});
    w.StepFor(0.6);
    w.world.runtime.SetTimeScale(0.0f);
    ad->Show();
    ASSERT_NE(w.net.OnScreen(), nullptr);
    EXPECT_FALSE(w.net.CloseAdvert());  // the countdown does not allow it yet
    w.StepFor(3.1);
    EXPECT_TRUE(w.net.CanClose());
    if (watch) {
      w.StepFor(7.0);
      EXPECT_TRUE(lk::test::Deref(w.net.OnScreen(), "the advert on screen").rewarded);
    }
    EXPECT_TRUE(w.net.CloseAdvert());
    w.world.Step(2);
    EXPECT_EQ(w.net.OnScreen(), nullptr);
    const std::vector<std::string> expected =
        watch ? std::vector<std::string>{"opening", "reward", "closed"} : std::vector<std::string>{"opening", "closed"};
    EXPECT_EQ(events, expected);
    ad->Show();  // an advert plays once
    EXPECT_EQ(w.net.OnScreen(), nullptr);
  }
}

// The advert's picture is painted only where something shows it (the headless run below shows
// the advert runs the same without it).
TEST(LocalAdNetwork, PicturesArePaintedOnlyWhenAsked) {
  for (bool paint : {true, false}) {
    lk::AdNetworkConfig c = Fixed();
    c.paintPictures = paint;
    NetWorld w(c);
    auto inter = w.net.CreateInterstitial("unit");
    inter->LoadAd({});
    w.StepFor(0.6);
    inter->Show();
    w.StepFor(1.0);
    const lk::RawImage* picture = w.world.runtime.FindObjectOfType<lk::RawImage>();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->version > 0, paint);
  }
}

TEST(LocalAdNetwork, HeadlessAdvertsCloseThemselvesAtTheirEnd) {
  lk::AdNetworkConfig c = Fixed();
  c.autoClose = true;
  c.paintPictures = false;  // as a headless run sets it
  c.rewardedSeconds = 90;  // capped at 30 s
  NetWorld w(c);
  EXPECT_EQ(w.net.Config().rewardedSeconds, LocalAdNetwork::kMaxRewardedSeconds);
  auto inter = w.net.CreateInterstitial("unit");
  bool closed = false;
  inter->OnAdClosed = [&] { closed = true; };
  inter->LoadAd({});
  w.StepFor(0.6);
  inter->Show();
  inter->Destroy();  // freed while on screen: it stays until it ends and still reports its close
  w.StepFor(5.9);
  EXPECT_NE(w.net.OnScreen(), nullptr);
  w.StepFor(0.2);
  EXPECT_EQ(w.net.OnScreen(), nullptr);
  w.world.Step();
  EXPECT_TRUE(closed);
}

TEST(LocalAdNetwork, OneFullScreenAdvertAtATime) {
  NetWorld w;
  auto a = w.net.CreateRewardedAd("a");
  auto b = w.net.CreateRewardedAd("b");
  std::string error;
  b->OnAdFailedToShow = [&](const lk::ads::AdError& e) { error = e.message; };
  a->LoadAd({});
  b->LoadAd({});
  w.StepFor(0.6);
  a->Show();
  b->Show();
  w.world.Step();
  EXPECT_EQ(error, "another advert is on screen");
  EXPECT_EQ(w.net.Shown(LocalAdNetwork::Kind::Rewarded), 1);
}

// The overlay: the full-screen advert covers the screen with its countdown, then its close
// button; a banner sits at its anchor at its size.
TEST(AdOverlay, FullScreenAdvertAndBannerWidgets) {
  NetWorld w;
  auto banner = w.net.CreateBanner("b", lk::ads::kBannerSize, lk::ads::AdPosition::Bottom);
  banner->LoadAd({});
  auto inter = w.net.CreateInterstitial("i");
  inter->LoadAd({});
  w.StepFor(0.6);
  lk::Runtime& rt = w.world.runtime;
  const auto rect = lk::WidgetRect(rt, "Advert Banner 0", 1280, 720);
  ASSERT_TRUE(rect);
  EXPECT_FLOAT_EQ(rect->width, 320);
  EXPECT_FLOAT_EQ(rect->height, 50);
  EXPECT_FLOAT_EQ(rect->x, 480);
  EXPECT_FLOAT_EQ(rect->y, 670);
  inter->Show();
  w.world.Step();
  EXPECT_TRUE(lk::WidgetRect(rt, "Advert Screen", 1280, 720));
  EXPECT_TRUE(lk::WidgetRect(rt, "Advert Countdown", 1280, 720));
  EXPECT_FALSE(lk::WidgetRect(rt, "Advert Close", 1280, 720));
  w.StepFor(5.1);
  EXPECT_FALSE(lk::WidgetRect(rt, "Advert Countdown", 1280, 720));
  ASSERT_TRUE(lk::WidgetRect(rt, "Advert Close", 1280, 720));
  // Scripts close it through the same operation as the button.
  lk::Behaviour* advert = rt.FindBehaviour("Advert");
  ASSERT_NE(advert, nullptr);
  EXPECT_TRUE(advert->Call("Close"));
  w.world.Step(2);
  EXPECT_FALSE(lk::WidgetRect(rt, "Advert Screen", 1280, 720));
  banner->Destroy();
  w.world.Step(2);
  EXPECT_FALSE(lk::WidgetRect(rt, "Advert Banner 0", 1280, 720));
}

TEST(LocalAdNetwork, SettingsFileOverridesAndBadInputIsLogged) {
  const fs::path dir = fs::temp_directory_path() / ("lk-ads-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  lk::Log log;
  lk::AdNetworkConfig c;
  std::ofstream(dir / "good.json") << R"({"fill": 0.25, "rewardedSeconds": "long",
      "creatives": [{"id": "x", "title": "X", "skyTop": "#102030"}, {"title": "no id"}]})";
  EXPECT_TRUE(lk::LoadAdNetworkConfig(dir / "good.json", c, log));
  EXPECT_DOUBLE_EQ(c.fill, 0.25);
  EXPECT_DOUBLE_EQ(c.rewardedSeconds, 15.0);
  ASSERT_EQ(c.creatives.size(), 1u);
  EXPECT_NEAR(c.creatives[0].skyTop.g, 32 / 255.0f, 1e-6);
  EXPECT_TRUE(log.ContainsFragment("\"rewardedSeconds\" is not a number"));
  std::ofstream(dir / "bad.json") << "{ not json";
  lk::AdNetworkConfig d;
  EXPECT_FALSE(lk::LoadAdNetworkConfig(dir / "bad.json", d, log));
  EXPECT_DOUBLE_EQ(d.fill, lk::AdNetworkConfig{}.fill);
  EXPECT_TRUE(log.ContainsFragment("are not a JSON object"));
  // The shipped file parses and carries creatives.
  lk::AdNetworkConfig shipped;
  lk::Log quiet;
  EXPECT_TRUE(lk::LoadAdNetworkConfig(fs::path(LARKSPAN_SOURCE_DIR) / "data" / "ads.json", shipped, quiet));
  EXPECT_GE(shipped.creatives.size(), 3u);
  EXPECT_TRUE(quiet.Lines().empty());
  fs::remove_all(dir);
}

// Analytics: the check completes on the main thread a frame or more later; events are JSON lines
// in argument order; the file rotates at its cap.
TEST(LocalAnalytics, CheckEventsAndFileCap) {
  const fs::path dir = fs::temp_directory_path() / ("lk-analytics-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  TestWorld world;
  lk::LocalAnalytics a(world.runtime, dir / "analytics.jsonl", 2000);
  a.Attach();
  std::optional<lk::analytics::DependencyStatus> status;
  a.CheckAndFixDependencies([&](lk::analytics::DependencyStatus s) { status = s; });
  for (int i = 0; i < 500 && !status; ++i) {
    world.Step();
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(status, lk::analytics::DependencyStatus::Available);
  EXPECT_NE(a.DefaultApp(), 0u);
  a.LogEvent("dropped", {{"a", "1"}});  // collection is still off
  EXPECT_EQ(a.EventsRecorded(), 0u);
  a.SetAnalyticsCollectionEnabled(true);
  a.LogEvent("eight", {{"p1", "v1"}, {"p2", "v2"}, {"p3", "v3"}, {"p4", "v4"}, {"p5", "v5"}, {"p6", "v6"}, {"p7", "v7"}, {"p8", "v8"}});
  std::ifstream in(dir / "analytics.jsonl");
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["event"], "session_start");
  EXPECT_EQ(lines[1]["event"], "eight");
  ASSERT_EQ(lines[1]["parameters"].size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(lines[1]["parameters"][i][0], std::string("p").append(std::to_string(i + 1)));
  for (int i = 0; i < 60; ++i) a.LogEvent("filler", {{"i", std::to_string(i)}});
  EXPECT_LE(fs::file_size(dir / "analytics.jsonl"), 2000u);
  EXPECT_TRUE(fs::exists(a.RotatedFile()));
  EXPECT_LE(fs::file_size(a.RotatedFile()), 2000u);
  EXPECT_EQ(a.EventsRecorded(), 62u);
  a.Detach();
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Every drawing of the shipped creatives covers the picture and moves from frame to frame.
TEST(AdOverlay, CreativePicturesAreOpaqueAndAnimated) {
  lk::AdNetworkConfig shipped;
  lk::Log log;
  ASSERT_TRUE(lk::LoadAdNetworkConfig(fs::path(LARKSPAN_SOURCE_DIR) / "data" / "ads.json", shipped, log));
  for (const lk::AdCreative& c : shipped.creatives) {
    SCOPED_TRACE(c.id);
    std::vector<unsigned char> a, b;
    lk::PaintAdPicture(c, 1.0, 160, 90, a);
    lk::PaintAdPicture(c, 1.5, 160, 90, b);
    ASSERT_EQ(a.size(), 160u * 90u * 4u);
    bool opaque = true;
    for (std::size_t i = 3; i < a.size(); i += 4) opaque = opaque && a[i] == 255;
    EXPECT_TRUE(opaque);
    EXPECT_NE(a, b);
    if (const char* dump = std::getenv("LK_DUMP_CREATIVES")) {
      lk::ImageRgba img;
      img.width = 480;
      img.height = 270;
      lk::PaintAdPicture(c, 2.0, 480, 270, img.rgba);
      std::string error;
      EXPECT_TRUE(lk::WritePng(fs::path(dump) / (c.id + ".png"), img, error)) << error;
    }
  }
}

}  // namespace

#include "backends/ads/AdInput.h"

namespace {

// While a full-screen advert is up, presses are its own; the back key closes it once the close
// button shows.
TEST(AdInput, BackKeyClosesTheAdvertAndNoPressReachesTheGame) {
  NetWorld w;
  EXPECT_FALSE(lk::AdvertTakesPress(w.net, true));
  auto ad = w.net.CreateInterstitial("i");
  ad->LoadAd({});
  w.StepFor(0.6);
  ad->Show();
  EXPECT_TRUE(lk::AdvertTakesPress(w.net, false));
  EXPECT_TRUE(lk::AdvertTakesPress(w.net, true));
  EXPECT_NE(w.net.OnScreen(), nullptr);  // the countdown still runs
  w.StepFor(5.1);
  EXPECT_TRUE(lk::AdvertTakesPress(w.net, true));
  EXPECT_EQ(w.net.OnScreen(), nullptr);
}

}  // namespace
