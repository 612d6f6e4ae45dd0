// The process-wide services every program of the game installs before main() runs: the game's
// synthesised sounds for scene builders, and the game data folder found beside the program (see
// engine/GameDataLocation.h). The game, the tests and the benchmarks each compile this file into
// their own executable (an interface source of lk_app), so scenes built in any of them carry the
// same sounds and tuning tables.
#include "engine/GameDataLocation.h"
#include "engine/audio/Synthesis.h"
#include "platform/ClipProvider.h"
#include "platform/GameData.h"

namespace {

const bool installed = [] {
  lk::SetClipProvider(&lk::audio::SynthesisedClips());
  lk::SetGameDataFolder(lk::FindGameDataFolder(lk::RunningExecutable(), lk::SourceTreeGameData()));
  return true;
}();

}  // namespace
