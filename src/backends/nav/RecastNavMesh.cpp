/*
 * Builds, caches and queries a tiled navigation mesh with Recast and Detour. A bake hashes the
 * geometry and settings and looks for a cache file named by that hash; a hit is checked and
 * decoded, a miss is built tile by tile and then written out. Both ways meet in the same set of
 * tile blobs, which one function assembles into a mesh with its query object. Cache trouble is
 * logged and does not fail a bake, while a failed build gives a result with an error and no mesh.
 */
#include "backends/nav/RecastNavMesh.h"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourStatus.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/Log.h"
#include "engine/services/Files.h"

namespace lk {
namespace {

// Bumped whenever the cache layout or the bake pipeline changes, so old files are rebuilt.
constexpr std::uint32_t kCacheVersion = 1;
// Has no closing zero, so it is compared with memcmp over its full size.
constexpr char kCacheMagic[8] = {'L', 'K', 'N', 'A', 'V', 'M', 'S', 'H'};
// The city's cache is about 390 KB (a city four times its area would need about 2.3 MB); a file
// past this is not one of ours and is never read (a sparse file can claim gigabytes).
constexpr std::uint64_t kMaxCacheBytes = 4u << 20;
// A cache of another city or other settings that no start has used for this long is deleted.
constexpr std::chrono::hours kUnusedCacheAge{24 * 14};
// Sizes of CalculatePath's two stack buffers: 2048 references of 4 bytes and 512 corners of 12
// bytes, about 14 KB together. A route that overruns either is cut and reported as partial.
constexpr int kMaxPathPolys = 2048;
constexpr int kMaxCorners = 512;
// Bounds the A* search; big enough for a path across the whole city (a smaller pool returns
// partial paths on long routes).
constexpr int kQueryNodes = 16384;
// Detour's filter passes a polygon only when its flags share a bit with the include mask, so a
// polygon needs at least one flag to be found.
constexpr unsigned short kWalkableFlag = 1;
// Half-extents used to snap a path's end points and an edge query's point onto the mesh [m].
constexpr float kSnapExtents[3] = {3.0f, 6.0f, 3.0f};

// A running byte hash that serves both as cache key and as file checksum. Changing either constant
// makes existing caches unusable.
struct Fnv1a {
  std::uint64_t h = 1469598103934665603ull;
  void Bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  }
  // Hashes the raw bytes of the object, so T must be a plain type without padding. 0.0f and -0.0f
  // hash differently although they compare equal.
  template <class T>
  void Value(const T& v) {
    Bytes(&v, sizeof v);
  }
};

// Detour objects come from its own allocator and must go back through its free functions, not
// delete.
struct NavMeshDeleter {
  void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};
struct QueryDeleter {
  void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
};
using NavMeshPtr = std::unique_ptr<dtNavMesh, NavMeshDeleter>;
using QueryPtr = std::unique_ptr<dtNavMeshQuery, QueryDeleter>;

float Distance(const float* a, const Vector3& b) {
  const float dx = a[0] - b.x, dy = a[1] - b.y, dz = a[2] - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Owns a mesh and the query bound to it. The methods are const, yet a Detour query writes to its
// node pool while it searches, so calls on one instance must not overlap in time.
class DetourNavMesh final : public NavMesh {
 public:
  DetourNavMesh(NavMeshPtr mesh, QueryPtr query) : mesh_(std::move(mesh)), query_(std::move(query)) {
    filter_.setIncludeFlags(0xffff);
    filter_.setExcludeFlags(0);
    const dtNavMesh& m = *mesh_;
    // getMaxTiles counts slots, and a slot without a header is empty. The highest climb is kept
    // because SamplePosition has to allow for the worst tile.
    for (int i = 0; i < m.getMaxTiles(); ++i)
      if (const dtMeshTile* t = m.getTile(i); t && t->header) climb_ = std::max(climb_, t->header->walkableClimb);
  }

  bool SamplePosition(const Vector3& point, NavMeshHit& hit, float maxDistance) const override {
    hit = {};
    // The comparison is negated so that a NaN distance is refused too.
    if (!(maxDistance > 0.0f) || !std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
      return false;
    }
    const float center[3] = {point.x, point.y, point.z};
    dtPolyRef ref = 0;
    float nearest[3];
    // Nearly every query lies a few metres from the mesh (a car on its street), and a box of the
    // whole distance visits every polygon of a city quarter. A small box first: what it finds is
    // what the whole box finds whenever the point lies nearer than the small box's half size less
    // the climb height Detour forgives above a polygon, since by Detour's own measure every
    // polygon outside the small box is farther than that (and ties keep their order).
    const float nearReach = kNearSampleBox - climb_;
    // With a climb of 0.5 m nearReach is 4.5 m: a point found 4 m away is final, while one at 4.8
    // m proves nothing and the whole box is searched.
    if (maxDistance > kNearSampleBox && nearReach > 0.0f) {
      const float near[3] = {kNearSampleBox, kNearSampleBox, kNearSampleBox};
      // Detour also reports success when the box holds no polygon, with a zero reference and no
      // usable nearest point, so ref is tested before `nearest` is read.
      if (dtStatusSucceed(query_->findNearestPoly(center, near, &filter_, &ref, nearest)) && ref != 0 &&
          Distance(nearest, point) < nearReach) {
        return Hit(point, nearest, hit);
      }
      ref = 0;
    }
    const float extents[3] = {maxDistance, maxDistance, maxDistance};
    if (dtStatusFailed(query_->findNearestPoly(center, extents, &filter_, &ref, nearest)) || ref == 0) return false;
    const float d = Distance(nearest, point);
    // The box's corners reach past maxDistance: with 10 m, a point 8 m off in both x and z lies
    // inside the box but 11.3 m away.
    if (d > maxDistance) return false;
    hit.position = {nearest[0], nearest[1], nearest[2]};
    hit.distance = d;
    hit.hit = true;
    return true;
  }

  bool FindClosestEdge(const Vector3& point, NavMeshHit& hit) const override {
    hit = {};
    dtPolyRef ref = 0;
    float nearest[3];
    if (!Snap(point, ref, nearest)) return false;
    // Far enough for any street the mesh holds; a wall beyond it is not "closest" in any use.
    constexpr float kSearchRadius = 200.0f;
    float distance = 0.0f;
    float hitPos[3], hitNormal[3];
    // With no wall in range Detour still succeeds and gives the radius as the distance, so
    // reaching it means nothing was found. That distance starts at the snapped point; the hit's
    // own is measured from the caller's point.
    if (dtStatusFailed(query_->findDistanceToWall(ref, nearest, kSearchRadius, &filter_, &distance, hitPos, hitNormal)) ||
        distance >= kSearchRadius) {
      return false;
    }
    hit.position = {hitPos[0], hitPos[1], hitPos[2]};
    hit.normal = {hitNormal[0], hitNormal[1], hitNormal[2]};
    hit.distance = Distance(hitPos, point);
    hit.hit = true;
    return true;
  }

  // Works in two stages: findPath gives a corridor of polygons, then findStraightPath pulls a line
  // tight through it and yields the corners. A partial path also returns true, so a caller that
  // must arrive has to check the status. On false the path has no corners.
  bool CalculatePath(const Vector3& from, const Vector3& to, NavMeshPath& path) const override {
    path.ClearCorners();
    dtPolyRef startRef = 0, endRef = 0;
    float start[3], end[3];
    if (!Snap(from, startRef, start) || !Snap(to, endRef, end)) return false;
    std::array<dtPolyRef, kMaxPathPolys> polys;
    int polyCount = 0;
    const dtStatus found = query_->findPath(startRef, endRef, start, end, &filter_, polys.data(), &polyCount, kMaxPathPolys);
    if (dtStatusFailed(found) || polyCount <= 0) return false;
    const dtPolyRef lastPoly = polys[static_cast<std::size_t>(polyCount - 1)];
    // Comparing the last polygon also catches a corridor that was cut at kMaxPathPolys.
    bool partial = dtStatusDetail(found, DT_PARTIAL_RESULT) || lastPoly != endRef;
    float target[3] = {end[0], end[1], end[2]};
    if (lastPoly != endRef) {
      // The search ended short of the target: aim for the nearest point of the last polygon.
      if (dtStatusFailed(query_->closestPointOnPoly(lastPoly, end, target, nullptr))) return false;
    }
    std::array<float, kMaxCorners * 3> corners;
    int cornerCount = 0;
    const dtStatus straight = query_->findStraightPath(start, target, polys.data(), polyCount, corners.data(), nullptr,
                                                       nullptr, &cornerCount, kMaxCorners);
    if (dtStatusFailed(straight) || cornerCount <= 0) return false;
    partial = partial || dtStatusDetail(straight, DT_BUFFER_TOO_SMALL);
    const auto cornersFound = static_cast<std::size_t>(cornerCount);
    path.corners.reserve(cornersFound);
    for (std::size_t i = 0; i < cornersFound; ++i) path.corners.push_back({corners[i * 3], corners[i * 3 + 1], corners[i * 3 + 2]});
    path.status = partial ? NavMeshPathStatus::PathPartial : NavMeshPathStatus::PathComplete;
    return true;
  }

  int PolygonCount() const override {
    int count = 0;
    const dtNavMesh& mesh = *mesh_;
    for (int i = 0; i < mesh.getMaxTiles(); ++i) {
      const dtMeshTile* tile = mesh.getTile(i);
      if (tile && tile->header) count += tile->header->polyCount;
    }
    return count;
  }

  // Appends two points per edge without clearing `pairs`. An edge shared by two polygons comes out
  // twice, once from each.
  void PolygonEdges(std::vector<Vector3>& pairs) const override {
    const dtNavMesh& mesh = *mesh_;
    for (int i = 0; i < mesh.getMaxTiles(); ++i) {
      const dtMeshTile* tile = mesh.getTile(i);
      if (!tile || !tile->header) continue;
      for (int p = 0; p < tile->header->polyCount; ++p) {
        const dtPoly& poly = tile->polys[p];
        if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION) continue;
        for (int v = 0; v < poly.vertCount; ++v) {
          const float* a = &tile->verts[poly.verts[v] * 3];
          // The modulo closes the outline: in a polygon of 4 vertices the edge from vertex 3 goes
          // to 4 % 4 = 0.
          const float* b = &tile->verts[poly.verts[(v + 1) % poly.vertCount] * 3];
          pairs.push_back({a[0], a[1], a[2]});
          pairs.push_back({b[0], b[1], b[2]});
        }
      }
    }
  }

 private:
  static bool Hit(const Vector3& point, const float* nearest, NavMeshHit& hit) {
    hit.position = {nearest[0], nearest[1], nearest[2]};
    hit.distance = Distance(nearest, point);
    hit.hit = true;
    return true;
  }

  // Moves a point to the nearest polygon, looking 3 m sideways and 6 m up and down. On false,
  // `nearest` must not be read.
  bool Snap(const Vector3& point, dtPolyRef& ref, float* nearest) const {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
    const float center[3] = {point.x, point.y, point.z};
    return dtStatusSucceed(query_->findNearestPoly(center, kSnapExtents, &filter_, &ref, nearest)) && ref != 0;
  }

  // Half size of the first box a point query tries. [m]
  static constexpr float kNearSampleBox = 5.0f;

  // Declared before query_, which keeps a pointer to the mesh, so the query is destroyed first.
  NavMeshPtr mesh_;
  QueryPtr query_;
  dtQueryFilter filter_;
  float climb_ = 0.0f;  // the tiles' highest walkable climb [m]
};

// One tile's finished Detour data. `y` is Detour's second grid axis, which runs along world z.
struct TileBlob {
  int x = 0;
  int y = 0;
  std::vector<unsigned char> data;
};

struct BakedTiles {
  dtNavMeshParams params{};
  std::vector<TileBlob> tiles;
};

// Finds the fewest bits that can number v slots: 1 gives 0, 5 gives 3 and 8 gives 3 as well.
int NextPow2Bits(int v) {
  int bits = 0;
  while ((1 << bits) < v) ++bits;
  return bits;
}

// Builds every tile's Detour data. False with `error` when the source is unusable.
bool BuildTiles(const NavMeshSource& source, const NavMeshBuildSettings& s, BakedTiles& bake, std::string& error) {
  const int vertexCount = static_cast<int>(source.vertices.size());
  const int triCount = static_cast<int>(source.indices.size() / 3);
  if (vertexCount == 0 || triCount == 0) {
    error = "no walkable triangles";
    return false;
  }
  // Checked before anything else, because the code below uses these indices to read vertices
  // without testing them.
  for (int idx : source.indices) {
    if (idx < 0 || idx >= vertexCount) {
      error = "triangle index " + std::to_string(idx) + " outside " + std::to_string(vertexCount) + " vertices";
      return false;
    }
  }
  std::vector<float> verts(static_cast<std::size_t>(vertexCount) * 3);
  float bmin[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  float bmax[3] = {-bmin[0], -bmin[1], -bmin[2]};
  for (int i = 0; i < vertexCount; ++i) {
    const Vector3& v = source.vertices[static_cast<std::size_t>(i)];
    const float c[3] = {v.x, v.y, v.z};
    for (std::size_t k = 0; k < 3; ++k) {
      if (!std::isfinite(c[k])) {
        error = "vertex " + std::to_string(i) + " is not finite";
        return false;
      }
      verts[static_cast<std::size_t>(i) * 3 + k] = c[k];
      bmin[k] = std::min(bmin[k], c[k]);
      bmax[k] = std::max(bmax[k], c[k]);
    }
  }
  // Room above the ground for the agent's height.
  bmax[1] += s.agentHeight;

  rcConfig cfg{};
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  // Sizes become whole cells, rounded against the agent: height and radius up, climb down. With
  // 0.5 m cells a radius of 1.2 m takes 3; with cells 0.2 m high a climb of 0.5 m allows 2.
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
  cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / s.cellHeight));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize));
  cfg.maxEdgeLen = static_cast<int>(12.0f / s.cellSize);
  cfg.maxSimplificationError = 1.3f;
  // Areas are counted in cells: with 0.5 m cells, 64 of them are 16 square metres. Smaller islands
  // are dropped unless they touch the tile's border, and regions under 400 cells are merged into a
  // neighbour where possible.
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.tileSize = s.tileCells;
  // Each tile is built with a rim of its neighbours' ground, wide enough for the erosion by the
  // agent's radius and 3 cells more. Without it the tile's edge would be eroded like a wall and
  // tiles would not meet. A radius of 3 cells gives a border of 6, and 64 tile cells then a grid
  // 76 wide.
  cfg.borderSize = cfg.walkableRadius + 3;
  cfg.width = cfg.tileSize + cfg.borderSize * 2;
  cfg.height = cfg.tileSize + cfg.borderSize * 2;
  cfg.detailSampleDist = s.cellSize * 6.0f;
  cfg.detailSampleMaxError = s.cellHeight;

  // The tile width must be exactly tileSize cells, or tiles leave gaps and paths across them fail.
  const float tileWidth = static_cast<float>(cfg.tileSize) * cfg.cs;
  // Rounded up to count a partly filled last tile: 100 m at 32 m a tile needs 4. An extent of zero
  // still gets one.
  const int tilesX = std::max(1, static_cast<int>(std::ceil((bmax[0] - bmin[0]) / tileWidth)));
  const int tilesZ = std::max(1, static_cast<int>(std::ceil((bmax[2] - bmin[2]) / tileWidth)));
  const int tileBits = NextPow2Bits(tilesX * tilesZ);
  // 32-bit polygon references: tile and polygon bits must leave 10 salt bits.
  const int polyBits = std::min(14, 22 - tileBits);
  // 300 tiles need 9 bits, which leaves min(14, 13) = 13 bits, or 8192 polygons a tile. Above
  // 16384 tiles only 7 bits would be left, and the bake stops.
  if (polyBits < 8) {
    error = "the city is too large for one navigation mesh (" + std::to_string(tilesX * tilesZ) + " tiles)";
    return false;
  }
  bake.params = {};
  // Detour finds a position's tile by its offset from this corner, so it must be the corner the
  // tile boxes below are laid out from.
  std::memcpy(bake.params.orig, bmin, sizeof bmin);
  bake.params.tileWidth = tileWidth;
  bake.params.tileHeight = tileWidth;
  bake.params.maxTiles = 1 << tileBits;
  bake.params.maxPolys = 1 << polyBits;

  // Each tile rasterises only the triangles whose bounds overlap it (and its border).
  const float border = static_cast<float>(cfg.borderSize) * cfg.cs;
  std::vector<std::vector<int>> buckets(static_cast<std::size_t>(tilesX * tilesZ));
  for (int t = 0; t < triCount; ++t) {
    float tmin[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    float tmax[2] = {-tmin[0], -tmin[1]};
    for (int k = 0; k < 3; ++k) {
      const float* v = &verts[static_cast<std::size_t>(source.indices[static_cast<std::size_t>(t * 3 + k)]) * 3];
      tmin[0] = std::min(tmin[0], v[0]);
      tmax[0] = std::max(tmax[0], v[0]);
      tmin[1] = std::min(tmin[1], v[2]);
      tmax[1] = std::max(tmax[1], v[2]);
    }
    // With bmin at 0, tiles of 32 m and a border of 3 m, a triangle from x = 33 to 40 starts at
    // floor(30 / 32) = 0, so tile 0 gets it too for its border. The clamp catches outer triangles,
    // whose border would lead to tile -1 or past the last.
    const int x0 = std::clamp(static_cast<int>(std::floor((tmin[0] - border - bmin[0]) / tileWidth)), 0, tilesX - 1);
    const int x1 = std::clamp(static_cast<int>(std::floor((tmax[0] + border - bmin[0]) / tileWidth)), 0, tilesX - 1);
    const int z0 = std::clamp(static_cast<int>(std::floor((tmin[1] - border - bmin[2]) / tileWidth)), 0, tilesZ - 1);
    const int z1 = std::clamp(static_cast<int>(std::floor((tmax[1] + border - bmin[2]) / tileWidth)), 0, tilesZ - 1);
    for (int z = z0; z <= z1; ++z) {
      for (int x = x0; x <= x1; ++x) buckets[static_cast<std::size_t>(z * tilesX + x)].push_back(t);
    }
  }

  // Recast's own logging and timers are off; failures are reported through `error` with the tile's
  // place.
  rcContext ctx(false);
  std::vector<int> tileTris;
  std::vector<unsigned char> areas;
  for (int tz = 0; tz < tilesZ; ++tz) {
    for (int tx = 0; tx < tilesX; ++tx) {
      const std::vector<int>& bucket = buckets[static_cast<std::size_t>(tz * tilesX + tx)];
      if (bucket.empty()) continue;
      rcConfig tcfg = cfg;
      // The tile plus its border on both sides, which matches cfg.width and cfg.height cells. The
      // height range is that of the whole mesh, so the tiles share one base level.
      tcfg.bmin[0] = bmin[0] + static_cast<float>(tx) * tileWidth - border;
      tcfg.bmin[1] = bmin[1];
      tcfg.bmin[2] = bmin[2] + static_cast<float>(tz) * tileWidth - border;
      tcfg.bmax[0] = bmin[0] + static_cast<float>(tx + 1) * tileWidth + border;
      tcfg.bmax[1] = bmax[1];
      tcfg.bmax[2] = bmin[2] + static_cast<float>(tz + 1) * tileWidth + border;

      tileTris.clear();
      for (int t : bucket) {
        for (int k = 0; k < 3; ++k) tileTris.push_back(source.indices[static_cast<std::size_t>(t * 3 + k)]);
      }
      const int ntris = static_cast<int>(bucket.size());
      // Zero is Recast's unwalkable area. rcMarkWalkableTriangles only sets the triangles that are
      // flat enough, so steep ones keep the zero.
      areas.assign(static_cast<std::size_t>(ntris), 0);

      // The free functions act as deleters, so an early `return` or `continue` below releases
      // these objects.
      std::unique_ptr<rcHeightfield, void (*)(rcHeightfield*)> hf(rcAllocHeightfield(), rcFreeHeightField);
      std::unique_ptr<rcCompactHeightfield, void (*)(rcCompactHeightfield*)> chf(rcAllocCompactHeightfield(),
                                                                                  rcFreeCompactHeightfield);
      std::unique_ptr<rcContourSet, void (*)(rcContourSet*)> cset(rcAllocContourSet(), rcFreeContourSet);
      std::unique_ptr<rcPolyMesh, void (*)(rcPolyMesh*)> pmesh(rcAllocPolyMesh(), rcFreePolyMesh);
      std::unique_ptr<rcPolyMeshDetail, void (*)(rcPolyMeshDetail*)> dmesh(rcAllocPolyMeshDetail(),
                                                                            rcFreePolyMeshDetail);
      if (!hf || !chf || !cset || !pmesh || !dmesh) {
        error = "out of memory";
        return false;
      }
      const std::string where = "tile " + std::to_string(tx) + "," + std::to_string(tz);
      if (!rcCreateHeightfield(&ctx, *hf, tcfg.width, tcfg.height, tcfg.bmin, tcfg.bmax, tcfg.cs, tcfg.ch)) {
        error = where + ": cannot create its heightfield";
        return false;
      }
      rcMarkWalkableTriangles(&ctx, tcfg.walkableSlopeAngle, verts.data(), vertexCount, tileTris.data(), ntris,
                              areas.data());
      if (!rcRasterizeTriangles(&ctx, verts.data(), vertexCount, tileTris.data(), areas.data(), ntris, *hf,
                                tcfg.walkableClimb)) {
        error = where + ": cannot rasterise its triangles";
        return false;
      }
      // This filter makes low obstacles walkable and would undo part of the ledge filter's work,
      // so it runs first; the two after it only take spans away.
      rcFilterLowHangingWalkableObstacles(&ctx, tcfg.walkableClimb, *hf);
      rcFilterLedgeSpans(&ctx, tcfg.walkableHeight, tcfg.walkableClimb, *hf);
      rcFilterWalkableLowHeightSpans(&ctx, tcfg.walkableHeight, *hf);
      // The order is fixed, and || stops at the first failure. Erosion comes before the regions so
      // that polygons keep the agent's radius from walls, and rcBuildRegions needs the distance
      // field.
      if (!rcBuildCompactHeightfield(&ctx, tcfg.walkableHeight, tcfg.walkableClimb, *hf, *chf) ||
          !rcErodeWalkableArea(&ctx, tcfg.walkableRadius, *chf) || !rcBuildDistanceField(&ctx, *chf) ||
          !rcBuildRegions(&ctx, *chf, tcfg.borderSize, tcfg.minRegionArea, tcfg.mergeRegionArea) ||
          !rcBuildContours(&ctx, *chf, tcfg.maxSimplificationError, tcfg.maxEdgeLen, *cset)) {
        error = where + ": cannot build its regions";
        return false;
      }
      // The tile has triangles, but none gave ground the agent can use. That is no error; the tile
      // is left out.
      if (cset->nconts == 0) continue;
      if (!rcBuildPolyMesh(&ctx, *cset, tcfg.maxVertsPerPoly, *pmesh) ||
          !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, tcfg.detailSampleDist, tcfg.detailSampleMaxError, *dmesh)) {
        error = where + ": cannot build its polygons";
        return false;
      }
      if (pmesh->npolys == 0) continue;
      // Vertex indices have 16 bits, with 0xffff reserved for "none". The polygon count must fit
      // the bits set aside above, or references could not name them all.
      if (pmesh->nverts >= 0xffff || pmesh->npolys > bake.params.maxPolys) {
        error = where + ": too many polygons (" + std::to_string(pmesh->npolys) + ")";
        return false;
      }
      // Recast leaves the flags at zero, which the query filter does not pass; without this loop
      // the mesh would load but queries would find nothing.
      for (int i = 0; i < pmesh->npolys; ++i) {
        if (pmesh->areas[i] == RC_WALKABLE_AREA) pmesh->flags[i] = kWalkableFlag;
      }
      dtNavMeshCreateParams p{};
      p.verts = pmesh->verts;
      p.vertCount = pmesh->nverts;
      p.polys = pmesh->polys;
      p.polyAreas = pmesh->areas;
      p.polyFlags = pmesh->flags;
      p.polyCount = pmesh->npolys;
      p.nvp = pmesh->nvp;
      p.detailMeshes = dmesh->meshes;
      p.detailVerts = dmesh->verts;
      p.detailVertsCount = dmesh->nverts;
      p.detailTris = dmesh->tris;
      p.detailTriCount = dmesh->ntris;
      // In metres, unlike the cell counts given to Recast. DetourNavMesh reads walkableClimb back
      // from the tile header.
      p.walkableHeight = s.agentHeight;
      p.walkableRadius = s.agentRadius;
      p.walkableClimb = s.agentMaxClimb;
      p.tileX = tx;
      p.tileY = tz;
      p.tileLayer = 0;
      // Recast has already taken the border off the polygon mesh's bounds; those in tcfg still
      // include it.
      std::memcpy(p.bmin, pmesh->bmin, sizeof p.bmin);
      std::memcpy(p.bmax, pmesh->bmax, sizeof p.bmax);
      p.cs = tcfg.cs;
      p.ch = tcfg.ch;
      p.buildBvTree = true;
      unsigned char* data = nullptr;
      int size = 0;
      if (!dtCreateNavMeshData(&p, &data, &size)) {
        error = where + ": cannot create its Detour data";
        return false;
      }
      // Copied, since Detour's buffer has to be released with dtFree.
      TileBlob blob{tx, tz, std::vector<unsigned char>(data, data + size)};
      dtFree(data);
      bake.tiles.push_back(std::move(blob));
    }
  }
  if (bake.tiles.empty()) {
    error = "no tile holds walkable ground";
    return false;
  }
  return true;
}

