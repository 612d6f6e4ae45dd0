/*
 * Holds two process-wide atomics, the installed baker and the background-bake switch, and gives
 * bakers without a cache a default lookup whose empty result has a null mesh.
 */
#include "engine/physics/NavMesh.h"

#include <atomic>

namespace lk {
namespace {
std::atomic<NavMeshBaker*> installedBaker{nullptr};
std::atomic<bool> bakeInBackground{false};
}  // namespace

NavMeshBaker* GetNavMeshBaker() { return installedBaker.load(); }

NavMeshBaker* SetNavMeshBaker(NavMeshBaker* baker) { return installedBaker.exchange(baker); }

NavMeshBakeResult NavMeshBaker::LoadCached(const NavMeshSource&, const NavMeshBuildSettings&, Log&) { return {}; }

void SetNavMeshBakeInBackground(bool background) { bakeInBackground.store(background); }
bool NavMeshBakeInBackground() { return bakeInBackground.load(); }

}  // namespace lk
