#include "content/Scenes.h"

#include "content/Parts.h"
#include "content/Patrol.h"
#include "engine/scene/Layers.h"
#include "engine/render/Mesh.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "session/GameManager.h"
#include "session/KeyboardControls.h"
#include "traffic/TrafficLaneManager.h"

namespace content {

namespace {

/// Work of the loading screen that would otherwise land on the scene's first frames. Added last,
/// so its OnCreate runs after every other part of the build has joined the runtime.
class SceneWarmup final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "SceneWarmup"; }

 protected:
  void OnCreate() override {
    lk::PhysicsWorld& physics = GetRuntime().Physics();
    // The rider never touches its own bike. The ride bike asks for the same when it is created;
    // set here, that ask changes nothing and does not regroup every collider on the Play frame.
    physics.IgnoreLayerCollision(lk::layer::kRider, lk::layer::kPlayer);
    // The engine builds the city's collision shapes now instead of in the first fixed step.
    physics.Prepare();
    // Culling asks each mesh for its bounds; the city's big meshes are measured here once.
    lk::Vector3 lo, hi;
    for (lk::Behaviour* b : GetRuntime().Drawables(lk::Behaviour::DrawRole::Mesh))
      if (auto* r = static_cast<lk::MeshRenderer*>(b); r && r->mesh) r->mesh->CachedBounds(lo, hi);  // null: removed
  }
};

void BuildScene(lk::Scene& s, WorldKind kind, const SceneOptions& options) {
  lk::SceneObject& gmObj = s.CreateObject("GameManager");
  auto& gm = gmObj.AddComponent<GameManager>();
  auto& src = gmObj.AddComponent<lk::AudioSource>();
  gmObj.AddComponent<KeyboardControls>();
  src.clip = nullptr;
  gm.button_sound = Clip("click", 0.08f);
  gm.pickUpSound = Clip("pickup", 0.35f);
  BuildWorld(s, gm, kind);
  for (const auto& o : s.Objects())
    if (auto* traffic = o->GetComponent<TrafficLaneManager>()) traffic->CollectStats = options.trafficStats;
  BuildUi(s, gm, options.adsDebugPanel);
  if (kind == WorldKind::City) BuildPatrol(s, gm);
  // The menu opens over the showroom; the ride camera comes on when a ride starts.
  gm.mainCamera->SetActive(false);
  s.CreateObject("Scene Warmup").AddComponent<SceneWarmup>();
}

}  // namespace

void BuildGameScene(lk::Scene& s, const SceneOptions& options) { BuildScene(s, WorldKind::City, options); }

void RegisterScenes(lk::Runtime& rt, SceneOptions options) {
  auto city = [options](lk::Scene& s) { BuildScene(s, WorldKind::City, options); };
  rt.RegisterScene("Garage", city);
  rt.RegisterScene("Simple", city);
  rt.RegisterScene(kTestGroundScene, [options](lk::Scene& s) { BuildScene(s, WorldKind::TestGround, options); });
}

}  // namespace content
