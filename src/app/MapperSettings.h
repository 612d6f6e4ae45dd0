// The player's control settings as the input mapper takes them: the back-end knows keys and dead
// zones, not the game's actions, so the app translates between the two.
#pragma once

#include "backends/input/InputMapper.h"
#include "settings/GameSettings.h"

namespace lk {

/// The mapper settings that carry the player's settings: driving keys, dead zone, tilt sensitivity.
InputMapperSettings MapperSettingsFrom(const GameSettings& settings, InputMapperSettings base = {});

}  // namespace lk
