// Clocks, scheduled calls and timed sequences: what the time scale halts, exact repeat periods,
// calls that cancel or schedule calls, sequences that stop with their object, and the waits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/TestWorld.h"

namespace lk::test {
namespace {

// A behaviour that notes when its operations and fixed steps ran. Invoke looks operations up by
// name, so a method has to be in the table to be scheduled. TakesInt is listed although it needs
// an argument, to show that such an operation is refused.
class Clock : public Behaviour {
 public:
  std::string_view ClassName() const override { return "Clock"; }
  const OperationTable* Operations() const override {
    // Static, so one table serves all instances and the returned pointer stays valid.
    static const OperationTable table = OperationTable::Builder<Clock>()
                                            .Add("Tick", &Clock::Tick)
                                            .Add("First", &Clock::First)
                                            .Add("Second", &Clock::Second)
                                            .Add("TakesInt", &Clock::TakesInt)
                                            .Build();
    return &table;
  }

  int fixedSteps = 0;
  std::vector<double> tickTimes;
  int cancelAfter = 0;  // the Tick that cancels itself; 0: none
  std::uint64_t firstFrame = 0, secondFrame = 0;

  void Tick() {
    tickTimes.push_back(GetRuntime().GetTime().GameTime());
    // Tested after the time is stored, so a cancelAfter of 3 leaves exactly three recorded times.
    if (static_cast<int>(tickTimes.size()) == cancelAfter) CancelInvoke("Tick");
  }
  void First() {
    firstFrame = GetRuntime().GetTime().FrameCount();
    // Scheduled with no delay from inside a running call, so the two frame numbers show whether it
    // ran in the same pass or a later one.
    Invoke("Second", 0.0);
  }
  void Second() { secondFrame = GetRuntime().GetTime().FrameCount(); }
  void TakesInt(int) {}

