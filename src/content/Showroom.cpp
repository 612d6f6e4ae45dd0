#include <cmath>
#include <memory>
#include <string>

#include "content/BikeModel.h"
#include "content/Parts.h"
#include "content/Scenes.h"
#include "engine/scene/Animator.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshBuilder.h"
#include "engine/render/RenderEnvironment.h"
#include "engine/scene/SceneObject.h"
#include "session/GameManager.h"

namespace content {

namespace {

using lk::Color;
using lk::MeshBuilder;
using lk::Quaternion;
using lk::SceneObject;
using lk::Vector3;

// Palette: a cool slate room lit warm from above, police blue and white as the accents, so the
// bikes' own colours are the brightest things in the picture.
constexpr Color kFloorA{0.2f, 0.21f, 0.24f, 1};
constexpr Color kFloorB{0.17f, 0.18f, 0.21f, 1};
constexpr Color kWall{0.36f, 0.39f, 0.45f, 1};
constexpr Color kWallLow{0.16f, 0.18f, 0.23f, 1};
constexpr Color kPillar{0.26f, 0.28f, 0.33f, 1};
constexpr Color kBlue{0.1f, 0.27f, 0.66f, 1};
constexpr Color kWhite{0.92f, 0.93f, 0.95f, 1};
constexpr Color kPlinth{0.12f, 0.13f, 0.15f, 1};
constexpr Color kPlinthTop{0.3f, 0.32f, 0.36f, 1};
constexpr Color kLamp{1.0f, 0.93f, 0.8f, 1};
constexpr Color kShadow{0.0f, 0.0f, 0.02f, 0.5f};

constexpr float kSpacing = 5.0f;   // between bikes [m]
constexpr float kPlinthHeight = 0.22f;  // [m]
constexpr float kRestYaw = 215.0f;  // the bike shows its front three-quarters to the camera [deg]
constexpr float kCameraPitch = 13.0f;  // [deg], looking down onto the plinth
constexpr float kCameraHeight = 1.75f;  // [m]
constexpr float kCameraZ = -4.6f;      // in front of the row [m]

// The bike on show turns slowly on its plinth; the others ease back to face the camera.
class ShowroomTurntable final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "ShowroomTurntable"; }
  lk::Ref<lk::Animator> animator;

 protected:
  void Update() override {
    const float dt = GetRuntime().GetTime().DeltaTime();
    if (animator && animator->GetBool("Select")) {
      yaw_ = lk::Wrap360(yaw_ + kTurnSpeed * dt);
    } else {
      // The shorter way back to rest, so a bike never spins the long way round.
      const float delta = lk::Wrap360(kRestYaw - yaw_ + 180.0f) - 180.0f;
      yaw_ += delta * std::min(1.0f, 3.0f * dt);
    }
    GetTransform().SetLocalRotation(Quaternion::Euler(0, yaw_, 0));
  }

 private:
  static constexpr float kTurnSpeed = 14.0f;  // [deg/s]
  float yaw_ = kRestYaw;
};

