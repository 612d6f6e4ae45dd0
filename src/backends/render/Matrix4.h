// 4x4 float matrix for the renderer, column-major like OpenGL (element (row r, column c) at
// m[c * 4 + r]), so it goes to glUniformMatrix4fv as it is.
//
// The game's world is left-handed (+x right, +y up, +z forward); GL's eye space looks down -z.
// `View` builds the world-to-eye matrix of a camera and flips z on the way, so everything after
// it (projection, clipping, winding on screen) is plain GL.
#pragma once

#include <cmath>

#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace lk {

struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4 Identity() { return {}; }

  float& At(int row, int col) { return m[col * 4 + row]; }
  float At(int row, int col) const { return m[col * 4 + row]; }

  Matrix4 operator*(const Matrix4& o) const {
    Matrix4 r;
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += At(row, k) * o.At(k, c);
        r.At(row, c) = s;
      }
    return r;
  }

  /// The point `p` (w = 1) transformed, without the perspective divide.
  Vector3 TransformPoint(Vector3 p) const {
    return {At(0, 0) * p.x + At(0, 1) * p.y + At(0, 2) * p.z + At(0, 3),
            At(1, 0) * p.x + At(1, 1) * p.y + At(1, 2) * p.z + At(1, 3),
            At(2, 0) * p.x + At(2, 1) * p.y + At(2, 2) * p.z + At(2, 3)};
  }

  /// Translation, then rotation, then scale applied to a point (object to world).
  static Matrix4 TRS(Vector3 t, Quaternion q, Vector3 s) {
    Matrix4 r;
    const Vector3 ax = q * Vector3(s.x, 0, 0), ay = q * Vector3(0, s.y, 0), az = q * Vector3(0, 0, s.z);
    r.At(0, 0) = ax.x, r.At(1, 0) = ax.y, r.At(2, 0) = ax.z;
    r.At(0, 1) = ay.x, r.At(1, 1) = ay.y, r.At(2, 1) = ay.z;
    r.At(0, 2) = az.x, r.At(1, 2) = az.y, r.At(2, 2) = az.z;
    r.At(0, 3) = t.x, r.At(1, 3) = t.y, r.At(2, 3) = t.z;
    return r;
  }

  /// World to GL eye space of a camera at `position` turned by `rotation` (its +z looks ahead).
  static Matrix4 View(Vector3 position, Quaternion rotation) {
    const Quaternion inv = Quaternion::Inverse(rotation);
    const Vector3 x = inv * Vector3(1, 0, 0), y = inv * Vector3(0, 1, 0), z = inv * Vector3(0, 0, 1);
    const Vector3 t = inv * (-position);
    Matrix4 r;
    // Rows 0 and 1 as in the camera's frame; row 2 negated: the flip into GL's -z forward.
    r.At(0, 0) = x.x, r.At(0, 1) = y.x, r.At(0, 2) = z.x, r.At(0, 3) = t.x;
    r.At(1, 0) = x.y, r.At(1, 1) = y.y, r.At(1, 2) = z.y, r.At(1, 3) = t.y;
    r.At(2, 0) = -x.z, r.At(2, 1) = -y.z, r.At(2, 2) = -z.z, r.At(2, 3) = -t.z;
    return r;
  }

  /// GL perspective projection. [fovY: deg] [Limit: 0 < zNear < zFar, aspect > 0]
  static Matrix4 Perspective(float fovY, float aspect, float zNear, float zFar) {
    const float f = 1.0f / std::tan(fovY * kDeg2Rad * 0.5f);
    Matrix4 r;
    r.At(0, 0) = f / aspect;
    r.At(1, 1) = f;
    r.At(2, 2) = (zFar + zNear) / (zNear - zFar);
    r.At(2, 3) = 2.0f * zFar * zNear / (zNear - zFar);
    r.At(3, 2) = -1.0f;
    r.At(3, 3) = 0.0f;
    return r;
  }

  /// GL orthographic projection of the box [left, right] x [bottom, top] x [-1, 1].
  static Matrix4 Ortho(float left, float right, float bottom, float top) {
    Matrix4 r;
    r.At(0, 0) = 2.0f / (right - left);
    r.At(1, 1) = 2.0f / (top - bottom);
    r.At(2, 2) = -1.0f;
    r.At(0, 3) = -(right + left) / (right - left);
    r.At(1, 3) = -(top + bottom) / (top - bottom);
    return r;
  }
};

}  // namespace lk
