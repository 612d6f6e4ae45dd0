// Lines of the debug overlay, in world space: what a debug layer draws from a system's own data
// (collider shapes, lane curves, the navigation mesh ...) for the renderer's debug pass. Filling
// one only reads the systems, so showing a layer never changes the simulation.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace lk {

struct DebugLine {
  Vector3 a{}, b{};  ///< [m]
  Color color = Color::White();
};

class DebugLines {
 public:
  void Line(Vector3 a, Vector3 b, Color color) { lines_.push_back({a, b, color}); }
  /// The twelve edges of a box of half size `half` turned by `rotation` about `center`. [m]
  void Box(Vector3 center, Quaternion rotation, Vector3 half, Color color);
  /// Three circles (one per axis) of radius `radius` about `center`. [m]
  void Sphere(Vector3 center, float radius, Color color, int segments = 16);
  /// A circle about `center` in the plane of the unit axes `u` and `v`. [m]
  void Circle(Vector3 center, Vector3 u, Vector3 v, float radius, Color color, int segments = 16);
  /// A small three-axis cross at `p`. [m]
  void Cross(Vector3 p, float size, Color color);

  const std::vector<DebugLine>& Lines() const { return lines_; }
  std::size_t Count() const { return lines_.size(); }
  void Clear() { lines_.clear(); }

 private:
  std::vector<DebugLine> lines_;
};

}  // namespace lk
