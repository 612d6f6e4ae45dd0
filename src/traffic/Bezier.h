// Quadratic and cubic Bezier helpers for the traffic lanes: points, first derivatives and a sampled
// length. Plain functions; no state.
#pragma once

#include "engine/core/Vector3.h"

namespace lk {
class Log;
}

class Bezier {
 public:
  Bezier() = delete;

  /// Point of the quadratic curve at t (t limited to [0, 1]).
  static lk::Vector3 GetPoint(lk::Vector3 p0, lk::Vector3 p1, lk::Vector3 p2, float t);
  /// Point of the cubic curve at t (t limited to [0, 1]).
  static lk::Vector3 GetPoint(lk::Vector3 p0, lk::Vector3 p1, lk::Vector3 p2, lk::Vector3 p3, float t);
  /// Derivative of the quadratic curve at t (t used as given).
  static lk::Vector3 GetFirstDerivative(lk::Vector3 p0, lk::Vector3 p1, lk::Vector3 p2, float t);
  /// Derivative of the cubic curve at t (t limited to [0, 1]).
  static lk::Vector3 GetFirstDerivative(lk::Vector3 p0, lk::Vector3 p1, lk::Vector3 p2, lk::Vector3 p3, float t);
  /// Sum of the distances between the points at t = i / Accuracy, i = 0 .. Accuracy - 1 (the stretch
  /// after the last sample is not counted). Accuracy <= 1 logs an error to `log` (when given) and
  /// yields 0. [Limit: Accuracy >= 2]
  static float GetLength(lk::Vector3 p0, lk::Vector3 p1, lk::Vector3 p2, int Accuracy, lk::Log* log = nullptr);
  static float GetLength(lk::Vector3 p0, lk::Vector3 p1, lk::Vector3 p2, lk::Vector3 p3, int Accuracy,
                         lk::Log* log = nullptr);
};
