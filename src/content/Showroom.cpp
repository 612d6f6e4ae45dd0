#include <string>

#include "content/BikeModel.h"
#include "content/Parts.h"
#include "content/Scenes.h"
#include "platform/Animator.h"
#include "platform/Camera.h"
#include "platform/SceneObject.h"
#include "session/GameManager.h"

namespace content {

using lk::SceneObject;

void BuildShowroom(lk::Scene& s, GameManager& gm) {
  // Showroom: ten display bikes in a row, each with a camera spot in front of it.
  SceneObject& garage = Empty(s, "Garage", nullptr, {0, 0, -200});
  for (int i = 0; i < kGarageBikes; ++i) {
    float x = 5.0f * static_cast<float>(i);
    SceneObject& show = Empty(s, "Showroom Bike " + std::to_string(i), &garage, {x, 0.0f, 0});
    show.transform.SetLocalRotation(lk::Quaternion::Euler(0, -35, 0));
    BuildBikeModel(s, show, LookOf(i));
    gm.PlayerInGarageAnimator.emplace_back(&show.AddComponent<lk::Animator>());
    gm.TransformForCam.emplace_back(Empty(s, "Camera Spot " + std::to_string(i), &garage, {x, 1.8f, -5.5f}));
  }
  SceneObject& garageCam = Empty(s, "Garage Camera", &garage, {0, 1.8f, -5.5f});
  garageCam.AddComponent<lk::Camera>().fieldOfView = 50.0f;
  gm.GarageCamera = garageCam;
  gm.Garage = garage;
}

}  // namespace content