// Turns baked tiles into a queryable mesh. Tile data is copied: Detour frees its own copy.
std::shared_ptr<NavMesh> Assemble(const BakedTiles& bake, std::string& error) {
  NavMeshPtr mesh(dtAllocNavMesh());
  QueryPtr query(dtAllocNavMeshQuery());
  if (!mesh || !query) {
    error = "out of memory";
    return nullptr;
  }
  if (dtStatusFailed(mesh->init(&bake.params))) {
    error = "Detour refused the mesh parameters";
    return nullptr;
  }
  for (const TileBlob& tile : bake.tiles) {
    const int size = static_cast<int>(tile.data.size());
    // DT_TILE_FREE_DATA lets the mesh free this buffer with dtFree, so it must come from dtAlloc.
    // The mesh owns it only once addTile succeeds, which is why the failure branch frees it.
    auto* data = static_cast<unsigned char*>(dtAlloc(static_cast<std::size_t>(size), DT_ALLOC_PERM));
    if (!data) {
      error = "out of memory";
      return nullptr;
    }
    std::memcpy(data, tile.data.data(), tile.data.size());
    if (dtStatusFailed(mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr))) {
      dtFree(data);
      error = "Detour refused tile " + std::to_string(tile.x) + "," + std::to_string(tile.y);
      return nullptr;
    }
  }
  if (dtStatusFailed(query->init(mesh.get(), kQueryNodes))) {
    error = "cannot create the mesh query";
    return nullptr;
  }
  // Moving the pointers leaves the mesh at its address, so the one the query was given stays
  // valid.
  return std::make_shared<DetourNavMesh>(std::move(mesh), std::move(query));
}

