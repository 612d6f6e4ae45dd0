// The game's two scenes, built by code: "Garage" (the one the game opens) and "Simple".
#pragma once

#include "engine/scene/Runtime.h"

namespace content {

inline constexpr const char* kFirstScene = "Garage";
inline constexpr int kGarageBikes = 10;

/// The game scene on the plain test ground instead of the city (bike ride tests and scripts).
inline constexpr const char* kTestGroundScene = "TestGround";

/// What a run asks of every scene it builds; each runtime's scenes carry their own.
struct SceneOptions {
  /// The adverts' test panel on the main menu (--ads-debug).
  bool adsDebugPanel = false;
  /// The traffic samples its statistics every frame: only a report or a trace reads them.
  bool trafficStats = true;
};

/// Registers "Garage", "Simple" and the test ground's scene with the runtime.
void RegisterScenes(lk::Runtime& rt, SceneOptions options = {});

/// Builds the game scene into `scene` (both game scenes share one layout, in the city).
void BuildGameScene(lk::Scene& scene, const SceneOptions& options = {});

}  // namespace content
