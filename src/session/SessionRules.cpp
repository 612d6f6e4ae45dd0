/*
 * Plain arithmetic on the values passed in, with nothing kept between calls; FuelTick reports its
 * outcome and also updates its two arguments.
 */
#include "session/SessionRules.h"

#include <algorithm>
#include <limits>

namespace session {

std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
  // Two int32 values cannot overflow a 64-bit sum, so 2147483647 + 1 is limited back to
  // 2147483647.
  const std::int64_t s = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

int UnlockLevel(std::int32_t nos, std::int32_t watchedVideos) {
  // Counting down makes the first match the highest: nos 65 with 5 videos misses level 3 (90 or
  // 30) and returns 2.
  for (int level = 9; level >= 1; --level)
    if (nos >= 30 * level || watchedVideos >= 10 * level) return level;
  return 0;
}

FuelTickResult FuelTick(int& count, bool& extraFueling) {
  if (extraFueling) {
    if (count <= 0) {
      extraFueling = false;
      count = kFullTank;
      return FuelTickResult::extraTankEmptied;
    }
    --count;
    return FuelTickResult::extraDrain;
  }
  // Testing before the decrement keeps count from going below zero.
  if (count <= 0) return FuelTickResult::tankEmpty;
  --count;
  return FuelTickResult::drain;
}

std::optional<std::size_t> NearestPoint(lk::Vector3 from, std::span<const std::optional<lk::Vector3>> points) {
  std::optional<std::size_t> nearest;
  float best = 0.0f;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!points[i]) continue;
    const float d = lk::Vector3::Distance(from, *points[i]);
    // Strictly smaller only: on a tie the earlier point stays.
    if (!nearest || d < best) {
      nearest = i;
      best = d;
    }
  }
  return nearest;
}

}  // namespace session
