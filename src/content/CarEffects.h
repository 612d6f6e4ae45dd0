// Damage effects of traffic cars: smoke, fire and the explosion with its flash.
#pragma once

#include "engine/audio/Audio.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Scene.h"

namespace content {

/// Grey smoke rising from a damaged engine; the driver sets its rate and colour.
lk::TemplateRef CarSmokeTemplate();
/// Flames of a burning car; the driver sets its rate.
lk::TemplateRef CarFireTemplate();
/// A fireball with debris sparks and a bright flash that lights the street for a moment.
lk::TemplateRef CarExplosionTemplate();
/// The charred look a destroyed car's body takes.
lk::MaterialRef BurntCarMaterial();

}  // namespace content
