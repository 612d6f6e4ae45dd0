// The city's police work: pursuits and the map, on the ride HUD.
#pragma once

#include "engine/scene/Scene.h"

class GameManager;

namespace content {

/// Builds the pursuit manager with its HUD (after the HUD and the ride camera exist).
void BuildPatrol(lk::Scene& s, GameManager& gm);

}  // namespace content
