/*
 * Plays timed text scripts against a scene with a single Probe and checks in which frame each
 * action lands, how failed actions are logged and what ends a run. World loads the scene and turns
 * script text into a player, RunHeadless steps the runtime with that player, and the Probe records
 * what it sees in each Update. The tests then compare that record, the run's result and the log
 * with frame numbers worked out by hand.
 */
#include "app/HeadlessRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/Script.h"
#include "engine/scene/Component.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

namespace {

// Records, frame by frame, what a game component sees of the scripted input and calls.
class Probe final : public lk::Behaviour {
 public:
  struct Seen {
    double time;
    bool spaceDown, fireHeld;
    float level;
  };
  std::string_view ClassName() const override { return "Probe"; }
  const lk::OperationTable* Operations() const override { return &Table(); }
  // The table is built on the first call and shared from then on. The names given to Add are the
  // ones a script writes after "Probe.", so they must match the script text in the tests.
  static const lk::OperationTable& Table() {
    static const lk::OperationTable t =
        lk::OperationTable::Builder<Probe>().Add("SetLevel", &Probe::SetLevel).Add("QuitNow", &Probe::QuitNow).Build();
    return t;
  }
  void SetLevel(float v) { level = v; }
  void QuitNow() { GetRuntime().App().Quit(); }

  float level = 0;
  std::vector<Seen> seen;

 protected:
  void Update() override {
    const lk::Input& in = GetRuntime().GetInput();
    seen.push_back({GetRuntime().GetTime().RealTime(), in.GetKeyDown("Space"), in.GetKey("F"), level});
  }
};

struct World {
  lk::Runtime rt;
  Probe* probe = nullptr;
  // The scene has to be registered before it can be loaded by name, and the Probe exists only
  // after the load. The pointer is borrowed from rt's scene and must not outlive it.
  World() {
    rt.RegisterScene("Test", [](lk::Scene& s) { s.CreateObject("probe").AddComponent<Probe>(); });
    rt.LoadSceneNow("Test");
    probe = rt.FindObjectOfType<Probe>();
  }
  lk::app::ScriptPlayer Player(const std::string& text) {
    auto load = lk::app::ParseScript(text, "t.txt");
    EXPECT_TRUE(load.errors.empty()) << (load.errors.empty() ? "" : load.errors[0]);
    return lk::app::ScriptPlayer(std::move(load.script));
  }
};

// Index of the frame whose clock is `t` (frames of 0.02 s starting at 0.02).
std::size_t FrameAt(double t) { return static_cast<std::size_t>(std::lround(t / 0.02)) - 1; }

TEST(HeadlessRunner, ActionsLandInTheFrameThatReachesTheirTime) {
  World w;
  ASSERT_NE(w.probe, nullptr);
  // The last line is due before the one above it, so this also checks that script lines need not
  // be in time order.
  auto player = w.Player(
      "0.05 key Space\n"  // between frames: goes in before the frame at 0.06
      "0.1 hold F\n"
      "0.2 release F\n"
      "0.1 Probe.SetLevel 2.5\n");
  const auto result = lk::app::RunHeadless(w.rt, &player, {0.3, 0.02});
  EXPECT_EQ(result.end, lk::app::HeadlessRunResult::End::TimeUp);
  EXPECT_EQ(result.frames, 15u);
  EXPECT_NEAR(w.rt.GetTime().RealTime(), 0.3, 1e-9);
  EXPECT_EQ(player.Remaining(), 0u);

  const auto& seen = w.probe->seen;
  ASSERT_EQ(seen.size(), 15u);
  // FrameAt(0.06) is 3 - 1 = 2, so Space is down at index 2 alone. F is held for indexes 4 to 8,
  // as the release already shows in the frame at 0.2.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].time);
    EXPECT_EQ(seen[i].spaceDown, i == FrameAt(0.06));
    EXPECT_EQ(seen[i].fireHeld, i >= FrameAt(0.1) && i < FrameAt(0.2));
    EXPECT_EQ(seen[i].level, i >= FrameAt(0.1) ? 2.5f : 0.0f);
  }
}

TEST(HeadlessRunner, MissingTargetsAreLoggedAndTheRunGoesOn) {
  World w;
  auto player = w.Player(
      "0.02 Missing.Thing\n"
      "0.04 Probe.Nope\n"
      "0.06 Probe.SetLevel abc\n"
      "0.08 Play\n"  // no session controller in this scene
      "0.08 hold Accelration 0.5\n"
      "0.1 Probe.SetLevel 1\n"
      "9 Probe.SetLevel 7\n");  // after the end: never run
  const auto result = lk::app::RunHeadless(w.rt, &player, {0.2, 0.02});
  EXPECT_EQ(result.frames, 10u);
  EXPECT_FLOAT_EQ(w.probe->level, 1.0f);
  const lk::Log& log = w.rt.GetLog();
  EXPECT_TRUE(log.Contains("script t.txt:1: no component Missing in the scene for Missing.Thing"));
  EXPECT_TRUE(log.Contains("script t.txt:2: Probe has no operation \"Nope\""));
  EXPECT_TRUE(log.Contains("script t.txt:3: Probe.SetLevel needs a float argument, got \"abc\""));
  EXPECT_TRUE(log.Contains("script t.txt:4: no GameManager in the scene for Play"));
  EXPECT_TRUE(log.Contains("script t.txt:5: no GameManager in the scene for Accelration"));
  EXPECT_TRUE(log.ContainsFragment("1 script actions were not reached"));
  // One error for each of the first five script lines. The message about the action not reached
  // must therefore have a level other than Error.
  std::size_t errors = 0;
  for (const auto& l : log.Lines()) errors += l.level == lk::LogLevel::Error;
  EXPECT_EQ(errors, 5u);
}

TEST(HeadlessRunner, WithoutSecondsRunsUntilTheGameQuits) {
  World w;
  auto player = w.Player("0.04 Probe.QuitNow\n");
  // With nullopt there is no time limit, so only the scripted quit ends this run. It is due at
  // 0.04, the second frame.
  const auto result = lk::app::RunHeadless(w.rt, &player, {std::nullopt, 0.02});
  EXPECT_EQ(result.end, lk::app::HeadlessRunResult::End::Quit);
  // Quit ends the run after the frame in which it was asked for.
  EXPECT_EQ(result.frames, 2u);
}

TEST(HeadlessRunner, ZeroSecondsRunsNoFrame) {
  World w;
  const auto result = lk::app::RunHeadless(w.rt, nullptr, {0.0, 0.02});
  EXPECT_EQ(result.frames, 0u);
  EXPECT_TRUE(w.probe->seen.empty());
}

// A frame time that could never cover the run is refused instead of running for ever.
TEST(HeadlessRunner, AFrameTooShortToCoverTheRunIsRefused) {
  World w;
  // A clock adding 1e-17 at a time would stick at 0.125, where the next double is about 2.8e-17
  // away and each sum rounds back.
  const auto result = lk::app::RunHeadless(w.rt, nullptr, {45.0, 1e-17});
  EXPECT_EQ(result.frames, 0u);
  EXPECT_TRUE(w.rt.GetLog().ContainsFragment("Run not started: a frame time of")) << "one clear line";
}

}  // namespace
