// GPU copies of meshes: one vertex array per lk::Mesh, uploaded on first use and again whenever
// the mesh's `version` changes (dynamic meshes such as skid marks stream with GL_STREAM_DRAW).
// Entries whose mesh is gone are released by Sweep.
//
// Vertex layout (40 bytes): position 3 floats, normal 3 floats, colour 4 normalised shorts (linear
// RGB, decoded from the mesh's sRGB colours at upload; alpha as given), uv 2 floats; attribute
// locations 0..3. Meshes without normals are split into flat-shaded triangles.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/Mesh.h"

namespace lk {

struct GlMesh {
  std::uint32_t vao = 0, vbo = 0, ibo = 0;
  std::int32_t indexCount = 0;
};

class GlMeshCache {
 public:
  GlMeshCache() = default;
  ~GlMeshCache();
  GlMeshCache(const GlMeshCache&) = delete;
  GlMeshCache& operator=(const GlMeshCache&) = delete;

  /// The GPU copy of `mesh`, uploaded now when new or changed; nullptr for an empty mesh.
  const GlMesh* Get(const MeshRef& mesh);
  /// Releases the copies of meshes that no longer exist. Call now and then (not every draw).
  void Sweep();
  /// Uploads since the last call (the renderer's statistics).
  int TakeUploads();
  std::size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    std::weak_ptr<Mesh> owner;
    std::uint64_t version = 0;
    std::size_t vertexCapacity = 0, indexCapacity = 0;
    GlMesh gl;
  };
  struct Vertex {
    float position[3];
    float normal[3];
    std::uint16_t color[4];
    float uv[2];
  };
  void Upload(const Mesh& mesh, Entry& e);
  static void Release(Entry& e);

  std::unordered_map<const Mesh*, Entry> entries_;
  std::vector<Vertex> vertices_;
  std::vector<std::uint32_t> indices_;
  int uploads_ = 0;
};

}  // namespace lk
