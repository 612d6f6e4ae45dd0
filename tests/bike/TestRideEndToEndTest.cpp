// The test ground's scripted ride, run by the real executable headless: through the gears past
// speed 100, into the wall above 120, off and back on the bike, into the water and respawned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

TEST(TestRideEndToEnd, GearsWallCrashRecoveryAndWaterRespawn) {
  const lk::test::TempFolder tmp("lk-ride");
  const fs::path& home = tmp.Path();
  const fs::path report = home / "report.json";
  const std::string cmd = "HOME=" + home.string() + " XDG_DATA_HOME=" + home.string() + " XDG_CACHE_HOME=" + home.string() +
                          " '" LARKSPAN_BINARY "' --headless --offline --scene TestGround --seed 3 --seconds 42 --script '" LARKSPAN_SOURCE_DIR
                          "/data/scripts/test-ride.txt' --report '" + report.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json r = nlohmann::json::parse(text.str(), nullptr, false);
  ASSERT_FALSE(r.is_discarded());
  const nlohmann::json& bike = r["bike"];
  ASSERT_TRUE(bike.is_object()) << r.dump(2);
  SCOPED_TRACE(bike.dump());
  EXPECT_EQ(bike["topGear"], 5);
  EXPECT_GT(bike["topSpeed"].get<double>(), 120.0);
  EXPECT_EQ(bike["crashes"], 1);
  EXPECT_GT(bike["lastCrashSpeed"].get<double>(), 120.0);
  EXPECT_EQ(bike["recoveries"], 1);
  EXPECT_EQ(bike["waterRespawns"], 1);
  EXPECT_FALSE(bike["crash"].get<bool>());
  EXPECT_TRUE(bike["grounded"].get<bool>());
  // Standing at the respawn point nearest the water, on the street.
  EXPECT_NEAR(bike["position"][0].get<double>(), 0.0, 0.5);
  EXPECT_NEAR(bike["position"][2].get<double>(), 580.0, 1.0);
  EXPECT_LT(bike["speed"].get<double>(), 1.0);
  for (const auto& line : r["log"]) EXPECT_NE(line["level"], "error") << line["text"];
}

}  // namespace
