#include "bike/Drivetrain.h"

#include <cmath>

#include "engine/core/Mathf.h"

namespace drivetrain {

const std::array<float, 22>& EfficiencyTable() {
  static const std::array<float, 22> table{0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 1.0f, 1.0f, 0.95f, 0.8f,
                                           0.7f, 0.6f,  0.5f, 0.45f, 0.4f, 0.36f, 0.33f, 0.3f, 0.2f,  0.1f, 0.05f};
  return table;
}

int EfficiencyBand(float rpm, float step) {
  // Written as a negation so that a NaN step also ends here.
  if (!(step > 0.0f)) return 0;
  // A NaN from a broken body must not reach an array index.
  const float k = std::trunc((std::isfinite(rpm) ? rpm : 0.0f) / step);
  // Clamped while still a float, as converting a value too large for int would be undefined.
  return static_cast<int>(lk::Clamp(k, 0.0f, 21.0f));
}

float NextMotorRpm(float motorRpm, float wheelRpm, float ratio) {
  const float sample = wheelRpm * ratio;
  // An engine at 3000 with the wheel at 1000 and a ratio of 4 gives 2850 + 200 = 3050.
  const float rpm = 0.95f * motorRpm + 0.05f * std::fabs(std::isfinite(sample) ? sample : 0.0f);
  return rpm > kRpmCeiling ? kRpmAfterCeiling : rpm;
}

GearChange AutomaticGearChange(int gear, float accel, float speed, float motorRpm, bool brake, float shiftUpRpm,
                               float shiftDownRpm) {
  if (gear == 0) {
    if (accel > 0.0f && speed < 5.0f) return GearChange::up;
    // Returning here keeps the engine-speed rules below from shifting up while the bike still
    // rolls at 5 or more.
    if (accel > 0.0f) return GearChange::none;
  } else if (gear == 1) {
    if (accel < 0.0f && speed < 1.0f) return GearChange::down;
    if (accel < 0.0f) return GearChange::none;
  }
  if (motorRpm > shiftUpRpm && accel > 0.0f && speed > 10.0f && !brake) return GearChange::up;
  if (motorRpm < shiftDownRpm && gear >= 2) return GearChange::down;
  return GearChange::none;
}

std::optional<Gearbox> ShiftedUp(Gearbox box, bool automatic, int gearCount) {
  if (box.gear >= gearCount - 1) return std::nullopt;
  if (automatic || box.gear != 0)
    ++box.gear;
  else if (box.neutral)
    box = {1, false};
  else
    box.neutral = true;
  return box;
}

std::optional<Gearbox> ShiftedDown(Gearbox box, bool automatic) {
  if (box.gear <= 0 && !box.neutral) return std::nullopt;
  if (automatic)
    --box.gear;
  else if (box.gear == 0)
    box.neutral = false;
  else if (box.gear == 1)
    box = {0, true};
  else
    --box.gear;
  return box;
}

}  // namespace drivetrain
