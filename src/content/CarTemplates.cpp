// Traffic car templates, built from boxes: body, cabin and glass, four wheels that the traffic
// manager spins, head and tail lights, the hazard-light pair (dark and lit models), a horn, a body
// collider and a rigid body, with the wheel colliders the driver uses once a car leaves its lane.
#include <array>
#include <memory>
#include <string>

#include "content/City.h"
#include "content/Parts.h"
#include "engine/physics/Collider.h"
#include "engine/render/CullingGroup.h"
#include "engine/scene/Layers.h"
#include "engine/render/Light.h"
#include "engine/render/MeshBuilder.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/physics/WheelCollider.h"
#include "traffic/AICarHandler.h"
#include "traffic/VehicleRefData.h"

namespace content {

using lk::Color;
using lk::MeshBuilder;
using lk::SceneObject;
using lk::Vector3;

namespace {

struct CarShape {
  const char* name;
  Vector3 body;         ///< lower body box [m]
  Vector3 cabin;        ///< cabin box on top [m]
  float cabinOffset;    ///< cabin centre along z [m]
  float wheelRadius, wheelBase, track;
  float mass;           ///< [kg]
  std::array<Color, 4> paints;
};

const CarShape& Shape(CarKind k) {
  static const CarShape kShapes[] = {
      {"Saloon", {1.8f, 0.7f, 4.6f}, {1.6f, 0.6f, 2.3f}, -0.2f, 0.34f, 2.7f, 1.55f, 1400, {{{0.15f, 0.2f, 0.45f, 1}, {0.55f, 0.08f, 0.08f, 1}, {0.75f, 0.75f, 0.78f, 1}, {0.1f, 0.1f, 0.12f, 1}}}},
      {"Hatchback", {1.7f, 0.7f, 3.8f}, {1.55f, 0.65f, 2.0f}, -0.5f, 0.32f, 2.4f, 1.5f, 1100, {{{0.85f, 0.5f, 0.1f, 1}, {0.2f, 0.5f, 0.3f, 1}, {0.9f, 0.9f, 0.9f, 1}, {0.35f, 0.6f, 0.8f, 1}}}},
      {"Van", {1.95f, 1.1f, 4.9f}, {1.9f, 0.9f, 3.6f}, -0.55f, 0.36f, 3.0f, 1.7f, 2100, {{{0.92f, 0.92f, 0.9f, 1}, {0.3f, 0.33f, 0.38f, 1}, {0.7f, 0.12f, 0.1f, 1}, {0.2f, 0.3f, 0.55f, 1}}}},
      {"Taxi", {1.8f, 0.7f, 4.6f}, {1.6f, 0.6f, 2.3f}, -0.2f, 0.34f, 2.7f, 1.55f, 1450, {{{0.98f, 0.78f, 0.1f, 1}, {0.98f, 0.78f, 0.1f, 1}, {0.98f, 0.78f, 0.1f, 1}, {0.98f, 0.78f, 0.1f, 1}}}},
      {"Bus", {2.5f, 1.3f, 11.0f}, {2.45f, 1.5f, 10.6f}, 0.0f, 0.5f, 6.2f, 2.1f, 11000, {{{0.8f, 0.15f, 0.12f, 1}, {0.15f, 0.45f, 0.75f, 1}, {0.2f, 0.6f, 0.35f, 1}, {0.85f, 0.55f, 0.1f, 1}}}},
  };
  return kShapes[static_cast<int>(k)];
}

// Geometry of one car kind: built once with its template and shared by every car made from it
// (a spawn then costs objects and components, not vertex data).
struct CarMeshes {
  std::array<lk::MeshRef, 4> body;  ///< one per paint
  lk::MeshRef head, tail, hazardsOff, hazardsOn, wheel;
  Vector3 hazardAt[4];  ///< the hazard lamps' centres, where their flares sit
};

float FloorY(const CarShape& c) { return c.wheelRadius * 0.9f; }  // bottom of the body above the road
float LampY(const CarShape& c) { return FloorY(c) + c.body.y * 0.6f; }
float Front(const CarShape& c) { return c.body.z * 0.5f + 0.01f; }

std::shared_ptr<const CarMeshes> BuildCarMeshes(CarKind kind) {
  const CarShape& c = Shape(kind);
  auto m = std::make_shared<CarMeshes>();
  const float r = c.wheelRadius;
  const float floorY = FloorY(c);
  const Vector3 bodyAt{0, floorY + c.body.y * 0.5f, 0};
  const Vector3 cabinAt{0, floorY + c.body.y + c.cabin.y * 0.5f, c.cabinOffset};

  // Body: paint below, glass and pillars above; the body renderer is what burns.
  for (std::size_t i = 0; i < c.paints.size(); ++i) {
    const Color paint = c.paints[i];
    MeshBuilder mb;
    mb.Box(bodyAt, c.body, paint);
    const Color glass{0.12f, 0.16f, 0.2f, 1};
    mb.Box(cabinAt, c.cabin, glass);
    mb.Box(cabinAt + Vector3(0, c.cabin.y * 0.5f + 0.03f, 0), {c.cabin.x + 0.02f, 0.06f, c.cabin.z + 0.02f}, paint);
    if (kind == CarKind::Bus) {
      // A bus's windows are a band along a painted box.
      mb.Box(cabinAt - Vector3(0, c.cabin.y * 0.3f, 0), {c.cabin.x + 0.02f, c.cabin.y * 0.4f, c.cabin.z + 0.02f}, paint);
    }
    if (kind == CarKind::Taxi) mb.Box(cabinAt + Vector3(0, c.cabin.y * 0.5f + 0.15f, 0.2f), {0.6f, 0.2f, 0.25f}, {0.95f, 0.95f, 0.9f, 1});
    // Bumpers.
    const Color bumper{0.12f, 0.12f, 0.13f, 1};
    mb.Box({0, floorY + 0.15f, c.body.z * 0.5f + 0.05f}, {c.body.x, 0.22f, 0.12f}, bumper);
    mb.Box({0, floorY + 0.15f, -c.body.z * 0.5f - 0.05f}, {c.body.x, 0.22f, 0.12f}, bumper);
    m->body[i] = mb.Build(std::string(c.name) + " Body");
  }

  // Head and tail lights: glowing models at the corners.
  const float lampY = LampY(c), front = Front(c), side = c.body.x * 0.5f - 0.28f;
  MeshBuilder head, tail;
  for (float x : {-side, side}) {
    head.Box({x, lampY, front}, {0.38f, 0.16f, 0.04f}, {1.0f, 0.97f, 0.85f, 1});
    tail.Box({x, lampY, -front}, {0.34f, 0.16f, 0.04f}, {0.85f, 0.05f, 0.04f, 1});
  }
  m->head = head.Build("Head Lights");
  m->tail = tail.Build("Tail Lights");

  // Hazard lights: amber lamps at the four corners, dark and lit.
  const float hazardY = lampY - 0.14f, hx = c.body.x * 0.5f - 0.08f;
  auto hazards = [&](const std::string& name, Color color) {
    MeshBuilder hb;
    for (float x : {-hx, hx})
      for (float z : {-front, front}) hb.Box({x, hazardY, z}, {0.14f, 0.1f, 0.05f}, color);
    return hb.Build(name);
  };
  m->hazardsOff = hazards("Hazard Lights Off", {0.55f, 0.35f, 0.08f, 1});
  m->hazardsOn = hazards("Hazard Lights On", {1.0f, 0.65f, 0.1f, 1});
  int k = 0;
  for (float x : {-hx, hx})
    for (float z : {-front, front}) m->hazardAt[k++] = {x, hazardY, z};

  MeshBuilder wm;
  wm.Cylinder({}, r, 0.26f, 12, {0.08f, 0.08f, 0.09f, 1});
  wm.Box({0, 0, 0}, {0.27f, r * 0.9f, r * 0.25f}, {0.6f, 0.6f, 0.62f, 1});  // a hub bar shows the spin
  m->wheel = wm.Build("Wheel");
  // Culling asks for the bounds; measured once here rather than for each new car.
  Vector3 lo, hi;
  for (const lk::MeshRef& mesh : {m->head, m->tail, m->hazardsOff, m->hazardsOn, m->wheel}) mesh->CachedBounds(lo, hi);
  for (const lk::MeshRef& mesh : m->body) mesh->CachedBounds(lo, hi);
  return m;
}

/// Draws a shared mesh on `o` with a material of its own (a burnt car swaps its own only).
lk::MeshRenderer& DrawShared(SceneObject& o, const lk::MeshRef& mesh, const std::string& name,
                             lk::Shading shading = lk::Shading::Lit, Color emission = Color::Clear()) {
  auto& r = o.AddComponent<lk::MeshRenderer>();
  r.mesh = mesh;
  r.material = std::make_shared<lk::Material>();
  r.material->name = name;
  r.material->shading = shading;
  r.material->emission = emission;
  return r;
}

lk::SceneObject& BuildCar(lk::Scene& s, CarKind kind, const CarMeshes& meshes) {
  const CarShape& c = Shape(kind);
  SceneObject& car = s.CreateObject(std::string("AI Car ") + c.name);
  car.SetTag("AICar");
  car.SetLayer(lk::layer::kTraffic);
  auto child = [&](const std::string& name, SceneObject& parent, Vector3 at) -> SceneObject& {
    SceneObject& o = Empty(s, name, &parent, at);
    o.SetLayer(lk::layer::kTraffic);
    return o;
  };
  const int paint = s.GetRuntime().GetRandom().Range(0, 4);
  const float r = c.wheelRadius;
  const float floorY = FloorY(c);

  SceneObject& body = child("Body", car, {});
  auto& bodyRenderer = DrawShared(body, meshes.body[static_cast<std::size_t>(paint)], std::string(c.name) + " Body");
  DrawShared(child("Head Lights", car, {}), meshes.head, "Head Lights", lk::Shading::Lit, {0.6f, 0.58f, 0.5f, 1});
  DrawShared(child("Tail Lights", car, {}), meshes.tail, "Tail Lights", lk::Shading::Lit, {0.45f, 0.02f, 0.02f, 1});

  // The driver shows one of the hazard pair by moving the other far away (the lit one starts there).
  SceneObject& hazardsOff = child("Hazard Lights Off", car, {});
  DrawShared(hazardsOff, meshes.hazardsOff, "Hazard Lights Off", lk::Shading::Lit, lk::Color::Clear());
  SceneObject& hazardsOn = child("Hazard Lights On", car, {});
  DrawShared(hazardsOn, meshes.hazardsOn, "Hazard Lights On", lk::Shading::Lit, {0.9f, 0.55f, 0.05f, 1});
  for (const Vector3& at : meshes.hazardAt) {
    SceneObject& f = child("Hazard Flare", hazardsOn, at);
    auto& flare = f.AddComponent<lk::FlareLight>();
    flare.color = {1.0f, 0.6f, 0.1f, 1};
    flare.size = 0.5f;
  }
  hazardsOn.transform.SetLocalPosition({0, -10000.0f, 0});

  // Wheels: visible models the manager spins, each with a wheel collider on an object of its own
  // so the spin never turns the suspension's frame.
  auto& ref = car.AddComponent<VehicleRefData>();
  auto& driver = car.AddComponent<AICarHandler>();
  const float wz = c.wheelBase * 0.5f, wx = c.track * 0.5f;
  const Vector3 wheelAt[4] = {{-wx, r, wz}, {wx, r, wz}, {-wx, r, -wz}, {wx, r, -wz}};
  const char* wheelNames[4] = {"Wheel FL", "Wheel FR", "Wheel RL", "Wheel RR"};
  for (int i = 0; i < 4; ++i) {
    SceneObject& w = child(wheelNames[i], car, wheelAt[i]);
    DrawShared(w, meshes.wheel, "Wheel");
    ref.Wheels.emplace_back(w);
    driver.Config.WheelTransforms.emplace_back(w);
    SceneObject& wc = child(std::string(wheelNames[i]) + " Collider", car, wheelAt[i] + Vector3(0, 0.15f, 0));
    auto& col = wc.AddComponent<lk::WheelCollider>();
    col.radius = r;
    col.suspensionDistance = 0.2f;
    col.mass = 25.0f;
    col.groundMask = lk::LayerMask::Of(lk::layer::kRoad);
    (i < 2 ? driver.Config.FrontWheels : driver.Config.RearWheels).emplace_back(col);
  }
  ref.HazardLightsOff = hazardsOff;
  ref.HazardLightsOn = hazardsOn;
  driver.VehicleBodyRenderer = bodyRenderer;
  driver.Config.CenterOfMass = {0, -0.2f, 0};
  driver.Config.ForwardStiffness = 1.0f;
  driver.Config.SidewaysStiffness = 1.0f;
  // A hit car drives back at town speed [mph]: city corners come every block, and faster it
  // runs wide into the kerbs.
  driver.Config.MaxSpeed = 25.0f;

  // The horn, on the root where the manager looks for it.
  auto& horn = car.AddComponent<lk::AudioSource>();
  horn.clip = Clip("horn", 0.6f);
  horn.SetVolume(0.8f);
  // The roar of a burning car, on a child so the horn stays the root's only source.
  auto& fire = Empty(s, "Fire Sound", &car, {0, 1.0f, 0}).AddComponent<lk::AudioSource>();
  fire.clip = Clip("fire", 2.0f);
  fire.loop = true;
  fire.playOnCreate = false;
  driver.BurningAudioSource = fire;

  // One box round the body and cabin; kinematic until a hit lets it go.
  auto& box = car.AddComponent<lk::BoxCollider>();
  const float top = floorY + c.body.y + c.cabin.y;
  box.center = {0, (floorY * 0.5f + top) * 0.5f, 0};
  box.size = {c.body.x, top - floorY * 0.5f, c.body.z + 0.2f};
  auto& rb = car.AddComponent<lk::RigidBody>();
  rb.SetMass(c.mass);
  rb.SetKinematic(true);
  rb.SetUseGravity(false);
  // The camera tests the car's nine renderers as one while the car is out of view.
  car.AddComponent<lk::CullingGroup>().center = box.center;
  ref.FillReferences();
  return car;
}

}  // namespace

lk::TemplateRef CarTemplate(CarKind kind) {
  auto t = std::make_shared<lk::Template>();
  t->name = std::string("AI Car ") + Shape(kind).name;
  t->build = [kind, meshes = BuildCarMeshes(kind)](lk::Scene& s) -> SceneObject& { return BuildCar(s, kind, *meshes); };
  return t;
}

std::vector<lk::TemplateRef> CarTemplates() {
  std::vector<lk::TemplateRef> out;
  for (CarKind k : kCarKinds) out.push_back(CarTemplate(k));
  return out;
}

}  // namespace content
