// The ride HUD's rule, shared by every component that shows a bike's readouts: the speed as an
// integer, the gear as a coloured letter or digit, the engine-speed needle and the nitro bar.
#pragma once

#include <string>

#include "engine/core/Color.h"

namespace hud {

struct GearReadout {
  std::string text;
  lk::Color color;
};

/// `speed` with the fraction dropped (toward zero), in decimal; NaN reads 0.
std::string SpeedText(float speed);
/// "N" in white at or below speed 1, else the gear in green from gear 1 up, else "R" in red.
GearReadout Gear(int gear, float speed);
/// Needle angle for engine speed `rpm`: rpm / 20 - 175, limited to -180..90. [deg]
float NeedleAngle(float rpm);
/// The nitro bar's length: powerShift / 100. [0..1 for a reserve of 0..100]
inline float ShiftBar(float powerShift) { return powerShift / 100.0f; }

}  // namespace hud
