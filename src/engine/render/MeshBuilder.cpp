/*
 * Assembles flat-shaded solids and flat patches into one growing vertex and index list. Each shape
 * method first sets `inside_`, a reference point behind its faces, then sends the faces through
 * QuadFace and Tri, which turn them away from that point. A new shape must therefore set `inside_`
 * before its first face, or it is oriented against the previous shape's point. Shapes accumulate
 * until Build copies the result out.
 */
#include "engine/render/MeshBuilder.h"

#include <cmath>
#include <utility>

namespace lk {

void MeshBuilder::Tri(Vector3 a, Vector3 b, Vector3 c, Color color) {
  // Every shape here is convex around `inside_`: orient each face away from it, so normals point
  // out and the winding (b - a) x (c - a) always agrees with the normal.
  Vector3 n = Vector3::Cross(b - a, c - a);
  // The vector from `inside_` to the face's centroid shows which side is outward; a negative dot
  // product means the normal points in, and swapping b and c reverses the winding to match the
  // negated normal.
  if (Vector3::Dot(n, (a + b + c) / 3.0f - inside_) < 0.0f) {
    std::swap(b, c);
    n = -n;
  }
  n = n.Normalized();
  // Vertices are not shared between triangles, so each keeps its own flat normal; a box takes 6 x
  // 2 x 3 = 36. `base` is read before the pushes so that the indices name the three new vertices.
  auto base = static_cast<std::uint32_t>(mesh_.positions.size());
  for (Vector3 p : {a, b, c}) {
    mesh_.positions.push_back(p);
    mesh_.normals.push_back(n);
    mesh_.colors.push_back(color);
    mesh_.uvs.push_back({0, 0});
  }
  mesh_.indices.insert(mesh_.indices.end(), {base, base + 1, base + 2});
}

void MeshBuilder::QuadFace(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Color color) {
  // The corners must follow the perimeter, since the split runs along the a-c diagonal.
  Tri(a, b, c, color);
  Tri(a, c, d, color);
}

MeshBuilder& MeshBuilder::Box(Vector3 center, Vector3 size, Color color, Quaternion rotation) {
  inside_ = center;
  Vector3 h = size * 0.5f;
  auto P = [&](float x, float y, float z) { return center + rotation * Vector3(x * h.x, y * h.y, z * h.z); };
  // Faces wound counter-clockwise seen from outside (left-handed: +x right, +y up, +z forward).
  QuadFace(P(-1, -1, 1), P(-1, 1, 1), P(1, 1, 1), P(1, -1, 1), color);      // +z
  QuadFace(P(1, -1, -1), P(1, 1, -1), P(-1, 1, -1), P(-1, -1, -1), color);  // -z
  QuadFace(P(1, -1, 1), P(1, 1, 1), P(1, 1, -1), P(1, -1, -1), color);      // +x
  QuadFace(P(-1, -1, -1), P(-1, 1, -1), P(-1, 1, 1), P(-1, -1, 1), color);  // -x
  QuadFace(P(-1, 1, -1), P(1, 1, -1), P(1, 1, 1), P(-1, 1, 1), color);      // +y
  QuadFace(P(-1, -1, 1), P(1, -1, 1), P(1, -1, -1), P(-1, -1, -1), color);  // -y
  return *this;
}

MeshBuilder& MeshBuilder::Wedge(Vector3 center, Vector3 size, Color color, Quaternion rotation) {
  Vector3 h = size * 0.5f;
  auto P = [&](float x, float y, float z) { return center + rotation * Vector3(x * h.x, y * h.y, z * h.z); };
  // The box centre lies on the slope itself, so orient the faces from a point below it.
  inside_ = P(0, -0.5f, 0.5f);
  // Bottom at y = -1; the slope rises from (z = -1, y = -1) to (z = +1, y = +1).
  QuadFace(P(-1, -1, 1), P(-1, 1, 1), P(1, 1, 1), P(1, -1, 1), color);        // back wall at +z
  // Before scaling, the slope at z = 0.5 is at y = 0.5, one unit above `inside_`, so this face
  // turns upward.
  QuadFace(P(-1, -1, -1), P(-1, 1, 1), P(1, 1, 1), P(1, -1, -1), color);      // slope (wound from above)
  Tri(P(1, -1, 1), P(1, 1, 1), P(1, -1, -1), color);                          // +x side
  Tri(P(-1, -1, -1), P(-1, 1, 1), P(-1, -1, 1), color);                       // -x side
  QuadFace(P(-1, -1, 1), P(1, -1, 1), P(1, -1, -1), P(-1, -1, -1), color);    // bottom
  return *this;
}

MeshBuilder& MeshBuilder::Cylinder(Vector3 center, float radius, float width, int segments, Color color,
                                   Quaternion rotation) {
  inside_ = center;
  if (segments < 3) segments = 3;
  float hw = width * 0.5f;
  auto P = [&](float x, float angle) {
    return center + rotation * Vector3(x, std::cos(angle) * radius, std::sin(angle) * radius);
  };
  Color cap{color.r * 0.8f, color.g * 0.8f, color.b * 0.8f, color.a};
  for (int i = 0; i < segments; ++i) {
    float a0 = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
    // The same formula as the next segment's a0, so neighbouring edges meet exactly; with 4
    // segments, i = 1 spans a quarter to a half turn.
    float a1 = 2.0f * kPi * static_cast<float>(i + 1) / static_cast<float>(segments);
    QuadFace(P(-hw, a0), P(-hw, a1), P(hw, a1), P(hw, a0), color);
    Tri(center + rotation * Vector3(hw, 0, 0), P(hw, a1), P(hw, a0), cap);
    Tri(center + rotation * Vector3(-hw, 0, 0), P(-hw, a0), P(-hw, a1), cap);
  }
  return *this;
}

MeshBuilder& MeshBuilder::ExtrudeX(Vector3 center, const std::vector<Vector2>& outline, float width, Color color) {
  inside_ = center;
  if (outline.size() < 3) return *this;
  float hw = width * 0.5f;
  Vector2 c{};
  for (Vector2 p : outline) {
    c.x += p.x;
    c.y += p.y;
  }
  c.x /= static_cast<float>(outline.size());
  c.y /= static_cast<float>(outline.size());
  auto P = [&](float x, Vector2 p) { return center + Vector3(x, p.x, p.y); };
  // The corner average is both the inside point and the hub of the caps, so each outline edge must
  // be visible from it. Corners (0,0), (0,4), (2,4), (2,0) give (1,2).
  inside_ = P(0, c);
  const std::size_t n = outline.size();
  for (std::size_t i = 0; i < n; ++i) {
    Vector2 a = outline[i], b = outline[(i + 1) % n];
    QuadFace(P(-hw, a), P(-hw, b), P(hw, b), P(hw, a), color);
    Tri(P(hw, c), P(hw, b), P(hw, a), color);
    Tri(P(-hw, c), P(-hw, a), P(-hw, b), color);
  }
  return *this;
}

MeshBuilder& MeshBuilder::Quad(Vector3 center, float sizeX, float sizeZ, Color color) {
  inside_ = center - Vector3::Up();
  float hx = sizeX * 0.5f, hz = sizeZ * 0.5f;
  QuadFace(center + Vector3(-hx, 0, -hz), center + Vector3(-hx, 0, hz), center + Vector3(hx, 0, hz),
           center + Vector3(hx, 0, -hz), color);
  return *this;
}

MeshBuilder& MeshBuilder::Disc(Vector3 center, float radius, int segments, Color color) {
  // The rim runs from +x toward +z, which winds each triangle downward; a point one unit below
  // makes Tri swap it to face +y.
  inside_ = center - Vector3::Up();
  if (segments < 3) segments = 3;
  auto P = [&](int i) {
    const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
    return center + Vector3(std::cos(a) * radius, 0, std::sin(a) * radius);
  };
  for (int i = 0; i < segments; ++i) Tri(center, P(i), P(i + 1), color);
  return *this;
}

MeshRef MeshBuilder::Build(std::string name) const {
  // A copy, so shapes added later leave meshes already returned unchanged.
  auto m = std::make_shared<Mesh>(mesh_);
  m->name = std::move(name);
  return m;
}

}  // namespace lk
