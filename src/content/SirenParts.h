// The police light bar: the siren component, its sound and its flare lights.
#pragma once

#include "engine/scene/Scene.h"

namespace content {

/// Builds the siren with its light bar under `mount` and returns the siren's object.
lk::SceneObject& AddSirenBar(lk::Scene& s, lk::SceneObject& mount);

}  // namespace content