// Cache layout: magic, version, source hash, mesh parameters, tile count, then per tile its
// x, y, size and bytes; last a checksum of everything before it.
std::vector<unsigned char> Serialise(const BakedTiles& bake, std::uint64_t hash) {
  // Values are written as they lie in memory, so a file suits only builds with the same byte order
  // and layout. The header takes 8 + 4 + 8 + 28 + 4 = 52 bytes; one tile of 1000 bytes adds 1012
  // and the checksum 8, so 1072 in all.
  std::vector<unsigned char> out;
  auto put = [&out](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
  };
  put(kCacheMagic, sizeof kCacheMagic);
  put(&kCacheVersion, sizeof kCacheVersion);
  put(&hash, sizeof hash);
  put(&bake.params, sizeof bake.params);
  const auto count = static_cast<std::uint32_t>(bake.tiles.size());
  put(&count, sizeof count);
  for (const TileBlob& t : bake.tiles) {
    const auto size = static_cast<std::uint32_t>(t.data.size());
    put(&t.x, sizeof t.x);
    put(&t.y, sizeof t.y);
    put(&size, sizeof size);
    put(t.data.data(), t.data.size());
  }
  Fnv1a sum;
  sum.Bytes(out.data(), out.size());
  put(&sum.h, sizeof sum.h);
  return out;
}

