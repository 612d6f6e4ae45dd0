#include "backends/input/WebDeviceTilt.h"

#include <emscripten/html5.h>

#include <cmath>

namespace lk {

namespace {

bool started = false;
bool have = false;
double lastBeta = 0, lastGamma = 0;

EM_BOOL OnOrientation(int, const EmscriptenDeviceOrientationEvent* e, void*) {
  // A browser without the sensor sends one event of nulls, which arrive as zeros with nothing
  // absolute about them; an all-zero first reading is still a phone lying flat, so it counts.
  lastBeta = e->beta;
  lastGamma = e->gamma;
  have = true;
  return EM_FALSE;
}

}  // namespace

void StartWebDeviceTilt() {
  if (started) return;
  started = true;
  emscripten_set_deviceorientation_callback(nullptr, EM_FALSE, OnOrientation);
}

Vector3 TiltFromOrientation(double beta, double gamma) {
  constexpr double kRad = 3.14159265358979323846 / 180.0;
  const double b = beta * kRad, g = gamma * kRad;
  return {static_cast<float>(std::sin(g) * std::cos(b)), static_cast<float>(-std::sin(b)),
          static_cast<float>(-std::cos(b) * std::cos(g))};
}

bool WebDeviceTilt(Vector3& tilt) {
  if (!have) return false;
  tilt = TiltFromOrientation(lastBeta, lastGamma);
  return true;
}

}  // namespace lk
