// Pieces the scene builders share: small object helpers and the parts of the game scene.
#pragma once

#include <string>

#include "engine/audio/Audio.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Scene.h"

class GameManager;

namespace lk {
class MeshBuilder;
}

namespace content {

/// The synthesised clip called `name`; a silent clip of `length` seconds for an unknown name. [s]
lk::AudioClipRef Clip(std::string name, float length);
/// An empty object at a local position.
lk::SceneObject& Empty(lk::Scene& s, const std::string& name, lk::SceneObject* parent, lk::Vector3 pos);

/// Draws `mb`'s mesh on `o` with a material of its own (named `name`); returns the renderer.
lk::MeshRenderer& Draw(lk::SceneObject& o, const lk::MeshBuilder& mb, const std::string& name,
                       lk::Shading shading = lk::Shading::Lit, lk::Color emission = lk::Color::Clear());

/// The template of garage bike `index` (0 = the gentle starter, 9 = the fastest).
lk::TemplateRef BikeTemplate(int index);
/// Which ground a game scene is built on: the city, or the plain test ground (a long straight with
/// a wall at its end and water beside it) that the bike's ride tests use.
enum class WorldKind { City, TestGround };
/// The 3D world: ground, start and respawn points, traffic, pickups, props, cameras, showroom,
/// and the services that live in the scene.
void BuildWorld(lk::Scene& s, GameManager& gm, WorldKind kind);
/// The garage showroom: ten display bikes, their camera spots and the showroom camera.
void BuildShowroom(lk::Scene& s, GameManager& gm);
/// Every screen of the session controller.
void BuildUi(lk::Scene& s, GameManager& gm, bool adsDebugPanel);
/// The bundled banner feed (data/ad/1.json) as a file address.
std::string DefaultPromoFeed(const lk::Runtime& rt);
/// The cross-promotion manager, reading the bundled feed.
void BuildCrossPromo(lk::Scene& s);
class UiBuilder;
/// The banner slots on the menus, the garage, the pause, fuel and quit panels.
void BuildPromoSlots(UiBuilder& ui, GameManager& gm);

}  // namespace content
