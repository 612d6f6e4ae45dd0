// Procedural low-poly meshes: boxes, cylinders, wedges and extruded outlines, with flat normals
// and a vertex colour per part, merged into one mesh per object to keep draw calls low.
// Normals point outward; each triangle is wound so that (b - a) x (c - a) is its normal.
#pragma once

#include <vector>

#include "engine/render/Mesh.h"
#include "engine/core/Quaternion.h"

namespace lk {

class MeshBuilder {
 public:
  /// An axis-aligned box of `size` centred at `center` (then turned by `rotation` about it).
  MeshBuilder& Box(Vector3 center, Vector3 size, Color color, Quaternion rotation = Quaternion::Identity());
  /// A cylinder along the local x axis (wheels), `segments` sides, capped. [Limit: segments >= 3]
  MeshBuilder& Cylinder(Vector3 center, float radius, float width, int segments, Color color,
                        Quaternion rotation = Quaternion::Identity());
  /// A ramp: a box whose top falls from `size.y` at +z to 0 at -z.
  MeshBuilder& Wedge(Vector3 center, Vector3 size, Color color, Quaternion rotation = Quaternion::Identity());
  /// An outline in the y-z plane (a side profile), extruded along x by `width`, centred at `center`.
  /// The outline is convex or star-shaped around its first point's centroid.
  MeshBuilder& ExtrudeX(Vector3 center, const std::vector<Vector2>& outlineYZ, float width, Color color);
  /// A flat quad facing +y (ground patches, road markings).
  MeshBuilder& Quad(Vector3 center, float sizeX, float sizeZ, Color color);
  /// A flat disc facing +y (contact shadows, spots), `segments` sides. [Limit: segments >= 3]
  MeshBuilder& Disc(Vector3 center, float radius, int segments, Color color);

  /// The mesh built so far.
  MeshRef Build(std::string name) const;
  bool Empty() const { return mesh_.positions.empty(); }

 private:
  void Tri(Vector3 a, Vector3 b, Vector3 c, Color color);
  void QuadFace(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Color color);
  Mesh mesh_;
  Vector3 inside_{};
};

}  // namespace lk
