// The same ride at the same seed ends in the same state, bit for bit: in this build, in the
// Release build and in the sanitizer build (-O1), and between two runs of the real program.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/HeadlessRunner.h"
#include "app/Script.h"
#include "bike/BikeControl.h"
#include "engine/physics/RigidBody.h"
#include "session/GameManager.h"
#include "support/TempFolder.h"
#include "support/TestWorld.h"

namespace {

/// FNV-1a over exact bit patterns: one flipped bit of any float changes it.
class StateHash {
 public:
  void Bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ull;
  }
  void Add(float v) { Add(std::bit_cast<std::uint32_t>(v)); }
  void Add(std::uint32_t v) { Bytes(&v, sizeof v); }
  void Add(std::int32_t v) { Bytes(&v, sizeof v); }
  void Add(std::uint64_t v) { Bytes(&v, sizeof v); }
  void Add(bool v) { Add(static_cast<std::uint32_t>(v)); }
  void Add(const std::string& s) {
    Add(static_cast<std::uint64_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  void Add(lk::Vector3 v) {
    Add(v.x);
    Add(v.y);
    Add(v.z);
  }
  void Add(lk::Quaternion q) {
    Add(q.x);
    Add(q.y);
    Add(q.z);
    Add(q.w);
  }
  std::uint64_t Value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// Every body's pose and motion, the bike's state and every stored value.
std::uint64_t HashOf(lk::Runtime& rt) {
  StateHash h;
  h.Add(rt.GetTime().FixedStepCount());
  for (lk::RigidBody* b : rt.FindObjectsOfType<lk::RigidBody>(true)) {
    h.Add(b->GetObject().Name());
    h.Add(b->Position());
    h.Add(b->Rotation());
    h.Add(b->Velocity());
    h.Add(b->AngularVelocity());
  }
  if (GameManager* gm = GameManager::Instance.Get(); gm && gm->bikeScript) {
    const BikeControl& bike = *gm->bikeScript;
    h.Add(bike.speed);
    h.Add(static_cast<std::int32_t>(bike.currentGear));
    h.Add(bike.motorRPM);
    h.Add(bike.powerShift);
    h.Add(bike.crash);
    h.Add(bike.grounded);
    h.Add(bike.stats.topSpeed);
    h.Add(static_cast<std::int32_t>(bike.stats.crashes));
    h.Add(static_cast<std::int32_t>(bike.stats.recoveries));
    h.Add(static_cast<std::int32_t>(bike.stats.waterRespawns));
  }
  for (const auto& [key, value] : rt.Prefs().All()) {
    h.Add(key);
    h.Add(value);
  }
  return h.Value();
}

// The test ride for 40 s (2,000 fixed steps) at seed 3, on the headless runner's own path.
std::uint64_t RideHash() {
  lk::test::TestWorld world(lk::test::WorldOptions().Physics().GameScene("TestGround").Seed(3));
  lk::app::ScriptLoad load = lk::app::LoadScript(LARKSPAN_SOURCE_DIR "/data/scripts/test-ride.txt");
  EXPECT_TRUE(load.errors.empty());
  lk::app::ScriptPlayer script(std::move(load.script));
  lk::app::RunHeadless(world.rt, &script, {40.0, 0.02});
  EXPECT_EQ(world.rt.GetTime().FixedStepCount(), 2000u);
  EXPECT_GE(GameManager::Instance->bikeScript->stats.crashes, 1) << "the ride reached the wall";
  return HashOf(world.rt);
}

// Stored from a run of this build; the Release and sanitizer builds give the same value. A change
// that moves the ride on purpose (tuning, physics) updates it; one that moves it by accident, or
// only in one build, is what this catches.
constexpr std::uint64_t kRideHash = 0x3f032b839b87cf80ull;

TEST(Determinism, TheTestRideEndsInTheStoredState) {
  const std::uint64_t first = RideHash();
  EXPECT_EQ(first, RideHash()) << "two rides in one process differ";
  EXPECT_EQ(first, kRideHash) << "ride hash 0x" << std::hex << first;
}

std::string RunReport(const std::filesystem::path& home) {
  // Fresh data and cache folders at the same paths each time, so even paths in the log agree
  // (a banner cache left by the first run would make the second load instead of download).
  std::filesystem::remove_all(home / "data");
  std::filesystem::remove_all(home / "cache");
  const std::filesystem::path report = home / "report.json";
  const std::string cmd = "HOME=" + home.string() + " XDG_DATA_HOME=" + (home / "data").string() +
                          " XDG_CACHE_HOME=" + (home / "cache").string() + " '" LARKSPAN_BINARY
                          "' --headless --seed 7 --seconds 12 --script '" LARKSPAN_SOURCE_DIR
                          "/data/scripts/test-ride.txt' --report '" + report.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(report, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Wall-clock fields (named "wall..." by the report) are the only ones allowed to differ.
void DropWallClock(nlohmann::json& j) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end();)
      if (it.key().starts_with("wall"))
        it = j.erase(it);
      else
        DropWallClock(*it++);
  } else if (j.is_array()) {
    for (auto& e : j) DropWallClock(e);
  }
}

TEST(Determinism, TwoHeadlessRunsOfOneScriptAndSeedWriteTheSameReport) {
  const lk::test::TempFolder home("lk-determinism");
  nlohmann::json a = nlohmann::json::parse(RunReport(home.Path()), nullptr, false);
  nlohmann::json b = nlohmann::json::parse(RunReport(home.Path()), nullptr, false);
  ASSERT_FALSE(a.is_discarded());
  ASSERT_FALSE(b.is_discarded());
  ASSERT_TRUE(a["bike"].is_object()) << "the ride started";
  DropWallClock(a);
  DropWallClock(b);
  EXPECT_EQ(a.dump(1), b.dump(1));
}

}  // namespace
