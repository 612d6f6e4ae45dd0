// The game's two scenes, built by code: "Garage" (the one the game opens) and "Simple".
#pragma once

#include "platform/Runtime.h"

namespace content {

inline constexpr const char* kFirstScene = "Garage";
inline constexpr int kGarageBikes = 10;

/// Registers "Garage" and "Simple" with the runtime.
void RegisterScenes(lk::Runtime& rt);

/// Builds the game scene into `scene` (both scenes share one layout).
void BuildGameScene(lk::Scene& scene);

}  // namespace content
