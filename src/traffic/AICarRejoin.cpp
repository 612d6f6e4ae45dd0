// AICarHandler, planning the way back: the rejoin route over the navigation mesh, spread over
// frames so that no frame pays for more than a few queries.
#include <cmath>
#include <limits>

#include "engine/core/Log.h"
#include "engine/core/Mathf.h"
#include "engine/physics/NavMesh.h"
#include "engine/scene/Runtime.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficData.h"

using lk::Vector3;

lk::Task AICarHandler::InitialRejoinPathDelay() {
  co_await lk::WaitSeconds(2.0);
  GenerateRejoinPath();
}

// Reads the target afresh on each call. `GeneratePath` calls this again after publishing a route,
// so planning repeats until the car is back on its lane, is destroyed or a plan fails early.
void AICarHandler::GenerateRejoinPath() {
  if (!SelfVehicleData_) return;
  StartSequence(GeneratePath(SelfVehicleData_->LastTargetPosition));
}

lk::Task AICarHandler::GeneratePath(Vector3 Destination) {
  lk::PhysicsWorld& physics = GetRuntime().Physics();
  lk::Log& log = GetLog();
  const lk::LayerMask roadMask = lk::LayerMask::Of(lk::layer::kRoad);
  lk::NavMesh* mesh = SceneNavMesh();
  // A mesh still baking in the background: the car waits where it lies until the mesh is there.
  while (!mesh && SceneNavMeshBaking()) {
    co_await lk::WaitSeconds(0.5);
    mesh = SceneNavMesh();
  }
  lk::RaycastHit ground;
  lk::NavMeshHit StartPointHitNav, EndPointHitNav;
  ++RouteGenerations;

  // 1-3: the start and the destination on the mesh, and a path between them.
  if (!mesh || !physics.Raycast(GetTransform().Position() + Vector3{0, 5, 0}, Vector3::Down(), ground, 100.0f) ||
      !mesh->SamplePosition(ground.point, StartPointHitNav, 100.0f)) {
    ++RouteFailures;
    co_return;
  }
  co_await lk::WaitNextFrame();
  if (!physics.Raycast(Destination + Vector3{0, 5, 0}, Vector3::Down(), ground, 100.0f) ||
      !mesh->SamplePosition(ground.point, EndPointHitNav, 100.0f)) {
    ++RouteFailures;
    co_return;
  }
  co_await lk::WaitNextFrame();
  lk::NavMeshPath TemporaryPath;
  if (!mesh->CalculatePath(StartPointHitNav.position, EndPointHitNav.position, TemporaryPath) ||
      TemporaryPath.corners.empty()) {
    ++RouteFailures;
    co_return;
  }
  co_await lk::WaitNextFrame();

  // 4: resample the path at most 20 units apart, each sample on the road and the mesh.
  std::vector<Vector3> FinalPaths;
  Vector3 LastPos = TemporaryPath.corners.front();
  for (std::size_t c = 1; c < TemporaryPath.corners.size(); ++c) {
    const Vector3 K = TemporaryPath.corners[c];
    const int WantedSplits = static_cast<int>(std::ceil(Vector3::Distance(LastPos, K) / 20.0f));
    float LastY = std::numeric_limits<float>::lowest();
    for (int Split = 0; Split < WantedSplits; ++Split) {
      const float t = lk::Clamp01(static_cast<float>(Split) / static_cast<float>(WantedSplits));
      const Vector3 along = LastPos + (K - LastPos) * t;
      Vector3 X{along.x, LastY == std::numeric_limits<float>::lowest() ? along.y : LastY, along.z};
      lk::RaycastHit road;
      if (physics.Raycast(X, Vector3::Down(), road, 50.0f, roadMask) ||
          physics.Raycast(X, Vector3::Up(), road, 50.0f, roadMask)) {
        X = road.point;
      }
      lk::NavMeshHit sample;
      if (mesh->SamplePosition(X, sample, 50.0f)) {
        FinalPaths.push_back(sample.position);
        LastY = sample.position.y;
      } else {
        log.Error("Failed to SamplePosition D:");
      }
      co_await lk::WaitNextFrame();
    }
    LastPos = K;
  }

  // 5: place each sample across the street, between its nearest kerb and the opposite one.
  std::vector<Vector3> PathTempStorage;
  for (const Vector3& Q : FinalPaths) {
    lk::NavMeshHit edge, ClosestEdge;
    if (!mesh->FindClosestEdge(Q, edge) || !mesh->SamplePosition(edge.position, ClosestEdge, 10.0f)) continue;
    Vector3 OffMeshPositions{};
    int WantedSplits = 0;
    float LastY = 0.0f;
    const Vector3 ForwardComparedToPrevious =
        PathTempStorage.empty() ? -GetTransform().Forward()
                                : (PathTempStorage.back() - ClosestEdge.position).Normalized();
    for (int Split = 0; Split < 360; Split += 30) {
      const Vector3 probe = ClosestEdge.position +
                            lk::Quaternion::AngleAxis(static_cast<float>(Split), Vector3::Up()) * ForwardComparedToPrevious * 2.0f +
                            Vector3{0, 5, 0};
      lk::RaycastHit hit;
      if (physics.Raycast(probe, Vector3::Down(), hit, 50.0f)) {
        lk::NavMeshHit near;
        if (!mesh->SamplePosition(hit.point, near, 1.0f)) {
          OffMeshPositions = OffMeshPositions + hit.point;
          LastY += static_cast<float>(Split);
          ++WantedSplits;
        }
      } else {
        log.Error("Failed to hit ground alignment raycast!");
      }
      co_await lk::WaitNextFrame();
    }
    if (WantedSplits > 0) {
      const float MedianAngle = LastY / static_cast<float>(WantedSplits);
      Vector3 DirToOtherEdge = ClosestEdge.position - OffMeshPositions / static_cast<float>(WantedSplits);
      DirToOtherEdge.y = 0.0f;
      DirToOtherEdge = DirToOtherEdge.Normalized();
      bool DiffEdgeFound = false;
      for (int k = 1; k <= 4 && !DiffEdgeFound; ++k) {
        lk::NavMeshHit across, otherEdge, E;
        if (!mesh->SamplePosition(ClosestEdge.position + DirToOtherEdge * (5.0f * static_cast<float>(k)), across, 5.0f) ||
            !mesh->FindClosestEdge(across.position, otherEdge) ||
            !mesh->SamplePosition(otherEdge.position, E, 10.0f) ||
            Vector3::Distance(E.position, ClosestEdge.position) < 5.0f) {
          continue;
        }
        DiffEdgeFound = true;
        const float share = MedianAngle < 180.0f ? 0.25f : 0.75f;
        const Vector3 R = ClosestEdge.position + (E.position - ClosestEdge.position) * share;
        lk::NavMeshHit waypoint;
        if (mesh->SamplePosition(R, waypoint, 15.0f)) {
          PathTempStorage.push_back(waypoint.position);
          co_await lk::WaitNextFrame();
        }
      }
    }
    co_await lk::WaitNextFrame();
  }

  // 6-7: the last waypoint is the target position on the ground.
  lk::RaycastHit final;
  if (physics.Raycast(Destination + Vector3{0, 3, 0}, Vector3::Down(), final, 50.0f)) {
    PathTempStorage.push_back(final.point);
  } else {
    log.Error("Failed to raycast final point. Final point not added to path list!");
  }
  PathData.GeneratedPath = std::move(PathTempStorage);
  PathData.HasPathGenerated = true;
  // A fresh route is driven even when an earlier one ended by giving up.
  PathData.HasReachedDestination = false;
  PathData.CurPathId = 0;
  PathData.Path.reset();
  ++RoutesGenerated;

  // 8: keep planning towards the lane entry, which moves on while the car drives.
  if (SelfVehicleData_ && !SelfVehicleData_->IsOnRoad && !IsDestroyed) GenerateRejoinPath();
}
