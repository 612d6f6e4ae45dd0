// RGBA colour, float components in [0, 1].
#pragma once

#include "engine/core/Mathf.h"

namespace lk {

// A default Color is opaque white. Components are stored as given, with no clamping to the range.
struct Color {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color Green() { return {0, 1, 0, 1}; }
  static constexpr Color Blue() { return {0, 0, 1, 1}; }
  static constexpr Color Yellow() { return {1, 0.92f, 0.016f, 1}; }
  // Black with zero alpha, so a Lerp from here to White at 0.5 gives 0.5 in all four components, a
  // half-transparent grey.
  static constexpr Color Clear() { return {0, 0, 0, 0}; }

  /// Component-wise lerp, t limited to [0, 1].
  static Color Lerp(Color x, Color y, float t) {
    t = Clamp01(t);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  }
  // Exact float comparison, so a computed colour may differ from a literal by rounding.
  constexpr bool operator==(const Color&) const = default;
};

}  // namespace lk
