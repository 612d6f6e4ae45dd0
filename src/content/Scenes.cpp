#include "content/Scenes.h"

#include "content/Parts.h"
#include "platform/SceneObject.h"
#include "session/GameManager.h"
#include "session/KeyboardControls.h"

namespace content {

namespace {

void BuildScene(lk::Scene& s, WorldKind kind) {
  lk::SceneObject& gmObj = s.CreateObject("GameManager");
  auto& gm = gmObj.AddComponent<GameManager>();
  auto& src = gmObj.AddComponent<lk::AudioSource>();
  gmObj.AddComponent<KeyboardControls>();
  src.clip = nullptr;
  gm.button_sound = Clip("click", 0.08f);
  gm.pickUpSound = Clip("pickup", 0.35f);
  BuildWorld(s, gm, kind);
  BuildUi(s, gm);
  // The menu opens over the showroom; the ride camera comes on when a ride starts.
  gm.mainCamera->SetActive(false);
}

}  // namespace

void BuildGameScene(lk::Scene& s) { BuildScene(s, WorldKind::City); }

void RegisterScenes(lk::Runtime& rt) {
  rt.RegisterScene("Garage", BuildGameScene);
  rt.RegisterScene("Simple", BuildGameScene);
  rt.RegisterScene(kTestGroundScene, [](lk::Scene& s) { BuildScene(s, WorldKind::TestGround); });
}

}  // namespace content
