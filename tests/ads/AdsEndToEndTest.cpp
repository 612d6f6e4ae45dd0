// The real executable, headless, with the local ad network: the consent screen on a fresh store,
// interstitials, paid videos for a bike and for fuel, and nothing shown offline; the report's
// "ads" section carries it all.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class AdsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lk-ads-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
  }
  void TearDown() override { fs::remove_all(home_); }

  /// `env` is put before the program (VAR=value ...).
  json Run(const std::string& args, const std::string& script, const std::string& env = "") {
    const fs::path scriptFile = home_ / "script.txt", report = home_ / "report.json", log = home_ / "run.log";
    std::ofstream(scriptFile) << script;
    std::ostringstream cmd;
    cmd << "env -u DISPLAY HOME=" << home_ << " XDG_DATA_HOME=" << home_ << " XDG_CACHE_HOME=" << home_ << " " << env
        << " " << LARKSPAN_BINARY << " --headless --seed 1 --data-dir " << (home_ / "data") << " --script " << scriptFile
        << " --report " << report << " " << args << " >" << log << " 2>&1";
    const int status = std::system(cmd.str().c_str());
    std::ifstream in(log);
    std::stringstream out;
    out << in.rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd.str() << "\n" << out.str();
    std::ifstream r(report);
    return json::parse(r, nullptr, false);
  }
  fs::path home_;
};

TEST_F(AdsRun, FreshStoreShowsTheConsentScreenAndSendsNpaOne) {
  const json r = Run("--seconds 1", "");
  ASSERT_TRUE(r.is_object());
  const json& a = r["ads"];
  EXPECT_TRUE(a["consentShown"]);
  EXPECT_TRUE(a["consentOnScreen"]);
  // No rewarded interstitial before the player has answered.
  ASSERT_EQ(a["requests"].size(), 6u);
  EXPECT_EQ(a["requests"][0], json({{"kind", "interstitial"}, {"slot", 0}, {"unit", "kestrelplay/larkspan/interstitial/0"}, {"npa", "1"}}));
  for (const json& q : a["requests"]) EXPECT_NE(q["kind"], "rewardedInterstitial");
  for (const char* k : {"shown", "failedToShow", "rewards", "bannerVisible", "analyticsEvents"}) EXPECT_TRUE(a.contains(k)) << k;
  EXPECT_FALSE(a["bannerVisible"]);
  EXPECT_FALSE(r["preferences"].contains("PolicyCheck"));
}

// The shipped advert script: consent, the garage's interstitial, ten bike videos, a ride's
// interstitial and a fuel video.
TEST_F(AdsRun, VideosPayAnExtraTankAndUnlockABike) {
  std::ifstream in(fs::path(LARKSPAN_SOURCE_DIR) / "data" / "scripts" / "ads-ride.txt");
  std::stringstream script;
  script << in.rdbuf();
  const json r = Run("--seconds 215 --ads-fill 1", script.str());
  ASSERT_TRUE(r.is_object());
  const json& a = r["ads"];
  EXPECT_EQ(a["rewards"], json({{"fuel", 1}, {"car", 10}}));
  EXPECT_GE(a["shown"]["interstitial"].get<int>(), 2);
  EXPECT_EQ(a["shown"]["rewarded"], 11);
  EXPECT_TRUE(a["bannerVisible"]);
  EXPECT_FALSE(a["consentOnScreen"]);
  EXPECT_GE(a["analyticsEvents"].get<int>(), 1);
  const json& p = r["preferences"];
  EXPECT_EQ(p["PolicyCheck"], 1);
  EXPECT_EQ(p["yesprivacy"], 1);
  EXPECT_EQ(p["npa"], 1);
  EXPECT_EQ(p["TotalWatchedVideos"], 11);
  EXPECT_EQ(p["Unlock"], 1);
  EXPECT_TRUE(fs::exists(home_ / "data" / "analytics.jsonl"));
}

