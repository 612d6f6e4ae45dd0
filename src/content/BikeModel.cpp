#include "content/BikeModel.h"

#include <memory>

#include "content/Parts.h"
#include "platform/MeshBuilder.h"
#include "platform/SceneObject.h"

namespace content {

namespace {

using lk::Color;
using lk::Vector3;

constexpr Color kTyre{0.08f, 0.08f, 0.09f, 1};
constexpr Color kRim{0.6f, 0.62f, 0.66f, 1};
constexpr Color kMetal{0.3f, 0.31f, 0.34f, 1};
constexpr Color kSeat{0.12f, 0.12f, 0.13f, 1};

void Draw(lk::SceneObject& o, const lk::MeshBuilder& mb, const std::string& name, lk::Color emission = lk::Color::Clear()) {
  auto& r = o.AddComponent<lk::MeshRenderer>();
  r.mesh = mb.Build(name);
  r.material = std::make_shared<lk::Material>();
  r.material->name = name;
  r.material->emission = emission;
}

lk::SceneObject& Wheel(lk::Scene& s, lk::SceneObject& root, const char* name, float z, float radius) {
  lk::SceneObject& w = Empty(s, name, &root, {0, radius, z});
  lk::MeshBuilder mb;
  mb.Cylinder({}, radius, 0.16f, 14, kTyre).Cylinder({}, radius * 0.62f, 0.18f, 10, kRim);
  Draw(w, mb, name);
  return w;
}

}  // namespace

BikeLook LookOf(int index) {
  // From a plain white patrol bike to a dark high-speed interceptor.
  static const BikeLook looks[] = {
      {{0.95f, 0.95f, 0.97f, 1}, {0.1f, 0.25f, 0.7f, 1}, 1.40f, 0.32f},
      {{0.92f, 0.92f, 0.9f, 1}, {0.05f, 0.45f, 0.25f, 1}, 1.42f, 0.32f},
      {{0.1f, 0.2f, 0.45f, 1}, {0.95f, 0.95f, 0.97f, 1}, 1.44f, 0.33f},
      {{0.95f, 0.8f, 0.1f, 1}, {0.1f, 0.1f, 0.12f, 1}, 1.45f, 0.33f},
      {{0.75f, 0.08f, 0.1f, 1}, {0.95f, 0.95f, 0.97f, 1}, 1.46f, 0.33f},
      {{0.2f, 0.22f, 0.25f, 1}, {0.2f, 0.55f, 0.95f, 1}, 1.48f, 0.34f},
      {{0.95f, 0.95f, 0.97f, 1}, {0.85f, 0.1f, 0.1f, 1}, 1.48f, 0.34f},
      {{0.05f, 0.05f, 0.06f, 1}, {0.95f, 0.75f, 0.1f, 1}, 1.50f, 0.34f},
      {{0.1f, 0.35f, 0.75f, 1}, {0.05f, 0.05f, 0.06f, 1}, 1.52f, 0.35f},
      {{0.08f, 0.08f, 0.1f, 1}, {0.1f, 0.85f, 0.95f, 1}, 1.55f, 0.35f},
  };
  return looks[(index % 10 + 10) % 10];
}

BikeModelParts BuildBikeModel(lk::Scene& s, lk::SceneObject& root, const BikeLook& look) {
  BikeModelParts parts;
  const float r = look.wheelRadius, half = look.wheelBase * 0.5f;
  parts.rearWheel = &Wheel(s, root, "Rear Wheel", -half, r);
  parts.frontWheel = &Wheel(s, root, "Front Wheel", half, r);

  lk::SceneObject& body = Empty(s, "Body", &root, {0, 0, 0});
  lk::MeshBuilder mb;
  const float axle = r;
  // Frame, engine block, tank, seat, tail and fairing in side profile.
  mb.Box({0, axle + 0.12f, -0.05f}, {0.3f, 0.32f, 0.55f}, kMetal);                       // engine
  mb.Box({0, axle + 0.45f, 0.2f}, {0.34f, 0.22f, 0.5f}, look.accent);                    // tank
  mb.Box({0, axle + 0.5f, -0.3f}, {0.3f, 0.1f, 0.55f}, kSeat);                           // seat
  mb.Box({0, axle + 0.48f, -half + 0.05f}, {0.26f, 0.14f, 0.45f}, look.body,
         lk::Quaternion::Euler(-12, 0, 0));                                                // tail
  mb.ExtrudeX({0, 0, 0},
              {{axle + 0.25f, half - 0.35f}, {axle + 0.95f, half - 0.15f}, {axle + 0.75f, half + 0.05f},
               {axle + 0.2f, half - 0.05f}},
              0.44f, look.body);                                                           // fairing
  mb.Box({0.2f, axle + 0.3f, -0.55f}, {0.28f, 0.3f, 0.45f}, look.body);                  // pannier right
  mb.Box({-0.2f, axle + 0.3f, -0.55f}, {0.28f, 0.3f, 0.45f}, look.body);                 // pannier left
  mb.Box({0.35f, axle + 0.3f, -0.55f}, {0.02f, 0.08f, 0.46f}, look.accent);              // stripes
  mb.Box({-0.35f, axle + 0.3f, -0.55f}, {0.02f, 0.08f, 0.46f}, look.accent);
  mb.Box({0, axle, -half * 0.5f}, {0.08f, 0.06f, half}, kMetal);                         // swing arm
  Draw(body, mb, "Bike Body");
  parts.body = &body;

  lk::SceneObject& bar = Empty(s, "Handlebar", &root, {0, axle + 0.85f, half - 0.3f});
  lk::MeshBuilder hb;
  hb.Box({0, 0, 0}, {0.7f, 0.04f, 0.04f}, kMetal);
  hb.Box({0, -0.4f, 0.15f}, {0.06f, 0.85f, 0.06f}, kRim, lk::Quaternion::Euler(-20, 0, 0));  // fork
  hb.Box({0, 0.12f, 0.18f}, {0.3f, 0.2f, 0.03f}, {0.6f, 0.75f, 0.85f, 0.6f}, lk::Quaternion::Euler(-25, 0, 0));  // screen
  Draw(bar, hb, "Handlebar");
  parts.handlebar = &bar;

  lk::SceneObject& brake = Empty(s, "Brake Light", &root, {0, axle + 0.5f, -half - 0.16f});
  lk::MeshBuilder lb;
  lb.Box({}, {0.16f, 0.06f, 0.03f}, {0.9f, 0.05f, 0.05f, 1});
  Draw(brake, lb, "Brake Light", {0.4f, 0, 0, 1});
  parts.brakeLight = &brake;

  parts.sirenMount = &Empty(s, "Siren Mount", &root, {0, axle + 0.72f, -0.62f});
  return parts;
}

}  // namespace content