// Reads back what Serialise wrote, testing the checksum before any field. On false `bake` may
// already hold some tiles and has to be discarded.
bool Deserialise(const std::vector<unsigned char>& in, std::uint64_t hash, BakedTiles& bake, std::string& error) {
  std::size_t at = 0;
  auto get = [&](void* p, std::size_t n) {
    // `at` never passes in.size(), so this subtraction cannot wrap, whereas a sum of `at` and n
    // could.
    if (in.size() - at < n) return false;
    std::memcpy(p, in.data() + at, n);
    at += n;
    return true;
  };
  if (in.size() < sizeof kCacheMagic + sizeof(std::uint64_t)) {
    error = "it is truncated";
    return false;
  }
  Fnv1a sum;
  sum.Bytes(in.data(), in.size() - sizeof(std::uint64_t));
  std::uint64_t stored = 0;
  std::memcpy(&stored, in.data() + in.size() - sizeof stored, sizeof stored);
  if (stored != sum.h) {
    error = "its checksum does not match";
    return false;
  }
  char magic[sizeof kCacheMagic];
  std::uint32_t version = 0, count = 0;
  std::uint64_t fileHash = 0;
  // The reads follow the file's order and stop at the first mismatch. The hash is compared
  // although the file name carries it, which catches a renamed or copied file.
  if (!get(magic, sizeof magic) || std::memcmp(magic, kCacheMagic, sizeof magic) != 0 || !get(&version, sizeof version) ||
      version != kCacheVersion || !get(&fileHash, sizeof fileHash) || fileHash != hash ||
      !get(&bake.params, sizeof bake.params) || !get(&count, sizeof count)) {
    error = "it is not a mesh of this city and version";
    return false;
  }
  const std::size_t end = in.size() - sizeof(std::uint64_t);
  for (std::uint32_t i = 0; i < count; ++i) {
    TileBlob t;
    std::uint32_t size = 0;
    // `get` can run into the checksum at the end of `in` and leave `at` past `end`; std::min then
    // makes the rest 0 instead of a huge wrapped number.
    if (!get(&t.x, sizeof t.x) || !get(&t.y, sizeof t.y) || !get(&size, sizeof size) || end - std::min(end, at) < size) {
      error = "a tile is truncated";
      return false;
    }
    t.data.assign(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    bake.tiles.push_back(std::move(t));
  }
  return true;
}

// Missing is normal on a first start and is not logged. Read says only that bytes came in, not
// that they form a valid cache.
enum class CacheRead { Missing, Read, Refused };

// Reads the cache file without ever blocking on it: a FIFO, a device or a file far larger than a
// cache is refused with `why` set, before a byte of it is read.
CacheRead ReadCache(const std::filesystem::path& path, std::vector<unsigned char>& out, std::string& why) {
  // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, and O_NOCTTY keeps a
  // terminal from becoming the process's controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return CacheRead::Missing;
    why = std::string("it cannot be opened: ") + std::strerror(errno);
    return CacheRead::Refused;
  }
  struct stat st {};
  CacheRead result = CacheRead::Read;
  // Asked of the open descriptor rather than the path, so the tests apply to the very file that is
  // read.
  if (::fstat(fd, &st) != 0) {
    why = std::string("it cannot be read: ") + std::strerror(errno);
    result = CacheRead::Refused;
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    result = CacheRead::Refused;
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxCacheBytes) {
    why = "it has " + std::to_string(st.st_size) + " bytes, more than a cache's " + std::to_string(kMaxCacheBytes);
    result = CacheRead::Refused;
  } else {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      // A signal can interrupt a read before any byte arrives, so it is tried again. A result of 0
      // means the file ended before its stated size.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why = std::string("it cannot be read: ") + std::strerror(errno);
        result = CacheRead::Refused;
      }
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);  // shorter than it said: the checksum refuses it
  }
  ::close(fd);
  return result;
}

