// What the application installs at start-up, installed once for the whole test binary, so that
// scenes built in tests carry the same synthesised sounds and tuning tables as the game's.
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
