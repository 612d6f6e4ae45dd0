// The same ride at the same seed ends in the same state, bit for bit: in this build, in the
// Release build and in the sanitizer build (-O1), and between two runs of the real program.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/HeadlessRunner.h"
#include "app/RideTrace.h"
#include "app/Script.h"
#include "bike/BikeControl.h"
#include "engine/physics/PhysicsWorld.h"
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

// The test ride for 40 s (2,000 fixed steps) at seed 3, on the headless runner's own path; with
// `trace`, watched by the ride monitor at every frame and traced to that file.
std::uint64_t RideHash(const std::filesystem::path& trace = {}) {
  lk::test::TestWorld world(lk::test::WorldOptions().Physics().GameScene("TestGround").Seed(3));
  lk::app::ScriptLoad load = lk::app::LoadScript(LARKSPAN_SOURCE_DIR "/data/scripts/test-ride.txt");
  EXPECT_TRUE(load.errors.empty());
  lk::app::ScriptPlayer script(std::move(load.script));
  std::optional<lk::app::RideMonitor> monitor;
  lk::app::FrameHooks hooks;
  if (!trace.empty()) {
    monitor.emplace(world.rt, 0.02);
    std::string error;
    EXPECT_TRUE(monitor->OpenTrace(trace, error)) << error;
    hooks.after = [&monitor] { monitor->AfterFrame(); };
  }
  lk::app::RunHeadless(world.rt, &script, {40.0, 0.02}, hooks);
  if (monitor) {
    EXPECT_EQ(monitor->Samples(), 2000);
  }
  EXPECT_EQ(world.rt.GetTime().FixedStepCount(), 2000u);
  EXPECT_GE(GameManager::Instance->bikeScript->stats.crashes, 1) << "the ride reached the wall";
  return HashOf(world.rt);
}

// Stored from a run of this build; the Release and sanitizer builds give the same value. A change
// that moves the ride on purpose (tuning, physics) updates it; one that moves it by accident, or
// only in one build, is what this catches.
constexpr std::uint64_t kRideHash = 0xd9134728d7ba9143ull;

TEST(Determinism, TheTestRideEndsInTheStoredState) {
  const std::uint64_t first = RideHash();
  EXPECT_EQ(first, RideHash()) << "two rides in one process differ";
  EXPECT_EQ(first, kRideHash) << "ride hash 0x" << std::hex << first;
}

// Looks at the world as a trace or a debugging aid does: casts at the bike at the start and the
// end of every frame, with whatever was attached or removed meanwhile still waiting for the step.
class Onlooker final : public lk::RuntimeSystem {
 public:
  explicit Onlooker(lk::Runtime& rt) : rt_(rt) { rt_.AddSystem(*this); }
  ~Onlooker() override { rt_.RemoveSystem(*this); }
  void BeginFrame(double) override { Render(); }
  void Render() override {
    GameManager* gm = GameManager::Instance.Get();
    if (!gm || !gm->bikeScript || !gm->bikeScript->Body()) return;
    (void)rt_.Physics().OverlapSphere(gm->bikeScript->Body()->Position(), 3.0f, found_);
    lk::RaycastHit hit;
    (void)rt_.Physics().SphereCast(gm->bikeScript->Body()->Position() + lk::Vector3(0, 2, 0), 0.3f, {0, 0, -1}, hit, 6.0f);
    ++looks;
  }
  int looks = 0;

 private:
  lk::Runtime& rt_;
  std::vector<lk::Collider*> found_;
};

// A scripted ride at seed 5, looked at by casts at the start and the end of every frame, or not.
std::uint64_t WatchedRideHash(bool look, double seconds, const char* scene, const char* file) {
  lk::test::TestWorld world(lk::test::WorldOptions().Physics().GameScene(scene).Seed(5));
  lk::app::ScriptLoad load = lk::app::LoadScript(std::string(LARKSPAN_SOURCE_DIR "/data/scripts/") + file);
  EXPECT_TRUE(load.errors.empty());
  lk::app::ScriptPlayer script(std::move(load.script));
  std::optional<Onlooker> onlooker;
  if (look) onlooker.emplace(world.rt);
  lk::app::RunHeadless(world.rt, &script, {seconds, 0.02});
  if (look) {
    EXPECT_GT(onlooker->looks, 100);
  }
  return HashOf(world.rt);
}

TEST(Determinism, CastsLeaveTheRideAsItWas) {
  EXPECT_EQ(WatchedRideHash(false, 45.0, "TestGround", "test-ride.txt"), WatchedRideHash(true, 45.0, "TestGround", "test-ride.txt"))
      << "the test ride";
  EXPECT_EQ(WatchedRideHash(false, 40.0, "Garage", "city-ride.txt"), WatchedRideHash(true, 40.0, "Garage", "city-ride.txt"))
      << "the city ride";
}

// Looking does not move anything: the monitor's samples at every frame, its camera test against
// the static boxes and the trace file leave the ride in the same state.
TEST(Determinism, TheRideMonitorLeavesTheRideAlone) {
  const lk::test::TempFolder folder("lk-determinism-trace");
  EXPECT_EQ(RideHash(folder.Path() / "trace.jsonl"), kRideHash);
  EXPECT_GT(std::filesystem::file_size(folder.Path() / "trace.jsonl"), 2000u * 100u);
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
