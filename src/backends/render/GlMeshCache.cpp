/*
 * Keeps one set of GL buffers per mesh, keyed by the mesh's address, and refills it when the mesh
 * is new or its version differs. Get decides whether the copy is current and Upload rebuilds it,
 * through scratch vectors that keep their memory between uploads. A weak reference in each entry
 * tells a live mesh from a dead one without keeping it alive. Sweep and the destructor both free
 * GL objects through Release.
 */
#include "backends/render/GlMeshCache.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace lk {

namespace {

// Adding 0.5 rounds to nearest instead of down: 0.5 becomes 32768, and 1 stays at 65535.
std::uint16_t ToShort(float v) { return static_cast<std::uint16_t>(Clamp01(v) * 65535.0f + 0.5f); }
// Decoded from sRGB once per upload, not per vertex per frame: sixteen bits keep dark colours exact.
std::uint16_t LinearShort(float v) { return ToShort(std::pow(Clamp01(v), 2.2f)); }

}  // namespace

GlMeshCache::~GlMeshCache() {
  for (auto& [key, e] : entries_) Release(e);
}

// Clears the GL names but not the entry's capacities, so a released entry must be discarded and
// not passed to Upload again; both callers do so.
void GlMeshCache::Release(Entry& e) {
  if (e.gl.vao) glDeleteVertexArrays(1, &e.gl.vao);
  if (e.gl.vbo) glDeleteBuffers(1, &e.gl.vbo);
  if (e.gl.ibo) glDeleteBuffers(1, &e.gl.ibo);
  e.gl = {};
}

// The returned pointer stays valid while other meshes are added, because the map does not move its
// elements, but it dies when Sweep erases the entry. A mesh whose indices are all rejected also
// gives nullptr; its entry remains, so it is not uploaded again until its version changes.
const GlMesh* GlMeshCache::Get(const MeshRef& mesh) {
  if (!mesh || mesh->positions.empty() || mesh->indices.empty()) return nullptr;
  auto [it, added] = entries_.try_emplace(mesh.get());
  Entry& e = it->second;
  // An expired owner means the address now belongs to a different mesh.
  if (added || e.owner.expired() || e.version != mesh->version) {
    e.owner = mesh;
    e.version = mesh->version;
    Upload(*mesh, e);
  }
  return e.gl.indexCount > 0 ? &e.gl : nullptr;
}

void GlMeshCache::Upload(const Mesh& mesh, Entry& e) {
  ++uploads_;
  vertices_.clear();
  indices_.clear();
  const std::size_t n = mesh.positions.size();
  // An attribute counts only if it has one value per position; otherwise normals are computed,
  // colours become white and uvs stay zero.
  const bool hasNormals = mesh.normals.size() == n;
  const bool hasColors = mesh.colors.size() == n;
  const bool hasUvs = mesh.uvs.size() == n;
  auto vertex = [&](std::uint32_t i, Vector3 normal) {
    Vertex v{};
    const Vector3 p = mesh.positions[i];
    v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z;
    v.normal[0] = normal.x, v.normal[1] = normal.y, v.normal[2] = normal.z;
    const Color c = hasColors ? mesh.colors[i] : Color::White();
    v.color[0] = LinearShort(c.r), v.color[1] = LinearShort(c.g), v.color[2] = LinearShort(c.b), v.color[3] = ToShort(c.a);
    if (hasUvs) v.uv[0] = mesh.uvs[i].x, v.uv[1] = mesh.uvs[i].y;
    return v;
  };
  if (hasNormals) {
    vertices_.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) vertices_.push_back(vertex(i, mesh.normals[i]));
    for (std::uint32_t i : mesh.indices)
      if (i < n) indices_.push_back(i);
    // Cuts the list to whole triangles: 8 remaining indices become 6.
    indices_.resize(indices_.size() / 3 * 3);
  } else {
    // Flat shading needs a vertex per triangle corner.
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
      // One index out of range drops the whole triangle, before any position is read through it.
      if (a >= n || b >= n || c >= n) continue;
      const Vector3 normal =
          Vector3::Cross(mesh.positions[b] - mesh.positions[a], mesh.positions[c] - mesh.positions[a]).Normalized();
      for (std::uint32_t i : {a, b, c}) {
        // The index is taken before the push, so it names the vertex added on the next line.
        indices_.push_back(static_cast<std::uint32_t>(vertices_.size()));
        vertices_.push_back(vertex(i, normal));
      }
    }
  }

  // The vertex array remembers the attribute setup and the index buffer, so this is done once per
  // entry. The array buffer binding is not part of it, which is why the other branch binds that
  // again.
  if (!e.gl.vao) {
    glGenVertexArrays(1, &e.gl.vao);
    glGenBuffers(1, &e.gl.vbo);
    glGenBuffers(1, &e.gl.ibo);
    glBindVertexArray(e.gl.vao);
    glBindBuffer(GL_ARRAY_BUFFER, e.gl.vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e.gl.ibo);
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_SHORT, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(Vertex, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, uv)));
  } else {
    glBindVertexArray(e.gl.vao);
    glBindBuffer(GL_ARRAY_BUFFER, e.gl.vbo);
  }
  const GLenum usage = mesh.dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW;
  const std::size_t vBytes = vertices_.size() * sizeof(Vertex), iBytes = indices_.size() * sizeof(std::uint32_t);
  // Growing meshes (skid marks) keep their buffers while they fit: sub-data instead of a new store.
  if (mesh.dynamic && vertices_.size() <= e.vertexCapacity && indices_.size() <= e.indexCapacity) {
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vBytes), vertices_.data());
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(iBytes), indices_.data());
  } else {
    // Dynamic meshes get twice the room they need, with a minimum: 100 vertices reserve 200, so a
    // later version with 150 takes the sub-data path. Static meshes get an exact fit.
    const std::size_t vCap = mesh.dynamic ? std::max<std::size_t>(vertices_.size() * 2, 64) : vertices_.size();
    const std::size_t iCap = mesh.dynamic ? std::max<std::size_t>(indices_.size() * 2, 96) : indices_.size();
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vCap * sizeof(Vertex)), nullptr, usage);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vBytes), vertices_.data());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(iCap * sizeof(std::uint32_t)), nullptr, usage);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(iBytes), indices_.data());
    e.vertexCapacity = vCap;
    e.indexCapacity = iCap;
  }
  // Unbound so that a later index buffer binding elsewhere cannot change this vertex array.
  glBindVertexArray(0);
  e.gl.indexCount = static_cast<std::int32_t>(indices_.size());
}

void GlMeshCache::Sweep() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner.expired()) {
      Release(it->second);
      // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

// Reading resets the count, so a second reader in the same frame would get 0.
int GlMeshCache::TakeUploads() {
  const int n = uploads_;
  uploads_ = 0;
  return n;
}

}  // namespace lk
