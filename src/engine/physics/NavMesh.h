// Navigation-mesh queries for cars that drive themselves: the nearest mesh point, the closest
// mesh edge and a path of corners between two points.
//
// The mesh is part of a scene: content bakes it from the drivable geometry when the scene is
// built (through the baker that the application installs) and puts it on a `NavMeshSurface`
// component, where drivers find it. Queries run on the main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/core/Vector3.h"

namespace lk {

class Log;

/// Result of a point or edge query.
struct NavMeshHit {
  /// The point on the mesh (nearest point, or the point on the closest edge). [Units: m]
  Vector3 position;
  /// For an edge query: the edge's normal, pointing into the mesh; else zero.
  Vector3 normal;
  /// Distance from the query point to `position`. [Units: m]
  float distance = 0.0f;
  bool hit = false;
};

enum class NavMeshPathStatus {
  /// The path reaches the target's mesh point.
  PathComplete,
  /// The path ends as close to the target as the mesh allows (another island, search bound).
  PathPartial,
  /// No path: a point off the mesh or a failed search.
  PathInvalid,
};

/// A path query's result: a status and corner points from start to end.
struct NavMeshPath {
  NavMeshPathStatus status = NavMeshPathStatus::PathInvalid;
  std::vector<Vector3> corners;
  void ClearCorners() {
    corners.clear();
    status = NavMeshPathStatus::PathInvalid;
  }
};

/// A baked navigation mesh.
class NavMesh {
 public:
  virtual ~NavMesh() = default;
  /// Nearest mesh point within `maxDistance` of `point` (a sphere). [maxDistance: m] [Limit: > 0]
  [[nodiscard]] virtual bool SamplePosition(const Vector3& point, NavMeshHit& hit, float maxDistance) const = 0;
  /// Closest mesh boundary edge to `point` (first snapped to the mesh within a few metres).
  [[nodiscard]] virtual bool FindClosestEdge(const Vector3& point, NavMeshHit& hit) const = 0;
  /// Path from `from` to `to`, both snapped to the mesh. True for a complete or partial path.
  [[nodiscard]] virtual bool CalculatePath(const Vector3& from, const Vector3& to, NavMeshPath& path) const = 0;
  /// Number of mesh polygons (diagnostics).
  virtual int PolygonCount() const = 0;
  /// Appends every polygon edge as a pair of world points (debug drawing). [m]
  virtual void PolygonEdges(std::vector<Vector3>& pairs) const = 0;
};

/// Triangles to bake: walkable ground (roads, pavements) and obstacles, world space.
struct NavMeshSource {
  std::vector<Vector3> vertices;
  /// Three vertex indices per triangle.
  std::vector<int> indices;
};

/// Agent and voxel settings. The defaults fit a car on city streets.
struct NavMeshBuildSettings {
  /// Voxel size across [m]; a tile is `tileCells` × `cellSize` wide exactly.
  float cellSize = 0.4f;
  /// Voxel height [m].
  float cellHeight = 0.2f;
  /// Cells per tile side.
  int tileCells = 160;
  /// Half the car's width: the mesh keeps this far from walls and edges [m].
  float agentRadius = 1.0f;
  float agentHeight = 2.0f;
  /// Highest kerb the car drives over [m].
  float agentMaxClimb = 0.35f;
  /// Steepest ramp it drives up [deg].
  float agentMaxSlope = 30.0f;
};

/// How a mesh came to be: baked now or loaded from the cache.
struct NavMeshBakeResult {
  std::shared_ptr<NavMesh> mesh;
  bool fromCache = false;
  /// Wall-clock cost of the bake or load [ms].
  double milliseconds = 0.0;
  /// Why there is no mesh.
  std::string error;
};

/// Bakes meshes (the engine's implementation; installed by the application).
class NavMeshBaker {
 public:
  virtual ~NavMeshBaker() = default;
  /// Bakes `source`, or loads the cached bake of the same source and settings.
  [[nodiscard]] virtual NavMeshBakeResult Bake(const NavMeshSource& source, const NavMeshBuildSettings& settings,
                                               Log& log) = 0;
  /// Only the cached bake of `source` and `settings`: no mesh when there is none (a damaged cache is
  /// logged as Bake logs it). The default has no cache.
  [[nodiscard]] virtual NavMeshBakeResult LoadCached(const NavMeshSource& source, const NavMeshBuildSettings& settings,
                                                     Log& log);
};

/// The baker installed for this process (nullptr: none, scenes go without a mesh).
NavMeshBaker* GetNavMeshBaker();
/// Installs `baker` (not owned; it must outlive every scene build) and returns the previous one.
NavMeshBaker* SetNavMeshBaker(NavMeshBaker* baker);

/// Whether a scene build that finds no cached mesh bakes it on a worker thread (true: the
/// windowed game, whose first picture must not wait for a bake) or before the build returns
/// (false, the default: headless runs and tests, which must replay alike whatever the cache holds).
void SetNavMeshBakeInBackground(bool background);
bool NavMeshBakeInBackground();

/// The scene's navigation mesh, held by one object of the scene.
class NavMeshSurface final : public Component {
 public:
  std::string_view ClassName() const override { return "NavMeshSurface"; }
  std::shared_ptr<NavMesh> mesh;
  /// True while the mesh is still being baked in the background (`mesh` is null until then):
  /// users wait for it instead of treating the scene as one without a mesh.
  bool baking = false;
};

}  // namespace lk
