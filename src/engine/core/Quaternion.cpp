#include "engine/core/Quaternion.h"

#include <cmath>

namespace lk {

Quaternion Quaternion::Euler(float pitchX, float yawY, float rollZ) {
  float hx = pitchX * kDeg2Rad * 0.5f, hy = yawY * kDeg2Rad * 0.5f, hz = rollZ * kDeg2Rad * 0.5f;
  Quaternion qx{std::sin(hx), 0, 0, std::cos(hx)};
  Quaternion qy{0, std::sin(hy), 0, std::cos(hy)};
  Quaternion qz{0, 0, std::sin(hz), std::cos(hz)};
  return qy * qx * qz;
}

Quaternion Quaternion::AngleAxis(float angle, Vector3 axis) {
  Vector3 n = axis.Normalized();
  if (n.SqrMagnitude() == 0.0f) return Identity();
  float h = angle * kDeg2Rad * 0.5f;
  float s = std::sin(h);
  return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

static Quaternion FromBasis(Vector3 right, Vector3 up, Vector3 fwd) {
  // Columns of the rotation matrix are right, up, forward.
  float m00 = right.x, m01 = up.x, m02 = fwd.x;
  float m10 = right.y, m11 = up.y, m12 = fwd.y;
  float m20 = right.z, m21 = up.z, m22 = fwd.z;
  float trace = m00 + m11 + m22;
  Quaternion q;
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.Normalized();
  if (f.SqrMagnitude() == 0.0f) return Identity();
  Vector3 r = Vector3::Cross(up, f);
  if (r.SqrMagnitude() < 1e-10f) {
    // up is parallel to forward: any perpendicular will do; keep it stable.
    r = Vector3::Cross(std::fabs(f.y) < 0.99f ? Vector3::Up() : Vector3::Forward(), f);
  }
  r = r.Normalized();
  Vector3 u = Vector3::Cross(f, r);
  return FromBasis(r, u, f);
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  Vector3 a = from.Normalized(), b = to.Normalized();
  float d = Vector3::Dot(a, b);
  if (d >= 1.0f - 1e-6f) return Identity();
  if (d <= -1.0f + 1e-6f) {
    Vector3 axis = Vector3::Cross(Vector3::Right(), a);
    if (axis.SqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::Up(), a);
    return AngleAxis(180.0f, axis);
  }
  Vector3 c = Vector3::Cross(a, b);
  return Quaternion{c.x, c.y, c.z, 1.0f + d}.Normalized();
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
  t = Clamp01(t);
  if (Dot(a, b) < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
  return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
      .Normalized();
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  t = Clamp01(t);
  float d = Dot(a, b);
  if (d < 0.0f) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  if (d > 0.9995f) return Lerp(a, b, t);
  float theta = std::acos(Clamp(d, -1.0f, 1.0f));
  float s = std::sin(theta);
  float wa = std::sin((1.0f - t) * theta) / s, wb = std::sin(t * theta) / s;
  return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.Normalized();
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
  float d = std::fmin(std::fabs(Dot(a, b)), 1.0f);
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
}

Quaternion Quaternion::RotateTowards(Quaternion a, Quaternion b, float maxDegrees) {
  float angle = Angle(a, b);
  if (angle == 0.0f) return b;
  return Slerp(a, b, std::fmin(1.0f, maxDegrees / angle));
}

Vector3 Quaternion::EulerAngles() const {
  // Matrix of yaw * pitch * roll: r12 = -sin(pitch), r02/r22 give yaw, r10/r11 give roll.
  float r12 = 2.0f * (y * z - w * x);
  float r02 = 2.0f * (x * z + w * y);
  float r22 = 1.0f - 2.0f * (x * x + y * y);
  float r10 = 2.0f * (x * y + w * z);
  float r11 = 1.0f - 2.0f * (x * x + z * z);
  // Pitch from atan2 with cos(pitch) taken from the yaw terms: asin(-r12) loses precision near
  // +-90 degrees. The lock band is where float noise in r02/r22 (~1e-7) over cos(pitch) would cost
  // more than folding roll into yaw does; both stay under 0.05 degrees there.
  float cp = std::sqrt(r02 * r02 + r22 * r22);
  float pitch, yaw, roll;
  if (cp < 4e-4f) {
    // Gimbal lock: roll and yaw share one axis; fold everything into yaw.
    pitch = std::copysign(90.0f, -r12);
    float r00 = 1.0f - 2.0f * (y * y + z * z);
    float r20 = 2.0f * (x * z - w * y);
    yaw = std::atan2(-r20, r00) * kRad2Deg;
    roll = 0.0f;
  } else {
    pitch = std::atan2(-r12, cp) * kRad2Deg;
    yaw = std::atan2(r02, r22) * kRad2Deg;
    roll = std::atan2(r10, r11) * kRad2Deg;
  }
  return {Wrap360(pitch), Wrap360(yaw), Wrap360(roll)};
}

}  // namespace lk
