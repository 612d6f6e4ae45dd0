/*
 * Breaks boxes, circles, spheres and crosses into plain segments, all appended through Line, so
 * shapes accumulate until Clear is called.
 */
#include "engine/render/DebugLines.h"

#include <cmath>

#include "engine/core/Mathf.h"

namespace lk {

void DebugLines::Box(Vector3 center, Quaternion rotation, Vector3 half, Color color) {
  Vector3 c[8];
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of the index choose the sign of x, y and z: corner 5 is (+x, -y, +z). The
    // edge loop relies on this numbering.
    const Vector3 local{(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z};
    c[i] = center + rotation * local;
  }
  // Corners differ in one bit along each edge.
  for (int i = 0; i < 8; ++i)
    for (int bit : {1, 2, 4})
      if (!(i & bit)) Line(c[i], c[i | bit], color);
}

void DebugLines::Circle(Vector3 center, Vector3 u, Vector3 v, float radius, Color color, int segments) {
  Vector3 prev = center + u * radius;
  for (int i = 1; i <= segments; ++i) {
    // Taking the angle from i avoids accumulated error, and the last step reaches a full turn,
    // closing the ring. Zero or negative segments draw nothing.
    const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
    const Vector3 next = center + (u * std::cos(a) + v * std::sin(a)) * radius;
    Line(prev, next, color);
    prev = next;
  }
}

void DebugLines::Sphere(Vector3 center, float radius, Color color, int segments) {
  const Vector3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  Circle(center, x, y, radius, color, segments);
  Circle(center, y, z, radius, color, segments);
  Circle(center, z, x, radius, color, segments);
}

void DebugLines::Cross(Vector3 p, float size, Color color) {
  const float h = size * 0.5f;
  Line(p - Vector3{h, 0, 0}, p + Vector3{h, 0, 0}, color);
  Line(p - Vector3{0, h, 0}, p + Vector3{0, h, 0}, color);
  Line(p - Vector3{0, 0, h}, p + Vector3{0, 0, h}, color);
}

}  // namespace lk
