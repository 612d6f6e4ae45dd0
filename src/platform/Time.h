// Game clocks. Game time is real time scaled by the time scale; fixed steps, scheduled calls and
// game-time waits follow it, so a time scale of 0 halts them while real-time waits go on.
#pragma once

#include <cstdint>

namespace lk {

/// Length of one fixed (physics) step. [s]
inline constexpr float kFixedStep = 0.02f;
/// The same step as an exact double, for frame times and clocks summed over a run. [s]
inline constexpr double kFixedStepSeconds = 0.02;
/// Longest frame the game clock accepts; longer gaps (a debugger stop, a slow load) are cut. [s]
inline constexpr float kMaxFrameTime = 0.25f;

class Time {
 public:
  /// The step of the code that is running: the fixed step inside fixed-step code, the scaled
  /// frame time elsewhere. [s]
  float DeltaTime() const { return inFixedStep_ ? fixedDeltaTime_ : deltaTime_; }
  /// Frame time before scaling. [s]
  float UnscaledDeltaTime() const { return unscaledDeltaTime_; }
  /// Frame time smoothed over recent frames. [s]
  float SmoothDeltaTime() const { return smoothDeltaTime_; }
  /// The fixed step. [s]
  float FixedDeltaTime() const { return fixedDeltaTime_; }
  /// Time scale. [Limit: >= 0]
  float TimeScale() const { return timeScale_; }
  /// Game time since start-up (scaled). [s]
  double GameTime() const { return gameTime_; }
  /// Game time since the active scene was loaded (scaled). [s]
  double LevelTime() const { return gameTime_ - levelStart_; }
  /// Time since start-up, unscaled, advanced once per frame. [s]
  double UnscaledTime() const { return unscaledTime_; }
  /// Real time since start-up: the wall clock, or the virtual clock in headless runs. [s]
  double RealTime() const { return realTime_; }
  /// Frames started so far.
  std::uint64_t FrameCount() const { return frameCount_; }
  /// True while fixed-step code runs.
  bool InFixedStep() const { return inFixedStep_; }

 private:
  friend class Runtime;
  float deltaTime_ = 0.0f;
  float unscaledDeltaTime_ = 0.0f;
  float smoothDeltaTime_ = 1.0f / 60.0f;
  float fixedDeltaTime_ = kFixedStep;
  float timeScale_ = 1.0f;
  double gameTime_ = 0.0;
  double levelStart_ = 0.0;
  double unscaledTime_ = 0.0;
  double realTime_ = 0.0;
  double fixedAccumulator_ = 0.0;
  std::uint64_t frameCount_ = 0;
  bool inFixedStep_ = false;
};

}  // namespace lk
