// Scalar maths helpers shared by the bike, traffic and session code.
// Angles are in degrees wherever the game speaks degrees.
#pragma once

#include <algorithm>
#include <cmath>

namespace lk {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.0f;
inline constexpr float kRad2Deg = 180.0f / kPi;

/// x limited to [lo, hi].
inline float Clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
inline int Clamp(int x, int lo, int hi) { return x < lo ? lo : (x > hi ? hi : x); }
/// x limited to [0, 1].
inline float Clamp01(float x) { return Clamp(x, 0.0f, 1.0f); }

/// a + (b - a) * t with t first limited to [0, 1].
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
/// a + (b - a) * t with t unlimited.
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
/// Where v lies between a and b, limited to [0, 1]; 0 when a == b.
inline float InverseLerp(float a, float b, float v) { return a == b ? 0.0f : Clamp01((v - a) / (b - a)); }

/// a moved toward b by at most d, never past b. [Limit: d >= 0]
inline float Toward(float a, float b, float d) {
  if (std::fabs(b - a) <= d) return b;
  return a + (b > a ? d : -d);
}

/// x reduced into [0, length). [Limit: length > 0]
inline float Repeat(float x, float length) {
  float r = x - std::floor(x / length) * length;
  return r >= length ? 0.0f : r;  // guards the rounding case r == length
}
/// x reduced into [0, 360). [deg]
inline float Wrap360(float x) { return Repeat(x, 360.0f); }

/// b - a wrapped into (-180, 180]. [deg]
inline float DeltaAngle(float a, float b) {
  float d = Repeat(b - a, 360.0f);
  return d > 180.0f ? d - 360.0f : d;
}

/// Lerp along the shorter way around the circle; the result is not wrapped. [deg]
inline float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }

/// Angle a moved toward b by at most d along the shorter way. [deg]
inline float TowardAngle(float a, float b, float d) {
  float delta = DeltaAngle(a, b);
  if (-d < delta && delta < d) return b;
  return Toward(a, a + delta, d);
}

/// Critically damped spring toward `target`; `velocity` carries state between calls.
/// [smoothTime: s, > 0] [maxSpeed: units/s] [dt: s]
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt,
                 float maxSpeed = INFINITY);
/// SmoothDamp along the shorter way around the circle. [deg]
float SmoothDampAngle(float current, float target, float& velocity, float smoothTime, float dt,
                      float maxSpeed = INFINITY);

/// True when |a - b| is within a few float steps of the larger magnitude.
inline bool Approximately(float a, float b) {
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1.2e-38f * 8.0f);
}

/// Sign of x: 1 for x >= 0, else -1.
inline float Sign(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

}  // namespace lk