// Floor, walls, pillars and trim of the hall: one mesh, so the room costs a single draw call.
void BuildHall(lk::Scene& s, SceneObject& garage, float length) {
  const float x0 = -7.0f, x1 = length + 7.0f, mid = (x0 + x1) * 0.5f, width = x1 - x0;
  MeshBuilder hall;
  // Floor tiles, 2.5 m, in two close shades: the grid reads as a floor without busy contrast.
  for (float x = x0; x < x1 - 0.01f; x += 2.5f)
    for (float z = -10.0f; z < 7.5f - 0.01f; z += 2.5f) {
      const bool even = (static_cast<int>(std::floor(x / 2.5f)) + static_cast<int>(std::floor(z / 2.5f))) % 2 == 0;
      hall.Quad({x + 1.25f, 0, z + 1.25f}, 2.5f, 2.5f, even ? kFloorA : kFloorB);
    }
  // Back wall: a dark dado, a two-row blue and white chequered band (the patrol livery), the
  // light upper wall.
  hall.Box({mid, 0.6f, 7.6f}, {width, 1.2f, 0.2f}, kWallLow);
  constexpr float kCheck = 0.4f;
  for (int row = 0; row < 2; ++row)
    for (int col = 0; static_cast<float>(col) * kCheck < width - 0.01f; ++col)
      hall.Box({x0 + (static_cast<float>(col) + 0.5f) * kCheck, 1.4f + static_cast<float>(row) * kCheck, 7.48f}, {kCheck, kCheck, 0.04f},
               (row + col) % 2 == 0 ? kBlue : kWhite);
  hall.Box({mid, 1.2f, 7.47f}, {width, 0.04f, 0.06f}, kWhite);
  hall.Box({mid, 4.2f, 7.6f}, {width, 5.0f, 0.2f}, kWall);
  // Side walls close the ends of the row.
  for (float x : {x0 - 0.1f, x1 + 0.1f}) hall.Box({x, 3.3f, -1.5f}, {0.2f, 6.6f, 18.0f}, kWall);
  // Pillars between the bays carry the lamps; their blue caps mark each bay from afar.
  for (float x = -kSpacing * 0.5f; x <= length + kSpacing * 0.5f + 0.01f; x += kSpacing) {
    hall.Box({x, 3.3f, 7.2f}, {0.6f, 6.6f, 0.6f}, kPillar);
    hall.Box({x, 0.15f, 7.2f}, {0.7f, 0.3f, 0.7f}, kWallLow);
  }
  // Ceiling beams above the camera's view keep the top of the picture from looking open.
  hall.Box({mid, 6.7f, -1.5f}, {width, 0.2f, 18.0f}, kWallLow);
  SceneObject& o = Empty(s, "Showroom Hall", &garage, {});
  Draw(o, hall, "Showroom Hall");

  // Lamp strips: unlit, so they read as light sources whatever the lighting does.
  MeshBuilder strips;
  for (float x = -kSpacing * 0.5f; x <= length + kSpacing * 0.5f + 0.01f; x += kSpacing)
    strips.Box({x, 3.3f, 6.88f}, {0.22f, 1.8f, 0.05f}, kLamp);
  strips.Box({mid, 6.55f, 3.0f}, {width, 0.08f, 0.4f}, kLamp);
  SceneObject& lamps = Empty(s, "Showroom Lamps", &garage, {});
  Draw(lamps, strips, "Showroom Lamps", lk::Shading::Unlit);
}

void BuildPlinth(lk::Scene& s, SceneObject& garage, int index, float x) {
  MeshBuilder mb;
  const Quaternion upright = Quaternion::Euler(0, 0, 90);  // cylinders run along x; stand them up
  mb.Cylinder({0, kPlinthHeight * 0.5f, 0}, 1.55f, kPlinthHeight, 28, kPlinth, upright);
  mb.Cylinder({0, kPlinthHeight + 0.005f, 0}, 1.42f, 0.01f, 28, kPlinthTop, upright);
  SceneObject& plinth = Empty(s, "Plinth " + std::to_string(index), &garage, {x, 0, 0});
  Draw(plinth, mb, "Plinth");
  // A glowing rim, so each plinth stands out against the dark floor.
  MeshBuilder rim;
  rim.Cylinder({0, 0.05f, 0}, 1.58f, 0.04f, 28, kBlue, upright);
  SceneObject& ring = Empty(s, "Plinth Rim " + std::to_string(index), &plinth, {});
  Draw(ring, rim, "Plinth Rim", lk::Shading::Unlit);

  SceneObject& lamp = Empty(s, "Bay Light " + std::to_string(index), &garage, {x, 2.9f, -0.9f});
  auto& light = lamp.AddComponent<lk::Light>();
  light.color = kLamp;
  light.intensity = 2.2f;
  light.range = 6.0f;
}

}  // namespace

