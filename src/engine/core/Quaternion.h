// Unit-quaternion rotation.
//
// Euler angles follow the game's convention, in degrees: roll about z first, then pitch about x,
// then yaw about y (q = yaw * pitch * roll). Read back, each angle lies in [0, 360).
#pragma once

#include "engine/core/Vector3.h"

namespace lk {

struct Quaternion {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }

  /// Rotation from Euler angles (roll z, then pitch x, then yaw y). [deg]
  static Quaternion Euler(float pitchX, float yawY, float rollZ);
  static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }
  /// Rotation of `angle` about `axis` (any length but zero). [deg]
  static Quaternion AngleAxis(float angle, Vector3 axis);
  /// Rotation whose forward (+z) looks along `forward` and whose up is as close to `up` as can be.
  /// A zero forward gives the identity.
  static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::Up());
  /// Shortest rotation that turns direction `from` into direction `to`.
  static Quaternion FromToRotation(Vector3 from, Vector3 to);
  /// Normalised linear interpolation along the shorter arc, t limited to [0, 1].
  static Quaternion Lerp(Quaternion a, Quaternion b, float t);
  /// Spherical interpolation along the shorter arc, t limited to [0, 1].
  static Quaternion Slerp(Quaternion a, Quaternion b, float t);
  /// a turned toward b by at most `maxDegrees`. [deg]
  static Quaternion RotateTowards(Quaternion a, Quaternion b, float maxDegrees);
  /// The inverse rotation (conjugate of a unit quaternion).
  static constexpr Quaternion Inverse(Quaternion q) { return {-q.x, -q.y, -q.z, q.w}; }
  static constexpr float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  /// Angle between two rotations. [deg]
  static float Angle(Quaternion a, Quaternion b);

  /// The rotation as Euler angles, each in [0, 360). [deg]
  Vector3 EulerAngles() const;
  /// Unit-length copy; the identity for a zero quaternion. Inline: every world pose derives through it.
  Quaternion Normalized() const {
    const float m = std::sqrt(x * x + y * y + z * z + w * w);
    if (m < 1e-12f) return Identity();
    return {x / m, y / m, z / m, w / m};
  }

  /// Composition: first `o`, then this.
  constexpr Quaternion operator*(Quaternion o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
            w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
  }
  /// v rotated by this rotation.
  constexpr Vector3 operator*(Vector3 v) const {
    // v' = v + 2w(u x v) + 2u x (u x v), u = (x, y, z)
    Vector3 u{x, y, z};
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
  }
  constexpr bool operator==(const Quaternion&) const = default;
};

}  // namespace lk
