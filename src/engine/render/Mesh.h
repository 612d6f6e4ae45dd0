// Meshes, materials and the component that draws a mesh with an object's transform.
//
// A mesh is plain vertex data owned through a shared pointer, so many renderers can share one.
// A dynamic mesh (skid marks, say) is rebuilt by game code; bumping `version` tells the renderer
// to upload it again after the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Color.h"
#include "engine/scene/Component.h"
#include "engine/ui/UI.h"
#include "engine/core/Vector3.h"

namespace lk {

class CullingGroup;

struct Mesh {
  std::string name;
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;   ///< one per position, or empty (the renderer derives flat normals)
  std::vector<Vector2> uvs;       ///< one per position, or empty
  std::vector<Color> colors;      ///< one per position, or empty (white)
  std::vector<std::uint32_t> indices;  ///< triangle list
  /// Bumped by code that changes the data, so the renderer re-uploads it.
  std::uint64_t version = 0;
  /// Hint: rebuilt often (upload with a streaming buffer).
  bool dynamic = false;

  /// Local-space bounds of the positions (min, max); zero box when empty.
  void Bounds(Vector3& min, Vector3& max) const;
  /// Same, computed once per `version` (culling asks every frame).
  void CachedBounds(Vector3& min, Vector3& max) const;

 private:
  struct BoundsCache {
    bool valid = false;
    std::uint64_t version = 0;
    std::size_t count = 0;
    Vector3 min{}, max{};
  };
  mutable BoundsCache boundsCache_;
};
using MeshRef = std::shared_ptr<Mesh>;

enum class Shading {
  Lit,          ///< sun, ambient and fog
  Unlit,        ///< colour only (still fogged)
  Transparent,  ///< unlit, alpha from colour x vertex colour, drawn after opaque geometry
};

struct Material {
  std::string name;
  Color color = Color::White();
  Shading shading = Shading::Lit;
  /// Added light for glowing parts (lamps, brake lights). [Limit: 0..1 per channel]
  Color emission = Color::Clear();
  /// Opaque meshes of a lower queue are drawn first; ground that everything else stands on goes
  /// last, so what covers it is never shaded twice.
  int queue = 0;
};
using MaterialRef = std::shared_ptr<Material>;

/// Draws `mesh` with `material` at the object's world transform while shown and enabled.
class MeshRenderer final : public Behaviour {
 public:
  MeshRenderer() : Behaviour(DrawRole::Mesh) {}
  std::string_view ClassName() const override { return "MeshRenderer"; }
  MeshRef mesh;
  MaterialRef material;
  bool castShadows = true;
  /// True while some camera sees the object (set by the renderer; visibility events follow it).
  bool IsVisible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }

  /// Drawing's cache of the object's world pose and bounding sphere, re-derived only when the
  /// transform, the mesh or its data changed (most geometry never moves).
  /// The sphere is kept current for every tested renderer; the matrix is built only when the
  /// renderer is seen (a headless run never needs it).
  struct WorldCache {
    bool valid = false;
    bool worldValid = false;  ///< `world` matches the transform version
    std::uint32_t transformVersion = 0;
    const Mesh* mesh = nullptr;
    std::uint64_t meshVersion = 0;
    std::size_t meshCount = 0;
    Vector3 localCenter{};  ///< mesh bounding sphere in object space
    float localRadius = 0;
    Vector3 center{};  ///< world bounding sphere
    float radius = 0;
    CullingGroup* group = nullptr;  ///< nearest group at or above, as of `groupEpoch`
    std::uint64_t groupEpoch = 0;
    /// The sphere in the group's space, kept while no local pose between here and the group
    /// changes (their local versions add up to `chainVersion`): the group's move alone then
    /// moves the sphere, without deriving this renderer's world pose.
    bool inGroupValid = false;
    std::uint64_t chainVersion = 0;
    Vector3 inGroupCenter{};
    float inGroupRadius = 0;
    float world[16] = {};  ///< object to world, column-major (last: culling reads the fields above)
  };
  mutable WorldCache worldCache;

 private:
  bool visible_ = false;
};

}  // namespace lk