// Matches the names CacheFile makes: 8 + 16 + 4 = 28 characters, with lowercase hex digits.
// CleanUp deletes by this test, so the two must change together, and a looser match could delete
// other files.
bool IsCacheName(std::string_view name) {
  constexpr std::string_view kPrefix = "navmesh-", kSuffix = ".bin";
  if (name.size() != kPrefix.size() + 16 + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end() - kSuffix.size(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Written to a temporary file and renamed, so a crash never leaves a half-written cache. The
// temporary is named by file and process, so two games baking the same city at once never share
// one and a later start can tell what an interrupted write left.
bool WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return WriteFileReplacingTagged(path.parent_path(), path.filename().string(), bytes, error);
}

char HexDigit(unsigned v) { return "0123456789abcdef"[v & 15u]; }

}  // namespace

// Makes the cache key from the geometry and the seven settings BuildTiles reads. A new setting
// that shapes the mesh must be added here, or a cache baked with its old value would still be
// used. Order counts, so the same triangles listed differently are baked again.
std::uint64_t NavMeshSourceHash(const NavMeshSource& source, const NavMeshBuildSettings& s) {
  Fnv1a h;
  h.Value(kCacheVersion);
  for (const Vector3& v : source.vertices) {
    h.Value(v.x);
    h.Value(v.y);
    h.Value(v.z);
  }
  for (int i : source.indices) h.Value(i);
  h.Value(s.cellSize);
  h.Value(s.cellHeight);
  h.Value(s.tileCells);
  h.Value(s.agentRadius);
  h.Value(s.agentHeight);
  h.Value(s.agentMaxClimb);
  h.Value(s.agentMaxSlope);
  return h.h;
}

std::filesystem::path RecastNavMeshBaker::CacheFile(std::uint64_t hash) const {
  std::string name = "navmesh-";
  // Takes four bits at a time from the top and keeps leading zeros: 0x2a becomes
  // navmesh-000000000000002a.bin.
  for (int shift = 60; shift >= 0; shift -= 4) name += HexDigit(static_cast<unsigned>(hash >> shift));
  return cacheFolder_ / (name + ".bin");
}

void RecastNavMeshBaker::CleanUp(std::uint64_t hash, Log& log) const {
  const std::string keep = CacheFile(hash).filename().string();
  const auto now = std::chrono::system_clock::now();
  std::size_t removed = 0;
  for (const FolderEntry& e : ListFolder(cacheFolder_)) {
    // The current cache is spared whatever its age, because ReadCached cleans up before it reads.
    if (!e.regularFile || e.name == keep) continue;
    // An interrupted write goes once its writer is gone; a cache file once unused for long.
    const bool stale = IsInterruptedWrite(e, &IsCacheName) || (IsCacheName(e.name) && now - e.lastWrite > kUnusedCacheAge);
    std::string error;
    if (stale && DeleteEntry(cacheFolder_, e.name, error)) ++removed;
  }
  if (removed > 0)
    log.Info("navigation mesh cache: removed " + std::to_string(removed) + " stale file(s) from " +
             cacheFolder_.string());
}

// False means only that the cache gave no mesh; the reason goes to the log and `result.error`
// stays untouched. An empty folder path turns the cache off.
bool RecastNavMeshBaker::ReadCached(std::uint64_t hash, Log& log, NavMeshBakeResult& result) const {
  if (cacheFolder_.empty()) return false;
  const std::filesystem::path file = CacheFile(hash);
  CleanUp(hash, log);
  std::vector<unsigned char> bytes;
  std::string why;
  const CacheRead read = ReadCache(file, bytes, why);
  if (read == CacheRead::Read) {
    BakedTiles cached;
    // Only a mesh that was both decoded and assembled counts as a hit; whichever step fails leaves
    // its reason in `why`.
    if (Deserialise(bytes, hash, cached, why)) result.mesh = Assemble(cached, why);
    if (result.mesh) {
      // Its time says when it was last used: caches of other cities go once unused for long. A
      // time that cannot be set only makes this cache look older; the mesh is good.
      std::string ignored;
      (void)SetLastWriteTime(cacheFolder_, file.filename().string(), std::chrono::system_clock::now(), ignored);
      result.fromCache = true;
      return true;
    }
    log.Warning("navigation mesh cache " + file.string() + " is damaged (" + why + "); rebuilding it");
  } else if (read == CacheRead::Refused) {
    log.Warning("navigation mesh cache " + file.string() + " refused (" + why + "); rebuilding it");
  }
  return false;
}

// Does not build: without a usable cache the result has no mesh and its time is not set, so the
// caller can decide when to run Bake.
NavMeshBakeResult RecastNavMeshBaker::LoadCached(const NavMeshSource& source, const NavMeshBuildSettings& settings,
                                                 Log& log) {
  const auto began = std::chrono::steady_clock::now();
  NavMeshBakeResult result;
  if (ReadCached(NavMeshSourceHash(source, settings), log, result))
    result.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  return result;
}

// The reported time includes the hashing and, after a build, the writing of the cache.
NavMeshBakeResult RecastNavMeshBaker::Bake(const NavMeshSource& source, const NavMeshBuildSettings& settings, Log& log) {
  const auto began = std::chrono::steady_clock::now();
  auto elapsedMs = [&began] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  };
  NavMeshBakeResult result;
  const std::uint64_t hash = NavMeshSourceHash(source, settings);
  const std::filesystem::path file = cacheFolder_.empty() ? std::filesystem::path() : CacheFile(hash);
  if (ReadCached(hash, log, result)) {
    result.milliseconds = elapsedMs();
    return result;
  }

  BakedTiles bake;
  // Assemble runs only when the tiles were built; both put their reason in result.error.
  if (!BuildTiles(source, settings, bake, result.error) || !(result.mesh = Assemble(bake, result.error))) {
    log.Error("navigation mesh not built: " + result.error);
    result.mesh.reset();
    result.milliseconds = elapsedMs();
    return result;
  }
  if (!file.empty()) {
    std::string error;
    // The mesh is usable by now, so a failed write is only a warning and costs another build next
    // time.
    if (!WriteFile(file, Serialise(bake, hash), error)) log.Warning("navigation mesh not cached: " + error);
  }
  result.milliseconds = elapsedMs();
  return result;
}

}  // namespace lk
