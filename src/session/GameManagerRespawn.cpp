// The water drop: fade to black, respawn at the nearest point, fade back.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bike/BikeControl.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "session/SessionRules.h"

void GameManager::DroppedIntoWater() {
  if (respawingOnce) {
    waterDuringFade_ = true;
    return;
  }
  respawingOnce = true;
  waterDuringFade_ = false;
  SetBikeCameraEnabled(false);
  reset_all_inputs();
  // Heavy drag slows the bike in the water until the respawn puts it back.
  if (lk::RigidBody* rb = Player ? Player->GetComponent<lk::RigidBody>() : nullptr) rb->SetDrag(10.0f);
  StartSequence(WaterFade());
}

lk::Task GameManager::WaterFade() {
  SetShown(BlackScreen, true);
  co_await lk::WaitSeconds(1.0);
  ReSpawn();
  waterDuringFade_ = false;  // only a fall after the respawn counts
  co_await lk::WaitSeconds(1.5);
  SetShown(BlackScreen, false);
  respawingOnce = false;
  // Fell in again after the respawn (the kick, a reset over the edge): once more.
  if (std::exchange(waterDuringFade_, false)) DroppedIntoWater();
}

void GameManager::ReSpawn() {
  if (!Player) {
    GetLog().Error("ReSpawn: no ride bike");
    return;
  }
  if (Respawn_Objects.size() > Dist.size())
    GetLog().Warning("ReSpawn: " + std::to_string(Respawn_Objects.size()) + " respawn points set; only the first " +
                     std::to_string(Dist.size()) + " are used");
  const lk::Vector3 from = Player->transform.Position();
  const std::size_t n = std::min(Respawn_Objects.size(), Dist.size());
  std::vector<std::optional<lk::Vector3>> points(n);
  for (temp2 = 0; temp2 < static_cast<int>(n); ++temp2) {
    const lk::SceneObject* point = Respawn_Objects[static_cast<std::size_t>(temp2)].Get();
    if (!point) continue;
    points[static_cast<std::size_t>(temp2)] = point->transform.Position();
    Dist[static_cast<std::size_t>(temp2)] = lk::Vector3::Distance(from, point->transform.Position());
  }
  const std::optional<std::size_t> nearest = session::NearestPoint(from, points);
  // Put there at rest: a fall's speed carried to the point would throw the bike through it.
  auto* body = Player->GetComponent<lk::RigidBody>();
  if (nearest && body) {
    body->Teleport(*points[*nearest], Player->transform.Rotation());
    body->SetVelocity(lk::Vector3::Zero());
    body->SetAngularVelocity(lk::Vector3::Zero());
  } else if (nearest) {
    Player->transform.SetPosition(*points[*nearest]);
  } else
    GetLog().Error("ReSpawn: no respawn point in the scene; the bike is reset where it is");
  SetBikeCameraEnabled(true);
  Reset_player();
  // The bike stands up facing the way the point faces (a point by the water faces inland), in
  // first gear at idle: a bike put back in the gear it fell in with, facing the sea, is in the
  // water again within seconds of a held throttle.
  if (nearest && body && GetRuntime().GetTime().TimeScale() != 0.0f) {
    const float yaw = Respawn_Objects[*nearest]->transform.EulerAngles().y;
    if (yaw != 0.0f) body->Teleport(*points[*nearest] + lk::Vector3(0.0f, 1.5f, 0.0f), lk::Quaternion::Euler(0.0f, yaw, 0.0f));
  }
  if (auto* rb = Player->GetComponent<lk::RigidBody>()) rb->SetDrag(0.0f);
  if (BikeControl* b = RideBike()) {
    b->PutInFirstGear();
    ++b->stats.waterRespawns;
  }
}
