/*
 * Counts failures and doubles the delay: by default the third waits 8 s, spread from 6.4 to 9.6 s.
 */
#include "ads/BannerBackoff.h"

#include <algorithm>
#include <cmath>

std::optional<double> BannerBackoff::OnFailure(double random01) {
  ++failures_;
  if (failures_ > maxRetries) return std::nullopt;
  const double plain = std::min(maxDelay, baseDelay * std::ldexp(1.0, failures_ - 1));
  const double r = std::clamp(random01, 0.0, 1.0);
  return plain * (1.0 + jitter * (2.0 * r - 1.0));
}
