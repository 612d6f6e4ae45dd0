// The analytics start-up check and the ad manager's event operations, over the local service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

#include "ads/AdmobManager.h"
#include "ads/testingss.h"
#include "backends/ads/LocalAnalytics.h"
#include "engine/scene/SceneObject.h"
#include "support/TestWorld.h"

namespace {

namespace fs = std::filesystem;
using lk::analytics::DependencyStatus;

// Runs the start-up check against a local analytics service that writes to a temporary directory,
// with either a forced dependency status or the service's own. AnalyticsWorld attaches the service
// before it creates the components, then steps frames until the check's closing log line appears,
// giving up after 500 short waits. The tests then read the log, the service's state and the event
// file.
struct AnalyticsWorld {
  explicit AnalyticsWorld(std::optional<DependencyStatus> status)
      : dir(fs::temp_directory_path() / ("lk-testingss-" + std::to_string(::getpid()))),
        service(world.runtime, dir / "analytics.jsonl") {
    // The name depends only on the process id, so an earlier world in the same process used this
    // directory too.
    fs::remove_all(dir);
    if (status) service.ForceStatus(*status);
    service.Attach();
    lk::SceneObject& o = world.ActiveScene().CreateObject("Analytics");
    check = &o.AddComponent<testingss>();
    ads = &world.ActiveScene().CreateObject("Ads").AddComponent<AdmobManager>();
    // The check finishes on a worker; its completion comes back in a later frame.
    for (int i = 0; i < 500 && !world.Logged("velk"); ++i) {
      world.Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~AnalyticsWorld() {
    // Detached first, while the runtime still exists and before the event file is removed.
    service.Detach();
    fs::remove_all(dir);
  }
  lk::test::TestWorld world;
  fs::path dir;
  lk::LocalAnalytics service;
  testingss* check = nullptr;
  AdmobManager* ads = nullptr;
};

TEST(testingss, FailedCheckStillSwitchesCollectionOnAndLogsTheStatus) {
  AnalyticsWorld w(DependencyStatus::UnavailableMissing);
  EXPECT_EQ(w.world.GetLog().Count("velkddddddddddddddddddddddddddd"), 1u);
  EXPECT_TRUE(w.world.GetLog().Contains("Could not resolve all analytics dependencies: UnavailableMissing"));
  // Collection is switched on even though the check failed; only the app handle stays 0.
  EXPECT_TRUE(w.service.CollectionEnabled());
  EXPECT_EQ(w.check->App(), 0u);
}

TEST(testingss, SuccessfulCheckWritesOnlyTheFixedLineAndKeepsTheApp) {
  AnalyticsWorld w(std::nullopt);
  EXPECT_EQ(w.world.GetLog().Count("velkddddddddddddddddddddddddddd"), 1u);
  EXPECT_FALSE(w.world.Logged("Could not resolve"));
  EXPECT_NE(w.check->App(), 0u);
  // One event operation, one event, its pairs in argument order.
  w.ads->EightParamAnalyticsFunc("ride", "a", "1", "b", "2", "c", "3", "d", "4", "e", "5", "f", "6", "g", "7", "h", "8");
  w.ads->OneParamAnalyticsFunc("menu", "screen", "garage");
  // The service is still attached here, so the events must reach the file as they are logged, not
  // at shutdown.
  std::ifstream in(w.service.File());
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 3u);  // the service's own session_start first
  EXPECT_EQ(lines[1]["event"], "ride");
  // The pairs are stored as an array of arrays, which keeps their order; a plain JSON object would
  // not guarantee it.
  EXPECT_EQ(lines[1]["parameters"].dump(), R"([["a","1"],["b","2"],["c","3"],["d","4"],["e","5"],["f","6"],["g","7"],["h","8"]])");
  EXPECT_EQ(lines[2]["parameters"].dump(), R"([["screen","garage"]])");
}

}  // namespace
