// The clocks and the frame (order documented in Runtime.h).
#include <algorithm>
#include <cmath>

#include "engine/scene/Runtime.h"

namespace lk {

namespace {
// A frame that owes more steps than this drops the rest (a stall must not snowball).
constexpr int kMaxFixedStepsPerFrame = 16;
const Ticks kMaxFrameTicks = SecondsToTicks(kMaxFrameTime);
}  // namespace

void Runtime::AdvanceClocks(double realDt) {
  // Real time takes the whole frame; the game clocks take at most kMaxFrameTime of it. The one
  // clamp of the frame time is here: systems read the clamped, scaled step from Time.
  const Ticks real = SecondsToTicks(realDt);
  const Ticks unscaled = std::min(real, kMaxFrameTicks);
  const Ticks scaled = time_.timeScale_ == 1.0f ? unscaled
                                                : SecondsToTicks(TicksToSeconds(unscaled) * static_cast<double>(time_.timeScale_));
  ++time_.frameCount_;
  time_.realTicks_ += real;
  time_.unscaledTicks_ += unscaled;
  time_.gameTicks_ += scaled;
  time_.unscaledDeltaTime_ = static_cast<float>(TicksToSeconds(unscaled));
  time_.deltaTime_ = static_cast<float>(TicksToSeconds(scaled));
  time_.smoothDeltaTime_ += (time_.deltaTime_ - time_.smoothDeltaTime_) * 0.2f;

  // The steps this frame owes are known before any hook runs, and so is how far the frame's end
  // lies past the last of them (the fraction drawn poses interpolate with).
  Ticks owed = time_.accumulatorTicks_ + scaled;
  Ticks steps = owed / kFixedStepTicks;
  owed -= steps * kFixedStepTicks;
  if (steps > kMaxFixedStepsPerFrame) {
    steps = kMaxFixedStepsPerFrame;
    owed = 0;
  }
  time_.accumulatorTicks_ = owed;
  time_.stepsThisFrame_ = static_cast<int>(steps);
}

void Runtime::FixedStep() {
  time_.inFixedStep_ = true;
  ++time_.fixedStepCount_;
  RunStarts();
  RunHook(Behaviour::kHookFixedUpdate, &Behaviour::FixedUpdate);
  for (RuntimeSystem* s : systems_) s->FixedStep(kFixedStep);
  time_.inFixedStep_ = false;
}

void Runtime::Frame(double realDt) {
  if (!(realDt >= 0.0)) realDt = 0.0;
  AdvanceClocks(realDt);
  for (RuntimeSystem* s : systems_) s->BeginFrame(realDt);

  // 1. input, and the hooks that turn it into commands
  input_.BeginFrame();
  RunStarts();
  RunHook(Behaviour::kHookInput, &Behaviour::OnInput);

  // 2. fixed steps
  for (int i = 1, n = time_.stepsThisFrame_; i <= n; ++i) {
    time_.stepOfFrame_ = i;
    FixedStep();
  }
  time_.stepOfFrame_ = 0;

  // 3. updates
  RunStarts();
  RunHook(Behaviour::kHookUpdate, &Behaviour::Update);

  // 4. scheduled calls and sequences
  RunScheduledCalls();
  RunSequences(false);

  // 5. IK pass, 6. late updates
  RunHook(Behaviour::kHookIK, &Behaviour::OnIK);
  RunHook(Behaviour::kHookLateUpdate, &Behaviour::LateUpdate);

  // 7. render, 8. end of frame
  for (RuntimeSystem* s : systems_) s->Render();
  RunSequences(true);

  // 9. destroys and scene load
  FlushDestroys();
  if (loadPending_) {
    loadPending_ = false;
    std::string name = std::move(pendingLoad_);
    LoadSceneNow(name);
  }
}

void Runtime::RunFor(double seconds, double frameTime) {
  if (!(frameTime >= kMinFrameTime)) {
    log_.Error("RunFor: a frame time of " + std::to_string(frameTime) + " s would never cover the run; nothing run");
    return;
  }
  // Whole frames on the clock: the last one reaches or passes the end.
  const Ticks total = SecondsToTicks(seconds);
  const Ticks frame = SecondsToTicks(frameTime);
  const std::uint64_t frames = static_cast<std::uint64_t>((total + frame - 1) / frame);
  for (std::uint64_t i = 0; i < frames && !app_->QuitRequested(); ++i) Frame(frameTime);
}

}  // namespace lk
