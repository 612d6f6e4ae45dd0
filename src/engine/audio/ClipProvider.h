// The game's built-in sounds by name ("engine", "siren", "click", ...). Scene builders ask for
// them here; how they are made (synthesised by the engine's audio module) stays out of game code.
// The application installs one provider at start-up, before it builds any scene.
#pragma once

#include <string_view>

#include "engine/audio/Audio.h"

namespace lk {

class ClipProvider {
 public:
  virtual ~ClipProvider() = default;
  /// The clip called `name`, or nullptr for a name it cannot make. Thread-safe.
  virtual AudioClipRef Clip(std::string_view name) = 0;
};

/// Installs `provider` for the whole process (nullptr removes it); it must outlive its use.
void SetClipProvider(ClipProvider* provider);
/// The installed provider, or nullptr when none is (clips are then silent).
ClipProvider* InstalledClipProvider();

}  // namespace lk
