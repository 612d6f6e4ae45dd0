// The process-wide services every program of the game installs before main() runs: the game's
// synthesised sounds for scene builders, the game data folder found beside the program (see
// backends/files/GameDataLocation.h; each runtime starts with it), and the navigation-mesh baker, whose bakes are cached in the
// user's cache folder. The game, the tests and the benchmarks each compile this file into
// their own executable (an interface source of lk_app), so scenes built in any of them carry the
// same sounds and tuning tables.
#include "backends/files/DataFolder.h"
#include "backends/files/GameDataLocation.h"
#include "backends/audio/Synthesis.h"
#include "backends/nav/RecastNavMesh.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/audio/ClipProvider.h"
#include "engine/services/GameData.h"
#include "engine/physics/NavMesh.h"

namespace {

const bool installed = [] {
  lk::SetClipProvider(&lk::audio::SynthesisedClips());
  lk::SetInstalledGameDataFolder(lk::FindGameDataFolder(lk::RunningExecutable(), lk::SourceTreeGameData()));
  // Lives as long as the process: scenes are built until exit.
  static lk::RecastNavMeshBaker baker(lk::ResolveCacheFolder());
  lk::SetNavMeshBaker(&baker);
  // Static triangle shapes beside the navigation meshes: a city's start-up reads them back.
  lk::SetTriangleShapeCacheFolder(lk::ResolveCacheFolder());
  return true;
}();

}  // namespace
