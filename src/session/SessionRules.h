// The session's pure rules, kept apart from the scene so that tests can drive them without a
// world: which bike level the progress unlocks, one tick of the fuel timer, the nearest respawn
// point, and the saturating counters of the player's progress.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/core/Vector3.h"

namespace session {

/// Fuel timer ticks in a full tank (one tick a second).
inline constexpr int kFullTank = 120;
/// How far the fuel gauge drops in one tick. [0..1 of the gauge]
inline constexpr float kGaugeDropPerTick = 0.0084f;
/// At or below this gauge the low-fuel warning shows.
inline constexpr float kLowFuel = 0.15f;
/// Time the refuelling bar takes to fill. [s]
inline constexpr float kRefuelSeconds = 5.0f;

/// a + b, limited to the int32 range (counters only grow; a stored value near the limit stays).
std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b);

/// The highest bike level (1..9) unlocked by `nos` points (30 a level) or by `watchedVideos`
/// reward videos (10 a level); 0 when none is, in which case the stored level is left alone.
int UnlockLevel(std::int32_t nos, std::int32_t watchedVideos);

/// What one fuel timer tick did.
enum class FuelTickResult {
  drain,             ///< one tick of the main tank used; the gauge drops
  extraDrain,        ///< one tick of the rewarded extra tank used; its gauge drops
  extraTankEmptied,  ///< the extra tank ran out; the main tank is full again
  tankEmpty,         ///< the main tank is empty; the ride stops for refuelling (count unchanged)
};
/// One tick of the fuel timer on `count` ticks left; `extraFueling` ends when the extra tank empties.
FuelTickResult FuelTick(int& count, bool& extraFueling);

/// Index of the point nearest `from`, the earlier one on a tie; absent points are skipped.
/// Empty when there is no point at all.
std::optional<std::size_t> NearestPoint(lk::Vector3 from, std::span<const std::optional<lk::Vector3>> points);

}  // namespace session
