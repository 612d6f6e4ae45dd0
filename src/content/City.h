// The city scene's builders: the city from its plan, the traffic network hook-up and the car
// templates of the traffic.
#pragma once

#include <string>
#include <vector>

#include "content/CityPlan.h"
#include "engine/scene/Scene.h"
#include "traffic/TrafficNetwork.h"

class GameManager;

namespace content {

/// Builds streets, junctions, blocks, harbour, ramps, pickups, props, respawn and start points.
void BuildCity(lk::Scene& s, GameManager& gm, const CityPlan& plan);
/// Reach of what the lane check keeps clear of the corridors the cars sweep along their lanes and
/// connectors: a cone's and a crate's collider (half their diagonal), a pickup's trigger, the bike
/// standing at the start point. [m]
inline constexpr float kConeRadius = 0.3f;
inline constexpr float kCrateRadius = 0.5f;
inline constexpr float kPickupRadius = 1.0f;
inline constexpr float kStartRadius = 1.0f;
/// Moves every prop, pickup and the start point of `plan` that reaches into the corridor of a lane
/// or connector of `map` sideways out of it, or leaves a prop or pickup out when it cannot be put
/// clear within a few metres; one line per offender, naming it and the lane, goes to `lines`.
void KeepPlacesOffLanes(CityPlan& plan, const MapTrafficData& map, std::vector<std::string>& lines);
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
void BuildTraffic(lk::Scene& s, const CityPlan& plan, traffic::NetworkResult net);

}  // namespace content
