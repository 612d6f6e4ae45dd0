// What the bike's files share: the wheel indices, its unit of speed and a guard for NaN values.
#pragma once

#include <cmath>
#include <cstddef>

namespace bike_detail {

inline constexpr float kSpeedFactor = 2.7f;  // body m/s to the game's speed unit
inline constexpr std::size_t kFront = 0, kRear = 1;

// Readings from the physics are only meaningful when finite; a NaN from a broken body must not
// reach an array index or a sum.
inline float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace bike_detail
