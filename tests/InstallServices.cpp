// What the application installs at start-up, installed once for the whole test binary, so that
// scenes built in tests carry the same synthesised sounds as the game's.
#include "engine/audio/Synthesis.h"
#include "platform/ClipProvider.h"

namespace {

const bool installed = [] {
  lk::SetClipProvider(&lk::audio::SynthesisedClips());
  return true;
}();

}  // namespace
