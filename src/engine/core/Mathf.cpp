/*
 * Eases a value toward a target with a spring step whose velocity the caller keeps between calls;
 * the angle form only re-aims the target, then shares that step.
 */
#include "engine/core/Mathf.h"

namespace lk {

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt, float maxSpeed) {
  smoothTime = std::max(0.0001f, smoothTime);
  // Velocity stays as it was, and the division by dt below never sees zero.
  if (dt <= 0.0f) return current;
  // Second-order approximation of exp(-x): cheap and stable for the step sizes a game uses.
  float omega = 2.0f / smoothTime;
  float x = omega * dt;
  float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float originalTarget = target;
  float maxChange = maxSpeed * smoothTime;
  change = Clamp(change, -maxChange, maxChange);
  target = current - change;
  float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * exp;
  float output = target + (change + temp) * exp;
  // Never overshoot the original target.
  if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
    output = originalTarget;
    velocity = (output - originalTarget) / dt;
  }
  return output;
}

float SmoothDampAngle(float current, float target, float& velocity, float smoothTime, float dt, float maxSpeed) {
  // From 350 to 10 the target becomes 370, so the step goes up through 360; results can leave [0,
  // 360).
  target = current + DeltaAngle(current, target);
  return SmoothDamp(current, target, velocity, smoothTime, dt, maxSpeed);
}

}  // namespace lk
