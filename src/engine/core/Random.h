// The random source of a runtime. Seeded from the clock in a real run; tests seed it.
#pragma once

#include <cstdint>
#include <random>

namespace lk {

class Random {
 public:
  explicit Random(std::uint64_t seed = 12345) : engine_(seed) {}
  /// Restarts the sequence from `seed`.
  void Seed(std::uint64_t seed) { engine_.seed(seed); }
  /// Uniform in [0, 1].
  float Value() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(engine_); }
  /// Uniform float in [lo, hi].
  float Range(float lo, float hi) { return lo >= hi ? lo : std::uniform_real_distribution<float>(lo, hi)(engine_); }
  /// Uniform int in [lo, hi) (hi excluded); lo when the range is empty.
  int Range(int lo, int hi) { return lo >= hi ? lo : std::uniform_int_distribution<int>(lo, hi - 1)(engine_); }

 private:
  std::mt19937_64 engine_;
};

}  // namespace lk
