#include <string>

#include "ads/AdmobManager.h"
#include "bike/BikeCamera.h"
#include "content/Parts.h"
#include "content/Scenes.h"
#include "crosspromo/IAS_Manager.h"
#include "platform/Animator.h"
#include "platform/Camera.h"
#include "platform/Collider.h"
#include "platform/SceneObject.h"
#include "session/GameManager.h"
#include "session/UnfreezeManager.h"
#include "traffic/TrafficLaneManager.h"

namespace content {

using lk::SceneObject;
using lk::Vector3;

lk::TemplateRef TrafficCarTemplate() {
  auto t = std::make_shared<lk::Template>();
  t->name = "AI Car";
  t->build = [](lk::Scene& s) -> SceneObject& {
    SceneObject& car = s.CreateObject("AI Car");
    car.SetTag("AICar");
    car.SetLayer(9);  // "Traffic"
    Empty(s, "Body", &car, {0, 0.7f, 0}).SetLayer(9);
    return car;
  };
  return t;
}

void BuildWorld(lk::Scene& s, GameManager& gm) {
  Empty(s, "Ground", nullptr, {0, 0, 0}).SetLayer(10);  // "Road"

  gm.position_to_create_player = Empty(s, "Start Point", nullptr, {0, 0.6f, 0});
  SceneObject& respawns = Empty(s, "Respawn Points", nullptr, {});
  const Vector3 respawnAt[] = {{0, 0.6f, 0}, {40, 0.6f, 80}, {-40, 0.6f, 160}};
  for (int i = 0; i < 3; ++i)
    gm.Respawn_Objects.emplace_back(Empty(s, "Respawn " + std::to_string(i), &respawns, respawnAt[i]));

  for (int i = 0; i < kGarageBikes; ++i) gm.Player_Bikes.push_back(BikeTemplate(i));

  // Traffic: spawn points along two avenues, more than the 30 cars a ride asks for.
  SceneObject& trafficObj = s.CreateObject("Traffic");
  auto& traffic = trafficObj.AddComponent<TrafficLaneManager>();
  traffic.vehicleTemplate = TrafficCarTemplate();
  for (int i = 0; i < 40; ++i) {
    float x = (i % 2 == 0) ? -6.0f : 6.0f;
    float z = 20.0f + 12.0f * static_cast<float>(i / 2);
    SceneObject& p = Empty(s, "Spawn " + std::to_string(i), &trafficObj, {x, 0.5f, z});
    if (i % 2) p.transform.SetLocalRotation(lk::Quaternion::Euler(0, 180, 0));
    traffic.spawnPoints.emplace_back(p);
  }

  // Pickups: a trigger box with its visible body (child 0) and the collected marker (child 1).
  SceneObject& pickups = s.CreateObject("Pickups");
  for (int i = 0; i < 8; ++i) {
    SceneObject& p = Empty(s, "Pickup " + std::to_string(i), &pickups, {0, 1.0f, 30.0f + 15.0f * i});
    p.SetTag("Finish");
    auto& box = p.AddComponent<lk::BoxCollider>();
    box.isTrigger = true;
    box.size = {2, 2, 2};
    Empty(s, "Body", &p, {});
    Empty(s, "Collected", &p, {}).SetActive(false);
  }

  // Dormant props: hidden until the ride starts.
  SceneObject& props = s.CreateObject("Physical Props");
  props.AddComponent<UnfreezeManager>();
  for (int i = 0; i < 12; ++i)
    Empty(s, "Prop " + std::to_string(i), &props, {-10.0f + 2.0f * (i % 6), 0.5f, 60.0f + 3.0f * (i / 6)}).SetActive(false);

  // Ride camera.
  SceneObject& cam = Empty(s, "Main Camera", nullptr, {0, 3, -7});
  cam.AddComponent<lk::Camera>().farClipPlane = 600.0f;
  cam.AddComponent<BikeCamera>();
  gm.mainCamera = cam;

  BuildShowroom(s, gm);

  // Services that outlive the scene or serve the menus.
  s.CreateObject("Ads").AddComponent<AdmobManager>();
  s.CreateObject("Cross Promotion").AddComponent<IAS_Manager>();
}

}  // namespace content