// Adverts that fail to show are counted as such, not as shown.
TEST_F(AdsRun, AdvertsThatFailToShowAreNotCountedAsShown) {
  const json r = Run("--seconds 40 --ads-fill 1 --ads-show-fail 1",
                     "0.5 AdsPersonlize.Continue\n1 CallGarage\n4 WatchVideoAdForFreeCar\n8 WatchVideoAdForFreeCar\n");
  ASSERT_TRUE(r.is_object());
  const json& a = r["ads"];
  EXPECT_EQ(a["shown"], json({{"interstitial", 0}, {"rewarded", 0}, {"rewardedInterstitial", 0}}));
  EXPECT_EQ(a["failedToShow"]["interstitial"], 1);
  EXPECT_EQ(a["failedToShow"]["rewarded"], 2);
  EXPECT_EQ(a["rewards"], json({{"fuel", 0}, {"car", 0}}));
}

// The ride start's interstitial covers the ride: the ride is held (time stands, sound off) and the
// scripted keys go to the advert, not to the bike or the pause panel; after it the ride goes on.
TEST_F(AdsRun, AFullScreenAdvertHoldsTheRideAndTakesTheKeys) {
  const std::string script = "0.5 AdsPersonlize.Continue\n1 Play\n6.5 key P\n6.6 hold Up\n6.7 key F12\n";
  auto logged = [](const json& r, const std::string& fragment) {
    for (const json& line : r["log"])
      if (line.dump().find(fragment) != std::string::npos) return true;
    return false;
  };
  // The picture is drawn by the GL driver, which keeps allocations to the end from modules
  // unloaded by then: in sanitizer builds the run is checked for memory errors, not for leaks.
  const json during = Run("--seconds 7 --ads-fill 1 --ads-latency 0.2", script, "ASAN_OPTIONS=detect_leaks=0");
  ASSERT_TRUE(during.is_object());
  EXPECT_EQ(during["ads"]["shown"]["interstitial"], 1);
  EXPECT_EQ(during["timeScale"], 0.0);
  EXPECT_EQ(during["listenerVolume"], 0.0);
  for (const json& p : during["panelsShown"]) EXPECT_NE(p, "PausePanel");
  EXPECT_TRUE(logged(during, "key P: taken by the advert on screen"));
  EXPECT_TRUE(logged(during, "hold Up: taken by the advert on screen"));
  EXPECT_TRUE(logged(during, "Screenshot saved to ")) << "the screenshot key is the window's";
  const json after = Run("--seconds 16 --ads-fill 1 --ads-latency 0.2", script, "ASAN_OPTIONS=detect_leaks=0");
  ASSERT_TRUE(after.is_object());
  EXPECT_EQ(after["timeScale"], 1.0);
  EXPECT_LT(after["bike"]["speed"].get<double>(), 1.0) << "the held key never reached the bike";
}

TEST_F(AdsRun, OfflineNothingIsShownAndNothingPaid) {
  const json r = Run("--seconds 30 --offline",
                     "0.5 AdsPersonlize.Continue\n1 CallGarage\n6 Next\n7 RewardCoins\n");
  ASSERT_TRUE(r.is_object());
  const json& a = r["ads"];
  EXPECT_EQ(a["shown"], json({{"interstitial", 0}, {"rewarded", 0}, {"rewardedInterstitial", 0}}));
  EXPECT_EQ(a["rewards"], json({{"fuel", 0}, {"car", 0}}));
  EXPECT_FALSE(a["bannerVisible"]);
  EXPECT_FALSE(r["preferences"].contains("TotalWatchedVideos"));
  // The failing banner is asked for again, but spaced out: a handful of requests, not hundreds.
  int banners = 0;
  for (const json& q : a["requests"]) banners += q["kind"] == "banner";
  EXPECT_GE(banners, 3);
  EXPECT_LE(banners, 5);
}

}  // namespace
