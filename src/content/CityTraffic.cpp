// The city's traffic manager: its car templates, the sparks and crash sounds of hits, the burnt
// body material, and the road network.
#include <memory>
#include <string>

#include "content/CarEffects.h"
#include "content/City.h"
#include "content/Parts.h"
#include "engine/scene/Layers.h"
#include "engine/render/ParticleSystem.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficNetwork.h"
#include "traffic/TrafficRecycler.h"
#include "traffic/SirenYield.h"

namespace content {

namespace {

/// Ends a spark burst shortly after it starts: the manager only ever plays the pool's emitters.
class SparkBurst final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "SparkBurst"; }
  float burst = 0.12f;  ///< [s]

 protected:
  void Update() override {
    auto* p = GetComponent<lk::ParticleSystem>();
    if (!p || !p->IsPlaying()) {
      playing_ = 0;
      return;
    }
    playing_ += GetRuntime().GetTime().DeltaTime();
    if (playing_ >= burst) {
      p->Stop();
      playing_ = 0;
    }
  }

 private:
  float playing_ = 0;
};

lk::TemplateRef SparkTemplate() {
  auto t = std::make_shared<lk::Template>();
  t->name = "Sparks";
  t->build = [](lk::Scene& s) -> lk::SceneObject& {
    lk::SceneObject& o = s.CreateObject("Sparks");
    auto& p = o.AddComponent<lk::ParticleSystem>();
    p.playOnAwake = false;
    p.emissionRate = 260.0f;
    p.startColor = {1.0f, 0.78f, 0.3f, 1.0f};
    p.startLifetime = 0.35f;
    p.startSpeed = 7.0f;
    p.startSize = 0.09f;
    p.endSizeScale = 0.4f;
    p.spread = 80.0f;
    p.gravityModifier = 1.2f;
    p.maxParticles = 80;
    o.AddComponent<SparkBurst>();
    return o;
  };
  return t;
}

}  // namespace

void BuildTraffic(lk::Scene& s, const CityPlan&, traffic::NetworkResult net) {
  lk::SceneObject& trafficObj = s.CreateObject("Traffic");
  auto& traffic = trafficObj.AddComponent<TrafficLaneManager>();
  traffic.CarTemplates = CarTemplates();
  traffic.RoadLayer = lk::LayerMask::Of(lk::layer::kRoad);
  traffic.PlayerLayer = lk::LayerMask::Of(lk::layer::kPlayer);
  // A self-driving car's obstacle rays start at its wheels' height: the street itself (and its
  // kerbs) would always be "ahead", so only what stands on it counts.
  traffic.ObstacleLayer = lk::LayerMask(lk::kDefaultRaycastLayers & ~lk::LayerMask::Of(lk::layer::kRoad) &
                                        ~lk::LayerMask::Of(lk::layer::kWater));
  traffic.HitParticle = SparkTemplate();
  lk::SceneObject& hitObj = Empty(s, "Traffic Hit Sound", &trafficObj, {});
  auto& hit = hitObj.AddComponent<lk::AudioSource>();
  hit.clip = Clip("crash", 1.0f);
  traffic.HitSource = hit;
  traffic.BigHitSound = Clip("crash", 1.0f);
  traffic.SmallHitSound = Clip("crash", 1.0f);
  traffic.BurntMaterial = BurntCarMaterial();
  traffic.SmokeParticlesTemplate = CarSmokeTemplate();
  traffic.FireParticlesTemplate = CarFireTemplate();
  traffic.ExplosionParticlesTemplate = CarExplosionTemplate();
  // The lanes move and the cars are posed at every physics step: a kinematic car then sweeps one
  // step's way per step whatever the frame time (posed once a frame, a long frame's whole way
  // would be one step's sweep, at several times the car's speed), and the traffic does not
  // depend on the frame time.
  traffic.UpdateCalculationsOn = TrafficLaneManager::UpdateModes::FixedUpdate;
  traffic.UpdateMovementOn = TrafficLaneManager::UpdateModes::FixedUpdate;
  // A hit car drives itself back to its place on the lane over the navigation mesh.
  traffic.TrafficActionWhenHit = TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin;
  // The city's cars stay around the player (the camera is handed over when it is built).
  trafficObj.AddComponent<TrafficRecycler>();
  // The siren clears the way (the session hands over the siren when the city is built).
  trafficObj.AddComponent<SirenYield>();

  // The network comes from the same street plan as the road meshes, so every lane lies on the
  // road surface. A plan the network builder refuses leaves the city without traffic, with the
  // builder's line naming the road and lane.
  if (net.ok)
    traffic.TrafficData.push_back(std::move(net.map));
  else
    s.GetRuntime().GetLog().Error("City traffic: " + net.error);
}

}  // namespace content
