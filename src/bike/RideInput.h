// What the rider asks of the bike for one physics step. Each source of ride input (the HUD's
// on-screen controls, the keyboard and controllers) fills one; the bike merges them at each step,
// as the input mapper merges devices, so no source has to know about, or undo, another.
#pragma once

#include <cmath>

struct RideInput {
  float throttle = 0.0f;  ///< forward [Limit: 0..1]
  float brake = 0.0f;     ///< brake, and reverse once stopped; drives while throttle is 0 [Limit: -1..0]
  float steer = 0.0f;     ///< steering target, + right [Limit: -1..1]
  bool handBrake = false;
  bool nitro = false;

  bool operator==(const RideInput&) const = default;
};

/// Two sources as one: each axis the one pushed furthest from rest (ties keep `a`), each button
/// held when either holds it.
inline RideInput Merge(const RideInput& a, const RideInput& b) {
  const auto furthest = [](float x, float y) { return std::fabs(y) > std::fabs(x) ? y : x; };
  return {furthest(a.throttle, b.throttle), furthest(a.brake, b.brake), furthest(a.steer, b.steer),
          a.handBrake || b.handBrake, a.nitro || b.nitro};
}
