// Game clocks. Game time is real time scaled by the time scale; fixed steps, scheduled calls and
// game-time waits follow it, so a time scale of 0 halts them while real-time waits go on.
//
// Every clock is a 64-bit count owned by the runtime: frames and fixed steps as counts, and game,
// level and real time as whole nanoseconds (`Ticks`). Seconds are derived from those counts and
// never summed, so a clock reads the same after a million frames as after one, and "is it due"
// is an exact integer comparison.
#pragma once

#include <cmath>
#include <cstdint>

namespace lk {

/// A span or point on a clock, in nanoseconds.
using Ticks = std::int64_t;
inline constexpr Ticks kTicksPerSecond = 1'000'000'000;

/// The fixed (physics) step on the clock: exactly 20 ms.
inline constexpr Ticks kFixedStepTicks = 20'000'000;
/// The same step in seconds, for code that integrates with it. [s]
inline constexpr float kFixedStep = static_cast<float>(kFixedStepTicks) / static_cast<float>(kTicksPerSecond);
/// Longest frame the game clock accepts; longer gaps (a debugger stop, a slow load) are cut. [s]
inline constexpr float kMaxFrameTime = 0.25f;
/// Shortest frame time a run clock accepts: shorter frames would take years to cover a run. [s]
inline constexpr double kMinFrameTime = 1e-4;

/// Seconds as clock ticks, to the nearest nanosecond (negative and NaN give 0; huge values clamp).
inline Ticks SecondsToTicks(double seconds) {
  if (!(seconds > 0.0)) return 0;
  if (seconds >= 9.0e9) return static_cast<Ticks>(9.0e18);
  return static_cast<Ticks>(std::llround(seconds * static_cast<double>(kTicksPerSecond)));
}
/// Clock ticks as seconds.
inline constexpr double TicksToSeconds(Ticks ticks) { return static_cast<double>(ticks) / static_cast<double>(kTicksPerSecond); }

/// The one rule for timed actions against frames: an action at `at` runs in the first frame whose
/// clock, once the frame has run, has reached `at` (`clockAfterFrame` is that frame's end).
inline constexpr bool DueBy(Ticks at, Ticks clockAfterFrame) { return at <= clockAfterFrame; }

class Time {
 public:
  /// The step of the code that is running: the fixed step inside fixed-step code, the scaled
  /// frame time elsewhere. [s]
  float DeltaTime() const { return inFixedStep_ ? kFixedStep : deltaTime_; }
  /// Frame time before scaling. [s]
  float UnscaledDeltaTime() const { return unscaledDeltaTime_; }
  /// Frame time smoothed over recent frames. [s]
  float SmoothDeltaTime() const { return smoothDeltaTime_; }
  /// The fixed step. [s]
  float FixedDeltaTime() const { return kFixedStep; }
  /// Time scale. [Limit: >= 0]
  float TimeScale() const { return timeScale_; }
  /// Game time since start-up (scaled). [s]
  double GameTime() const { return TicksToSeconds(gameTicks_); }
  /// Game time since the active scene was loaded (scaled). [s]
  double LevelTime() const { return TicksToSeconds(gameTicks_ - levelStartTicks_); }
  /// Time since start-up, unscaled, advanced once per frame. [s]
  double UnscaledTime() const { return TicksToSeconds(unscaledTicks_); }
  /// Real time since start-up: the wall clock, or the virtual clock in headless runs. [s]
  double RealTime() const { return TicksToSeconds(realTicks_); }
  /// Frames started so far.
  std::uint64_t FrameCount() const { return frameCount_; }
  /// True while fixed-step code runs.
  bool InFixedStep() const { return inFixedStep_; }

  // -- the counts the seconds above come from --
  /// Game time since start-up. [ns]
  Ticks GameTicks() const { return gameTicks_; }
  /// Game time at which the active scene was loaded. [ns]
  Ticks LevelStartTicks() const { return levelStartTicks_; }
  /// Real time since start-up. [ns]
  Ticks RealTicks() const { return realTicks_; }
  /// Fixed steps run since start-up.
  std::uint64_t FixedStepCount() const { return fixedStepCount_; }
  /// Fixed steps the current frame runs (fixed before its first hook).
  int StepsThisFrame() const { return stepsThisFrame_; }
  /// True inside the frame's last fixed step (what runs after it is the frame's updates).
  bool LastStepOfFrame() const { return inFixedStep_ && stepOfFrame_ == stepsThisFrame_; }
  /// Game time the fixed steps have covered: FixedStepCount() steps plus any time dropped after a
  /// stall. Game time is at most one step ahead of it after the frame's steps. [ns]
  Ticks FixedTicks() const { return gameTicks_ - accumulatorTicks_; }
  /// How far the frame's game time lies between the last fixed step and the next, in [0, 1):
  /// what drawn poses interpolate with. Fixed before the frame's first hook runs.
  float InterpolationFraction() const {
    return static_cast<float>(static_cast<double>(accumulatorTicks_) / static_cast<double>(kFixedStepTicks));
  }

 private:
  friend class Runtime;
  float deltaTime_ = 0.0f;
  float unscaledDeltaTime_ = 0.0f;
  float smoothDeltaTime_ = 1.0f / 60.0f;
  float timeScale_ = 1.0f;
  Ticks gameTicks_ = 0;
  Ticks levelStartTicks_ = 0;
  Ticks unscaledTicks_ = 0;
  Ticks realTicks_ = 0;
  Ticks accumulatorTicks_ = 0;  // game time not yet covered by a fixed step, after this frame's steps
  std::uint64_t frameCount_ = 0;
  std::uint64_t fixedStepCount_ = 0;
  int stepsThisFrame_ = 0;
  int stepOfFrame_ = 0;  // 1-based index of the running fixed step
  bool inFixedStep_ = false;
};

}  // namespace lk
