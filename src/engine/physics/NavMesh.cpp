#include "engine/physics/NavMesh.h"

#include <atomic>

namespace lk {
namespace {
std::atomic<NavMeshBaker*> installedBaker{nullptr};
}  // namespace

NavMeshBaker* GetNavMeshBaker() { return installedBaker.load(); }

NavMeshBaker* SetNavMeshBaker(NavMeshBaker* baker) { return installedBaker.exchange(baker); }

}  // namespace lk