void BuildShowroom(lk::Scene& s, GameManager& gm) {
  // Showroom: ten display bikes on plinths in a row, each with a camera spot in front of it.
  // Far outside the city, beyond every camera's far plane, so neither ever draws or lights the other.
  SceneObject& garage = Empty(s, "Garage", nullptr, {0, 0, -3000});
  const float length = kSpacing * static_cast<float>(kGarageBikes - 1);
  BuildHall(s, garage, length);
  for (int i = 0; i < kGarageBikes; ++i) {
    const float x = kSpacing * static_cast<float>(i);
    BuildPlinth(s, garage, i, x);
    SceneObject& show = Empty(s, "Showroom Bike " + std::to_string(i), &garage, {x, kPlinthHeight, 0});
    show.transform.SetLocalRotation(Quaternion::Euler(0, kRestYaw, 0));
    const BikeModelParts parts = BuildBikeModel(s, show, LookOf(i));
    // A light bar that does not work: the only working siren is the ride bike's.
    MeshBuilder bar;
    bar.Box({0, 0.09f, 0}, {0.04f, 0.18f, 0.04f}, {0.7f, 0.72f, 0.76f, 1})
        .Box({0, 0.2f, 0}, {0.46f, 0.04f, 0.11f}, {0.12f, 0.12f, 0.14f, 1})
        .Box({-0.12f, 0.255f, 0}, {0.2f, 0.07f, 0.1f}, {0.8f, 0.1f, 0.1f, 1})
        .Box({0.12f, 0.255f, 0}, {0.2f, 0.07f, 0.1f}, {0.15f, 0.3f, 0.95f, 1});
    Draw(*parts.sirenMount, bar, "Showroom Light Bar");
    // A soft contact shadow under the bike (it turns with it), so the bike sits on the plinth.
    SceneObject& shadow = Empty(s, "Contact Shadow", &show, {0, 0.02f, 0});
    shadow.transform.SetLocalScale({0.42f, 1, 1.1f});
    MeshBuilder blob;
    blob.Disc({}, 1.0f, 24, kShadow);
    Draw(shadow, blob, "Contact Shadow", lk::Shading::Transparent);
    auto& animator = show.AddComponent<lk::Animator>();
    show.AddComponent<ShowroomTurntable>().animator = &animator;
    gm.PlayerInGarageAnimator.emplace_back(&animator);
    gm.TransformForCam.emplace_back(Empty(s, "Camera Spot " + std::to_string(i), &garage, {x, kCameraHeight, kCameraZ}));
  }
  SceneObject& garageCam = Empty(s, "Garage Camera", &garage, {0, kCameraHeight, kCameraZ});
  garageCam.transform.SetLocalRotation(Quaternion::Euler(kCameraPitch, 0, 0));
  auto& cam = garageCam.AddComponent<lk::Camera>();
  cam.fieldOfView = 50.0f;
  cam.nearClipPlane = 0.1f;
  cam.farClipPlane = 60.0f;
  cam.background = {0.16f, 0.18f, 0.22f, 1};
  // Above the ride camera: in the garage, this is the view.
  cam.depth = 1;
  // Indoors: a soft key light from the ceiling instead of the sun, a cool fill, warm bay lamps.
  lk::RenderSettings& env = garageCam.AddComponent<lk::RenderEnvironment>().settings;
  env.sunDirection = {0.25f, 1.0f, -0.55f};
  env.sunColor = {0.85f, 0.9f, 1.0f, 1};
  env.sunIntensity = 0.55f;
  env.skyAmbient = {0.42f, 0.45f, 0.52f, 1};
  env.groundAmbient = {0.2f, 0.19f, 0.2f, 1};
  gm.GarageCamera = garageCam;
  gm.Garage = garage;
}

}  // namespace content
