#include "session/HudRule.h"

#include <algorithm>
#include <cmath>

namespace hud {

std::string SpeedText(float speed) {
  // The clamp keeps a runaway value inside the integer's range; NaN (which no clamp catches)
  // reads as standing still.
  const float s = std::isnan(speed) ? 0.0f : std::clamp(speed, -1e9f, 1e9f);
  return std::to_string(static_cast<long>(s));
}

GearReadout Gear(int gear, float speed) {
  if (gear >= 1 && speed > 1.0f) return {std::to_string(gear), lk::Color::Green()};
  if (speed > 1.0f) return {"R", lk::Color::Red()};
  return {"N", lk::Color::White()};
}

float NeedleAngle(float rpm) { return std::clamp(rpm / 20.0f - 175.0f, -180.0f, 90.0f); }

}  // namespace hud
