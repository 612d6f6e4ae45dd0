// Static triangle-mesh shapes kept on disk: the bounding-volume tree and the internal-edge angles
// of a mesh take far longer to build than to read back (most of a city's start-up), so they are
// cached in the cache folder under a name keyed by a hash of the triangles, one file per mesh.
//
// The same rules as the navigation-mesh cache: only a regular file of at most a cache's size
// under the cache's name is read (never a FIFO or device, never waited for); a checksum and a
// check of every tree index against the mesh refuse a damaged or foreign file, which is rebuilt
// with one log line; writes go to a temporary file named by file and process that is renamed.
// Files unused for two weeks, and temporaries an interrupted write left once their writer is
// gone, go at the first build of a process.
#pragma once

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "backends/physics/BulletPhysicsWorld.h"

namespace lk {

class Log;

namespace bullet {

/// Memory a loaded tree lives in (Bullet reads it in place).
struct AlignedBytes {
  void operator()(void* p) const;
};
using TreeMemory = std::unique_ptr<void, AlignedBytes>;

/// A static mesh shape with its edge angles, built or read back.
struct TriangleShape {
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  std::unique_ptr<btTriangleInfoMap> edges;
  TreeMemory tree;  // set when the tree was read from the cache; outlives `shape`'s use of it
  bool fromCache = false;
};

/// Hash of a triangle mesh's vertices in triangle order (what the tree is built from).
std::uint64_t TriangleMeshHash(btTriangleMesh& triangles);

/// The shape of `triangles` (which it keeps using), from the cache folder where one holds it,
/// else built and cached there. `folder` empty: always built.
TriangleShape MakeTriangleShape(btTriangleMesh& triangles, const std::filesystem::path& folder, Log& log);

/// The cache file of a mesh of this hash.
std::filesystem::path TriangleShapeFile(const std::filesystem::path& folder, std::uint64_t hash);

}  // namespace bullet

}  // namespace lk
