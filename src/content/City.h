// The city scene's builders: the city from its plan, the traffic network hook-up and the car
// templates of the traffic.
#pragma once

#include <string>
#include <vector>

#include "content/CityPlan.h"
#include "engine/scene/Scene.h"

class GameManager;

namespace content {

/// Builds streets, junctions, blocks, harbour, ramps, pickups, props, respawn and start points.
void BuildCity(lk::Scene& s, GameManager& gm, const CityPlan& plan);
/// Streets meeting at each node of `layout`.
std::vector<int> JunctionArms(const city::CityLayout& layout);

/// Kinds of traffic car, one template each.
enum class CarKind { Saloon, Hatchback, Van, Taxi, Bus };
inline constexpr CarKind kCarKinds[] = {CarKind::Saloon, CarKind::Hatchback, CarKind::Van, CarKind::Taxi, CarKind::Bus};
/// The template of a traffic car of `kind`: body, four spinning wheels with their wheel
/// colliders, head and tail lights, the hazard-light pair, a horn and a kinematic body.
lk::TemplateRef CarTemplate(CarKind kind);
/// One template per kind, for the traffic manager.
std::vector<lk::TemplateRef> CarTemplates();

}  // namespace content

namespace content {

/// The traffic manager of the city: car templates, the hit effects and sounds, and the road
/// network taken from the plan's street layout.
void BuildTraffic(lk::Scene& s, const CityPlan& plan);

}  // namespace content
