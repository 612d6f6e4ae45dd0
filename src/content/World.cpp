#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "bike/BikeCamera.h"
#include "bike/LimitRenderDistance.h"
#include "bike/Skidmarks.h"
#include "content/AdsUi.h"
#include "content/City.h"
#include "content/Parts.h"
#include "content/Scenes.h"
#include "crosspromo/IAS_Manager.h"
#include "engine/scene/Animator.h"
#include "engine/render/Camera.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Layers.h"
#include "engine/render/MeshBuilder.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/SceneObject.h"
#include "session/GameManager.h"
#include "session/GizmoObject.h"
#include "session/Rotater.h"
#include "session/UnfreezeManager.h"
#include "session/UnfreezeOnCollision.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficRecycler.h"
#include "traffic/SirenYield.h"
#include "siren/policeSirens.h"
#include "traffic/TrafficNetwork.h"

namespace content {

using lk::Color;
using lk::MeshBuilder;
using lk::Quaternion;
using lk::SceneObject;
using lk::Vector3;

namespace {

// Palette of the test ground: dark asphalt with white markings, green verges, pale sand, a red
// and white wall at the far end and clear blue water, so every surface reads apart from the air.
constexpr Color kAsphalt{0.23f, 0.24f, 0.26f, 1};
constexpr Color kMarking{0.9f, 0.9f, 0.86f, 1};
constexpr Color kGrass{0.27f, 0.5f, 0.2f, 1};
constexpr Color kSand{0.86f, 0.77f, 0.55f, 1};
constexpr Color kWallRed{0.72f, 0.12f, 0.1f, 1};
constexpr Color kWallWhite{0.93f, 0.93f, 0.9f, 1};
constexpr Color kRamp{0.55f, 0.56f, 0.6f, 1};
constexpr Color kWater{0.15f, 0.45f, 0.8f, 0.65f};
constexpr Color kCone{0.95f, 0.45f, 0.08f, 1};
constexpr Color kCrate{0.6f, 0.43f, 0.25f, 1};
constexpr Color kPickup{0.2f, 0.75f, 1.0f, 1};

// The ride line runs along +z down the middle of the street to the wall.
constexpr float kStreetHalfWidth = 12.0f;
constexpr float kStreetStart = -30.0f;
constexpr float kWallZ = 700.0f;      // near face of the wall
constexpr float kWaterStart = 600.0f; // the right-hand verge gives way to water from here to the wall

// A flat piece of ground at height `top`, spanning x0..x1 and z0..z1, tagged as its surface. Its
// collider is the drawn triangle mesh in cells of at most 10 m: casts against triangles are
// exact, where the engine's casts against one long box drift by centimetres.
SceneObject& Slab(lk::Scene& s, SceneObject& parent, const std::string& name, const std::string& surface, float x0, float x1,
                  float z0, float z1, float top, Color color) {
  SceneObject& o = Empty(s, name, &parent, {0, top, 0});
  o.SetTag(surface);
  o.SetLayer(lk::layer::kRoad);
  MeshBuilder mb;
  const int nx = std::max(1, static_cast<int>(std::ceil((x1 - x0) / 10.0f)));
  const int nz = std::max(1, static_cast<int>(std::ceil((z1 - z0) / 10.0f)));
  const float dx = (x1 - x0) / static_cast<float>(nx), dz = (z1 - z0) / static_cast<float>(nz);
  for (int i = 0; i < nx; ++i)
    for (int k = 0; k < nz; ++k)
      mb.Quad({x0 + dx * (static_cast<float>(i) + 0.5f), 0, z0 + dz * (static_cast<float>(k) + 0.5f)}, dx, dz, color);
  Draw(o, mb, name);
  o.AddComponent<lk::MeshCollider>().mesh = o.GetComponent<lk::MeshRenderer>()->mesh;
  return o;
}

void BuildGround(lk::Scene& s) {
  SceneObject& ground = Empty(s, "Ground", nullptr, {});
  ground.SetLayer(lk::layer::kRoad);
  const float w = kStreetHalfWidth, end = kWallZ + 20.0f;
  // The street, with a sand strip and a grass strip across it that the ride line crosses.
  Slab(s, ground, "Street A", "street", -w, w, kStreetStart, 85, 0, kAsphalt);
  Slab(s, ground, "Sand Strip", "sand", -w, w, 85, 105, 0, kSand);
  Slab(s, ground, "Street B", "street", -w, w, 105, 150, 0, kAsphalt);
  Slab(s, ground, "Grass Strip", "grass", -w, w, 150, 170, 0, kGrass);
  Slab(s, ground, "Street C", "street", -w, w, 170, end, 0, kAsphalt);
  // Verges: sand on the left all the way, grass on the right until the water.
  Slab(s, ground, "Sand Verge", "sand", -w - 40, -w, kStreetStart, end, 0, kSand);
  Slab(s, ground, "Grass Verge", "grass", w, w + 40, kStreetStart, kWaterStart, 0, kGrass);
  // Lane markings: dashes on the centre line are only paint.
  MeshBuilder paint;
  for (float z = kStreetStart + 5; z < end; z += 12)
    if (z < 85 || (z > 105 && z < 150) || z > 170) paint.Quad({-3.0f, 0.01f, z}, 0.2f, 5.0f, kMarking).Quad({3.0f, 0.01f, z}, 0.2f, 5.0f, kMarking);
  paint.Quad({-w + 0.3f, 0.01f, (kStreetStart + end) * 0.5f}, 0.25f, end - kStreetStart, kMarking);
  paint.Quad({w - 0.3f, 0.01f, (kStreetStart + end) * 0.5f}, 0.25f, end - kStreetStart, kMarking);
  Draw(Empty(s, "Markings", &ground, {}), paint, "Markings", lk::Shading::Unlit);

  // A ramp beside the ride line.
  SceneObject& ramp = Empty(s, "Ramp", &ground, {7.0f, 0.5f, 200.0f});
  ramp.SetTag("street");
  ramp.SetLayer(lk::layer::kRoad);
  MeshBuilder rb;
  rb.Wedge({}, {4.0f, 1.0f, 8.0f}, kRamp);
  Draw(ramp, rb, "Ramp");
  ramp.AddComponent<lk::MeshCollider>().mesh = ramp.GetComponent<lk::MeshRenderer>()->mesh;

  // The wall across the end of the street.
  SceneObject& wall = Empty(s, "Wall", nullptr, {0.0f, 1.5f, kWallZ + 1.0f});
  wall.AddComponent<lk::BoxCollider>().size = {2.0f * w + 2.0f, 3.0f, 2.0f};
  MeshBuilder wb;
  for (int i = 0; i < 13; ++i)
    wb.Box({-w - 1.0f + 2.0f * static_cast<float>(i) + 1.0f, 0, 0}, {2.0f, 3.0f, 2.0f}, i % 2 ? kWallWhite : kWallRed);
  Draw(wall, wb, "Wall");
}

void BuildWater(lk::Scene& s, GameManager& gm) {
  const float w = kStreetHalfWidth;
  SceneObject& basin = Empty(s, "Water Basin", nullptr, {});
  // The basin floor lies well below the street, so a bike that leaves the street drops in.
  Slab(s, basin, "Basin Floor", "sand", w, w + 40, kWaterStart, kWallZ + 20, -2.0f, kSand);
  SceneObject& water = Empty(s, "Water", &basin, {w + 20.5f, -0.9f, (kWaterStart + kWallZ + 20) * 0.5f});
  water.SetTag("Water");
  water.SetLayer(lk::layer::kWater);
  auto& zone = water.AddComponent<lk::BoxCollider>();
  zone.isTrigger = true;
  zone.size = {39.0f, 2.2f, kWallZ + 20 - kWaterStart};
  MeshBuilder mb;
  mb.Quad({0, 0.7f, 0}, 39.0f, kWallZ + 20 - kWaterStart, kWater);
  Draw(water, mb, "Water", lk::Shading::Transparent);

  // A safety net under the whole world: a bike that leaves the ground anywhere falls into it and
  // comes back at the nearest respawn point instead of falling for ever.
  SceneObject& net = Empty(s, "Below The World", nullptr, {0, -40.0f, 0});
  net.SetTag("Water");
  net.SetLayer(lk::layer::kWater);
  auto& netZone = net.AddComponent<lk::BoxCollider>();
  netZone.isTrigger = true;
  netZone.size = {20000.0f, 20.0f, 20000.0f};

  SceneObject& respawns = Empty(s, "Respawn Points", nullptr, {});
  const Vector3 respawnAt[] = {{0, 0.6f, 0}, {0, 0.6f, 300}, {0, 0.6f, kWaterStart - 20}};
  for (int i = 0; i < 3; ++i) {
    SceneObject& p = Empty(s, "Respawn " + std::to_string(i), &respawns, respawnAt[i]);
    p.AddComponent<GizmoObject>().GColor = Color::Blue();
    gm.Respawn_Objects.emplace_back(p);
  }
}

void BuildPickups(lk::Scene& s) {
  // A trigger box with its visible body (child 0) and the collected marker (child 1).
  SceneObject& pickups = s.CreateObject("Pickups");
  for (int i = 0; i < 8; ++i) {
    SceneObject& p = Empty(s, "Pickup " + std::to_string(i), &pickups, {0, 1.0f, 30.0f + 15.0f * static_cast<float>(i)});
    p.SetTag("Finish");
    auto& box = p.AddComponent<lk::BoxCollider>();
    box.isTrigger = true;
    box.size = {2, 2, 2};
    SceneObject& body = Empty(s, "Body", &p, {});
    body.transform.SetLocalRotation(Quaternion::Euler(0, 0, 90));  // spins about the world's up
    MeshBuilder mb;
    mb.Box({}, {0.6f, 0.6f, 0.6f}, kPickup, Quaternion::Euler(45, 0, 0));
    Draw(body, mb, "Pickup", lk::Shading::Lit, {0.05f, 0.25f, 0.4f, 1});
    body.AddComponent<Rotater>().Value = 3.0f;
    SceneObject& done = Empty(s, "Collected", &p, {0, -0.95f, 0});
    MeshBuilder ring;
    ring.Quad({}, 1.6f, 1.6f, {0.2f, 0.75f, 1.0f, 0.35f});
    Draw(done, ring, "Collected", lk::Shading::Transparent);
    done.SetActive(false);
  }
}

void BuildProps(lk::Scene& s) {
  // Dormant props beside the street: invisible until the ride starts, frozen until the bike hits them.
  SceneObject& props = s.CreateObject("Physical Props");
  auto& manager = props.AddComponent<UnfreezeManager>();
  for (int i = 0; i < 12; ++i) {
    const bool cone = i % 3 != 2;
    const Vector3 at{-10.0f + 1.2f * static_cast<float>(i % 6), cone ? 0.4f : 0.35f, 60.0f + 3.0f * static_cast<float>(i / 6)};
    SceneObject& p = Empty(s, "Prop " + std::to_string(i), &props, at);
    p.SetLayer(lk::layer::kProps);
    MeshBuilder mb;
    if (cone) {
      mb.Box({0, -0.37f, 0}, {0.45f, 0.06f, 0.45f}, kCone).Box({0, 0, 0}, {0.22f, 0.7f, 0.22f}, kCone);
      mb.Box({0, 0.08f, 0}, {0.24f, 0.1f, 0.24f}, kWallWhite);
      p.AddComponent<lk::BoxCollider>().size = {0.4f, 0.8f, 0.4f};
    } else {
      mb.Box({}, {0.7f, 0.7f, 0.7f}, kCrate);
      p.AddComponent<lk::BoxCollider>().size = {0.7f, 0.7f, 0.7f};
    }
    Draw(p, mb, cone ? "Cone" : "Crate");
    p.AddComponent<lk::RigidBody>().SetMass(cone ? 3.0f : 20.0f);
    manager.UnfreezeRigidbodies.emplace_back(&p.AddComponent<UnfreezeOnCollision>());
  }
}

// Traffic of the test ground: a loop of two-way streets on the sand verge, beside the ride line.
void BuildTestGroundTraffic(lk::Scene& s) {
  SceneObject& trafficObj = s.CreateObject("Traffic");
  auto& traffic = trafficObj.AddComponent<TrafficLaneManager>();
  traffic.CarTemplates = CarTemplates();
  city::CityLayout loop;
  for (Vector3 p : {Vector3{-45, 0, -20}, Vector3{-45, 0, 700}, Vector3{-25, 0, 700}, Vector3{-25, 0, -20}}) loop.nodes.push_back({p, 6.0f});
  for (int i = 0; i < 4; ++i) loop.streets.push_back({i, (i + 1) % 4, 1, 1, 3.5f, {}, false, "Verge Loop " + std::to_string(i)});
  if (traffic::NetworkResult net = traffic::BuildTrafficMap(loop); net.ok)
    traffic.TrafficData.push_back(std::move(net.map));
  else
    s.GetRuntime().GetLog().Error(net.error);
}

}  // namespace

void BuildWorld(lk::Scene& s, GameManager& gm, WorldKind kind) {
  if (kind == WorldKind::TestGround) {
    BuildGround(s);
    BuildWater(s, gm);
    gm.position_to_create_player = Empty(s, "Start Point", nullptr, {0, 0.21f, 0});  // where the bike rests on its springs
    BuildTestGroundTraffic(s);
    BuildPickups(s);
    BuildProps(s);
  } else {
    std::vector<std::string> problems;
    CityPlan plan = LoadedCityPlan(problems);
    for (const std::string& p : problems) s.GetRuntime().GetLog().Error(p);
    // The network comes first: what the plan puts on the streets is checked against its lanes.
    traffic::NetworkResult net = traffic::BuildTrafficMap(plan.layout);
    if (net.ok) {
      std::vector<std::string> offLanes;
      KeepPlacesOffLanes(plan, net.map, offLanes);
      for (const std::string& line : offLanes) s.GetRuntime().GetLog().Warning(line);
    }
    BuildCity(s, gm, plan);
    BuildTraffic(s, plan, std::move(net));
    if (auto* yield = s.GetRuntime().FindObjectOfType<SirenYield>(true))
      yield->SirenOn = [g = lk::Ref<GameManager>(&gm)] {
        const GameManager* m = g.Get();
        const policeSirens* siren = m ? m->PS.Get() : nullptr;
        return siren && siren->moop_enabled;
      };
  }
  for (int i = 0; i < kGarageBikes; ++i) gm.Player_Bikes.push_back(BikeTemplate(i));

  // Tyre marks of every vehicle share one mesh.
  SceneObject& marks = s.CreateObject("Skidmarks");
  auto& markRenderer = marks.AddComponent<lk::MeshRenderer>();
  markRenderer.material = std::make_shared<lk::Material>();
  markRenderer.material->name = "Skidmarks";
  markRenderer.material->shading = lk::Shading::Transparent;
  markRenderer.castShadows = false;
  marks.AddComponent<Skidmarks>();

  // Ride camera.
  SceneObject& cam = Empty(s, "Main Camera", nullptr, {0, 3, -7});
  // The fog is full at the far plane, so what the layer distances cut off has faded out first.
  cam.AddComponent<lk::Camera>().farClipPlane = 420.0f;
  // Houses, walls, ramps and the ground keep the chase camera out; cars, props and the bike do not.
  cam.AddComponent<BikeCamera>().lineOfSightMask = lk::LayerMask::Of(lk::layer::kDefault) | lk::LayerMask::Of(lk::layer::kRoad);
  auto& limits = cam.AddComponent<LimitRenderDistance>();
  // Paint goes first, then props, cars and the far blocks; fog hides where each one stops.
  limits.RenderLimitData = {{"TransparentFX", 160.0f}, {"Props", 150.0f}, {"Traffic", 350.0f}, {"Default", 400.0f}};
  gm.mainCamera = cam;
  if (auto* recycler = s.GetRuntime().FindObjectOfType<TrafficRecycler>(true)) recycler->ViewCamera = cam;

  BuildShowroom(s, gm);

  // Services that outlive the scene or serve the menus.
  AddAdServices(s);
  BuildCrossPromo(s);
}

}  // namespace content
