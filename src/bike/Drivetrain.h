// The motorbike's drivetrain rules, free of the scene so that tests can drive them without a
// world: the automatic gearbox's choice, the gear a shift lands in, the engine speed that follows
// the driven wheel, and the engine's efficiency over its speed.
#pragma once

#include <array>
#include <optional>

namespace drivetrain {

/// Engine speed that the smoothing does not pass, and where it drops back to when it would. [rpm]
inline constexpr float kRpmCeiling = 5500.0f;
inline constexpr float kRpmAfterCeiling = 5200.0f;

/// The engine efficiency table: 22 bands of 250 rpm.
const std::array<float, 22>& EfficiencyTable();
/// Band of engine speed `rpm` in a table of bands `step` wide, limited to 0..21 (0 for NaN or a bad step). [rpm]
int EfficiencyBand(float rpm, float step = 250.0f);

/// The engine speed of the next step: 95 % of `motorRpm` and 5 % of the driven wheel's `wheelRpm`
/// through gear `ratio` (sign dropped); past the ceiling it drops back. A NaN sample counts as 0.
float NextMotorRpm(float motorRpm, float wheelRpm, float ratio);

enum class GearChange { none, up, down };

/// What the automatic gearbox does this step: from reverse it goes up to move off forward, from
/// first down to reverse backwards; otherwise up past `shiftUpRpm` under throttle above speed 10
/// (not while braking), down below `shiftDownRpm` from second gear up. [speed units, rpm]
GearChange AutomaticGearChange(int gear, float accel, float speed, float motorRpm, bool brake, float shiftUpRpm,
                               float shiftDownRpm);

/// The gearbox: the gear in (0 reverse or neutral, 1.. forward) and, for a manual box, whether
/// it is in neutral.
struct Gearbox {
  int gear = 0;
  bool neutral = false;
  bool operator==(const Gearbox&) const = default;
};
/// The gearbox after one shift up with `gearCount` ratios (reverse included); empty when the top
/// gear is in. A manual box goes reverse -> neutral -> first.
std::optional<Gearbox> ShiftedUp(Gearbox box, bool automatic, int gearCount);
/// The gearbox after one shift down; empty at the bottom. A manual box goes first -> neutral -> reverse.
std::optional<Gearbox> ShiftedDown(Gearbox box, bool automatic);

}  // namespace drivetrain
