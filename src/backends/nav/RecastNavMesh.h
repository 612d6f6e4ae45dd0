// Navigation meshes on Recast (baking) and Detour (queries), with an on-disk cache of baked tiles.
//
// Baking rasterises the source triangles tile by tile (each tile gets only the triangles that
// overlap it), so a city bakes in about a second; the tiles are then cached in the cache folder
// under a name keyed by a hash of the source and the settings, and a later scene build with the
// same city loads them back in about a millisecond. A missing, foreign or damaged cache file is
// rebuilt with one log line; so is anything but a regular file of a cache's size under its name
// (never read, and never waited for). Each bake first deletes what earlier runs left behind in the
// folder: temporary files of writes whose process is gone, and caches of other sources unused for
// two weeks. No Recast or Detour type leaves this header's implementation file.
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/physics/NavMesh.h"

namespace lk {

/// Hash of a bake's input: every source byte and every setting. Names the cache file.
std::uint64_t NavMeshSourceHash(const NavMeshSource& source, const NavMeshBuildSettings& settings);

class RecastNavMeshBaker final : public NavMeshBaker {
 public:
  /// `cacheFolder` empty: no cache (every bake builds).
  explicit RecastNavMeshBaker(std::filesystem::path cacheFolder) : cacheFolder_(std::move(cacheFolder)) {}

  [[nodiscard]] NavMeshBakeResult Bake(const NavMeshSource& source, const NavMeshBuildSettings& settings, Log& log) override;
  [[nodiscard]] NavMeshBakeResult LoadCached(const NavMeshSource& source, const NavMeshBuildSettings& settings,
                                             Log& log) override;

  /// The cache file for a source of this hash.
  std::filesystem::path CacheFile(std::uint64_t hash) const;

 private:
  void CleanUp(std::uint64_t hash, Log& log) const;
  /// The cached bake of `hash` into `result` (true), or a logged reason it was not usable.
  bool ReadCached(std::uint64_t hash, Log& log, NavMeshBakeResult& result) const;

  std::filesystem::path cacheFolder_;
};

}  // namespace lk