 protected:
  void FixedUpdate() override { ++fixedSteps; }
};

// The wait is taken by value because the coroutine outlives the call that made it and must own
// what it awaits. The flag is only pointed to, so it has to outlive the sequence.
Task SetWhenDone(WaitAwaiter wait, bool* done) {
  co_await std::move(wait);
  *done = true;
}

// Its destructor makes visible the moment a coroutine's locals are destroyed.
struct Guard {
  bool* destroyed;
  ~Guard() { *destroyed = true; }
};

Task Guarded(bool* destroyed, bool* resumed) {
  // Lives in the coroutine frame, so it is destroyed when the body finishes or when the suspended
  // frame is thrown away early.
  Guard guard{destroyed};
  co_await WaitSeconds(1.0);
  *resumed = true;
}

TEST(ScheduledTimeTest, ScaleZeroHaltsGameTimeButNotRealTime) {
  TestWorld world;
  auto& clock = world.runtime.CreateObject("clock").AddComponent<Clock>();
  clock.InvokeRepeating("Tick", 0.1, 0.1);
  bool gameWaitDone = false, realWaitDone = false;
  clock.StartSequence(SetWhenDone(WaitSeconds(0.5), &gameWaitDone));
  clock.StartSequence(SetWhenDone(WaitRealSeconds(0.5), &realWaitDone));
  // A single 0.02 s frame, so neither the first Tick at 0.1 s nor the waits are due when time is
  // halted.
  world.Step();

  world.runtime.SetTimeScale(0.0f);
  const Time& t = world.runtime.GetTime();
  const int fixedBefore = clock.fixedSteps;
  const double gameBefore = t.GameTime(), realBefore = t.RealTime();
  world.StepFor(2.0);
  EXPECT_EQ(clock.fixedSteps, fixedBefore);
  EXPECT_TRUE(clock.tickTimes.empty());
  EXPECT_FALSE(gameWaitDone);
  EXPECT_TRUE(realWaitDone);
  // Compared exactly: a halted clock must add nothing at all, not merely very little.
  EXPECT_EQ(t.GameTime(), gameBefore);
  EXPECT_NEAR(t.RealTime() - realBefore, 2.0, 1e-9);
  EXPECT_EQ(t.DeltaTime(), 0.0f);
  EXPECT_FLOAT_EQ(t.UnscaledDeltaTime(), static_cast<float>(kFrame));

  world.runtime.SetTimeScale(1.0f);
  world.StepFor(0.5);
  EXPECT_TRUE(gameWaitDone);
  // Half a second is 25 steps of 0.02 s. Steps owed for the halted two seconds would show up here
  // as extra ones.
  EXPECT_EQ(clock.fixedSteps, fixedBefore + 25);
  // Game time is now 0.52 s, which covers the calls due at 0.1, 0.2, 0.3, 0.4 and 0.5.
  EXPECT_EQ(clock.tickTimes.size(), 5u);

  const std::pair<float, float> scales[] = {
      {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {0.5f, 0.5f}};
  // A negative scale is limited to 0, and NaN, which no range check can order, becomes 1.
  for (auto [scale, expected] : scales) {
    world.runtime.SetTimeScale(scale);
    EXPECT_EQ(t.TimeScale(), expected) << scale;
  }
}

TEST(ScheduledTimeTest, RepeatingCallsKeepTheirPeriodWithoutBursts) {
  struct Case {
    double delay, period, seconds;
    std::size_t calls;
  };
  // Both ends count: a delay and period of 1 s over 10 s gives calls at 1 to 10, and a delay of 0
  // adds one more. In the last case the frames from 0.5 s to 1.0 s, the 25th to the 50th, each
  // make one call, which gives 26.
  const Case cases[] = {
      {1.0, 1.0, 10.0, 10},
      {0.0, 1.0, 10.0, 11},  // the first call is due at once
      {0.3, 0.3, 9.0, 30},   // a period that is no multiple of the frame
      {0.5, 0.01, 1.0, 26},  // a period shorter than a frame: once per frame, no catching up
  };
  for (const Case& c : cases) {
    TestWorld world;
    auto& clock = world.runtime.CreateObject("clock").AddComponent<Clock>();
    clock.InvokeRepeating("Tick", c.delay, c.period);
    world.StepFor(c.seconds);
    EXPECT_EQ(clock.tickTimes.size(), c.calls) << "delay " << c.delay << " period " << c.period;
    // A period shorter than a frame skips due times, so call i no longer belongs to due time i.
    // The loop starts at the second call because one with no delay first runs at 0.02 s, a whole
    // frame after it was due.
    if (c.period >= kFrame) {
      // Each call in the first frame at or after its due time.
      for (std::size_t i = 1; i < clock.tickTimes.size(); ++i) {
        const double due = c.delay + c.period * static_cast<double>(i);
        EXPECT_GE(clock.tickTimes[i], due - 1e-6);
        EXPECT_LT(clock.tickTimes[i], due + kFrame - 1e-6);
      }
    }
  }
}

TEST(ScheduledTimeTest, RunForWithTheDefaultStepRunsWholeFramesAndMeetsDueTimes) {
  TestWorld world;
  auto& clock = world.runtime.CreateObject("clock").AddComponent<Clock>();
  clock.InvokeRepeating("Tick", 1.0, 1.0);
  // A part of a frame counts as a whole one, so 0.01 s runs one frame, while 0 s runs none. The
  // first three runs add up to 500 frames, or 10 s.
  const std::pair<double, std::uint64_t> runs[] = {{1.0, 50}, {4.0, 200}, {5.0, 250}, {0.01, 1}, {0.0, 0}};
  for (auto [seconds, frames] : runs) {
    const auto before = world.runtime.GetTime().FrameCount();
    world.runtime.RunFor(seconds);
    EXPECT_EQ(world.runtime.GetTime().FrameCount() - before, frames) << seconds << " s";
  }
  EXPECT_EQ(clock.tickTimes.size(), 10u) << "the call due at 10 s runs in the frame that reaches 10 s";
}

TEST(ScheduledTimeTest, ACallCanCancelItselfOrScheduleAnother) {
  TestWorld world;
  auto& clock = world.runtime.CreateObject("clock").AddComponent<Clock>();
  clock.cancelAfter = 3;
  clock.InvokeRepeating("Tick", 0.0, 0.1);
  clock.Invoke("First", 0.1);
  world.StepFor(2.0);
  // Tick is due at 0, 0.1 and 0.2 s, and the third call cancels the rest.
  EXPECT_EQ(clock.tickTimes.size(), 3u);
  EXPECT_FALSE(clock.IsInvoking("Tick"));
  EXPECT_EQ(world.runtime.PendingCalls(), 0u);
  // Due at 0.1 s, which the fifth frame of 0.02 s reaches.
  EXPECT_EQ(clock.firstFrame, 5u);
  EXPECT_EQ(clock.secondFrame, 6u) << "a call made by a call waits for the next frame";

  // Calls of a destroyed behaviour never run; bad names are logged and not scheduled.
  clock.InvokeRepeating("Tick", 0.5, 0.5);
  clock.Invoke("Nope", 0.0);
  clock.Invoke("TakesInt", 0.0);
  // Only the valid repeating Tick was queued; the two refused names left nothing behind.
  EXPECT_EQ(world.runtime.PendingCalls(), 1u);
  EXPECT_TRUE(world.Logged("Invoke: Clock has no operation \"Nope\" without arguments"));
  EXPECT_TRUE(world.Logged("Invoke: Clock has no operation \"TakesInt\" without arguments"));
  world.runtime.Destroy(clock.GetObject());
  world.StepFor(2.0);
  // The repeating call would otherwise stay queued for good, so it has to be removed along with
  // its object.
  EXPECT_EQ(world.runtime.PendingCalls(), 0u);
}

TEST(ScheduledTimeTest, SequencesStopWithTheirObjectOrOnRequest) {
  TestWorld world;
  auto& a = world.runtime.CreateObject("a").AddComponent<Clock>();
  auto& b = world.runtime.CreateObject("b").AddComponent<Clock>();
  bool aDestroyed = false, aResumed = false, bDestroyed = false, bResumed = false;
  a.StartSequence(Guarded(&aDestroyed, &aResumed));
  b.StartSequence(Guarded(&bDestroyed, &bResumed));
  EXPECT_EQ(world.runtime.RunningSequences(), 2u);
  world.Step();

  world.runtime.Destroy(a.GetObject());
  b.StopSequences();
  // Destroying an object takes effect later, so its sequence still holds its locals here.
  EXPECT_FALSE(aDestroyed) << "the object is still there this frame";
  world.Step();
  EXPECT_TRUE(aDestroyed) << "locals of a stopped sequence are destroyed";
  EXPECT_TRUE(bDestroyed);
  // Runs well past the one-second wait, so a sequence that was still alive would have set its flag
  // by now.
  world.StepFor(2.0);
  EXPECT_FALSE(aResumed);
  EXPECT_FALSE(bResumed);
  EXPECT_EQ(world.runtime.RunningSequences(), 0u);
}

// Writes each phase it passes through into the shared event list with the frame number, so the
// order within a frame and the frame itself can be compared together.
class Phased : public Recorder {
 public:
  using Recorder::Recorder;
  bool startNow = false;
  bool flag = false;
  int predicateCalls = 0;
  void Mark(std::string_view what) {
    Record(std::string(what) + "@" + std::to_string(GetRuntime().GetTime().FrameCount()));
  }

 protected:
  void Update() override {
    Mark("Update");
    // The exchange clears the flag as it is read, so one request starts one sequence and not a new
    // one each frame.
    if (std::exchange(startNow, false)) StartSequence(Waits());
  }
  void LateUpdate() override { Mark("LateUpdate"); }
  // A member coroutine keeps using this after each wait, so it may run only while the behaviour
  // exists; starting it through StartSequence ties it to the object.
  Task Waits() {
    Mark("begin");
    co_await WaitNextFrame();
    Mark("next");
    co_await WaitEndOfFrame();
    Mark("end");
    // The lambda reads flag through this each time it is tested, so a change made between frames
    // is seen at the next test.
    co_await WaitUntil([this] {
      ++predicateCalls;
      return flag;
    });
    Mark("until");
  }
};

TEST(ScheduledTimeTest, WaitsResumeInThePhaseTheyName) {
  Events ev;
  TestWorld world;
  auto& p = world.runtime.CreateObject("p").AddComponent<Phased>(&ev, "p");
  world.Step();
  // The first frame's events are thrown away, so the list begins with frame 2, where the sequence
  // starts.
  ev.clear();
  p.startNow = true;
  world.Step(3);
  p.flag = true;
  world.Step();
  // Keeps only entries written by Mark, which contain '@'; the base recorder's own entries would
  // clutter the comparison.
  std::erase_if(ev, [](const std::string& e) { return e.find('@') == std::string::npos; });
  // Starting a sequence runs it at once up to its first wait, so begin falls between Update and
  // LateUpdate of frame 2. Later resumes come after Update, apart from the end-of-frame wait,
  // which comes after LateUpdate.
  EXPECT_EQ(ev, (Events{"p.Update@2", "p.begin@2", "p.LateUpdate@2",            // started mid-frame
                        "p.Update@3", "p.next@3", "p.LateUpdate@3", "p.end@3",  // next frame, end of frame
                        "p.Update@4", "p.LateUpdate@4",                         // predicate false
                        "p.Update@5", "p.until@5", "p.LateUpdate@5"}));
  // The predicate wait begins at the end of frame 3, so the first test is in frame 4 and the
  // second, which succeeds, in frame 5.
  EXPECT_EQ(p.predicateCalls, 2) << "tested once per frame";
}

// The clocks are counts: a long run reads exactly what its frames add up to, whatever the frame
// time, and the fixed steps and the interpolation fraction follow from the same counts.
TEST(TickClockTest, ClocksAreExactCountsAndStepsFollowThem) {
  struct Case {
    double frame;
    int frames;
    // Frame length as a whole number of ticks, where 0.02 s is 20,000,000. A sixtieth of a second
    // is rounded to 16,666,667, and the totals below are built from that rounded length.
    Ticks frameTicks;
  };
  for (const Case c : {Case{0.02, 100000, 20'000'000}, Case{1.0 / 60.0, 6000, 16'666'667}, Case{0.05, 3, 50'000'000}}) {
    TestWorld world(WorldOptions().FrameTime(c.frame));
    auto& clock = world.runtime.CreateObject("clock").AddComponent<Clock>();
    world.Step(c.frames);
    const Time& t = world.runtime.GetTime();
    const Ticks total = c.frameTicks * c.frames;
    // Integer totals allow exact comparison even after 100,000 frames, where adding up doubles
    // would drift.
    EXPECT_EQ(t.GameTicks(), total) << c.frame;
    EXPECT_EQ(t.RealTicks(), total);
    EXPECT_EQ(t.GameTime(), TicksToSeconds(total));
    EXPECT_EQ(t.FrameCount(), static_cast<std::uint64_t>(c.frames));
    // Only whole steps are run. Three frames of 0.05 s make 0.15 s, which is 7 steps of 0.02 s
    // with 0.01 s left over, and that remainder gives an interpolation fraction of 0.5.
    EXPECT_EQ(t.FixedStepCount(), static_cast<std::uint64_t>(total / kFixedStepTicks));
    EXPECT_EQ(clock.fixedSteps, static_cast<int>(total / kFixedStepTicks));
    EXPECT_FLOAT_EQ(t.InterpolationFraction(),
                    static_cast<float>(static_cast<double>(total % kFixedStepTicks) / kFixedStepTicks));
  }
}

TEST(TickClockTest, HalfStepFramesAlternateBetweenNoStepAndOne) {
  TestWorld world(WorldOptions().FrameTime(0.01));
  const Time& t = world.runtime.GetTime();
  for (int i = 1; i <= 6; ++i) {
    world.Step();
    // An odd frame leaves 0.01 s, half a step, waiting; the next frame completes it and runs one
    // step.
    EXPECT_EQ(t.StepsThisFrame(), i % 2 == 0 ? 1 : 0) << "frame " << i;
    EXPECT_FLOAT_EQ(t.InterpolationFraction(), i % 2 == 0 ? 0.0f : 0.5f) << "frame " << i;
  }
  // A stall is cut to the longest frame (0.25 s); at double speed that owes 25 steps, more than a
  // frame may run: the rest is dropped, not carried into the next frames.
  world.runtime.SetTimeScale(2.0f);
  world.runtime.Frame(10.0);
  // The stall is worth 0.25 s times 2, or 25 steps of 0.02 s, of which 16 run.
  EXPECT_EQ(t.StepsThisFrame(), 16);
  // The fixed clock is level with the game clock although nine steps never ran, so no debt is left
  // over.
  EXPECT_EQ(t.FixedTicks(), t.GameTicks());
  world.Step();
  // At double speed a 0.01 s frame is worth exactly one step, so a second one here would be a
  // leftover from the stall.
  EXPECT_EQ(t.StepsThisFrame(), 1);
}

TEST(TickClockTest, FrameTimesThatCouldNeverCoverARunAreRefused) {
  // 1e-17 is positive but far below one tick, so it would round to no time at all. NaN fails every
  // ordered comparison, so a plain test for zero or less would let it through.
  for (double frame : {1e-17, 0.0, -0.02, std::numeric_limits<double>::quiet_NaN()}) {
    TestWorld world;
    world.runtime.RunFor(1.0, frame);
    EXPECT_EQ(world.runtime.GetTime().FrameCount(), 0u) << frame;
    EXPECT_TRUE(world.Logged("would never cover the run")) << frame;
  }
}

// Commands made from input in the input phase act in the same frame's fixed steps, even for a
// behaviour that steps before the one that reads the input.
TEST(TickClockTest, InputTurnedIntoCommandsActsInTheSameFramesSteps) {
  struct Engine : Behaviour {
    float throttle = 0.0f;
    std::vector<float> stepped;
    void FixedUpdate() override { stepped.push_back(throttle); }
  };
  struct Pedal : Behaviour {
    Engine* engine = nullptr;
    // Only passes the axis on as a command; the engine uses it later, in its own fixed step.
    void OnInput() override { engine->throttle = GetRuntime().GetInput().GetAxis("Vertical"); }
  };
  TestWorld world;
  auto& engine = world.runtime.CreateObject("engine").AddComponent<Engine>();
  // The pointer is set before the first frame, because OnInput uses it without a check.
  world.runtime.CreateObject("pedal").AddComponent<Pedal>().engine = &engine;
  world.Step();
  world.runtime.GetInput().SetAxis("Vertical", 1.0f);
  world.Step();
  // One step per frame: 0 before the axis is set, 1 in the first frame after. The engine was
  // created first, so a pedal that read the axis in its own fixed step could come too late and
  // leave 0 in the second entry.
  EXPECT_EQ(engine.stepped, (std::vector<float>{0.0f, 1.0f}));
  // A hook list holds only behaviours that override that hook, so the others cost nothing in that
  // phase.
  EXPECT_EQ(world.runtime.HookListSize(Behaviour::kHookInput), 1u) << "only the pedal has an input hook";
  EXPECT_EQ(world.runtime.HookListSize(Behaviour::kHookFixedUpdate), 1u) << "only the engine steps";
  EXPECT_EQ(world.runtime.HookListSize(Behaviour::kHookLateUpdate), 0u);
}

}  // namespace
}  // namespace lk::test
