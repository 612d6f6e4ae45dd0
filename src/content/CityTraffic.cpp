// The city's traffic manager: its car templates, the sparks and crash sounds of hits, the burnt
// body material, and the road network.
#include <memory>
#include <string>

#include "content/City.h"
#include "content/CityGeometry.h"
#include "content/Parts.h"
#include "platform/Layers.h"
#include "platform/ParticleSystem.h"
#include "platform/Runtime.h"
#include "platform/SceneObject.h"
#include "traffic/TrafficLaneManager.h"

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

void BuildTraffic(lk::Scene& s, const CityPlan& plan) {
  lk::SceneObject& trafficObj = s.CreateObject("Traffic");
  auto& traffic = trafficObj.AddComponent<TrafficLaneManager>();
  traffic.CarTemplates = CarTemplates();
  traffic.RoadLayer = lk::LayerMask::Of(lk::layer::kRoad);
  traffic.PlayerLayer = lk::LayerMask::Of(lk::layer::kPlayer);
  traffic.HitParticle = SparkTemplate();
  lk::SceneObject& hitObj = Empty(s, "Traffic Hit Sound", &trafficObj, {});
  auto& hit = hitObj.AddComponent<lk::AudioSource>();
  hit.clip = Clip("crash", 1.0f);
  traffic.HitSource = hit;
  traffic.BigHitSound = Clip("crash", 1.0f);
  traffic.SmallHitSound = Clip("crash", 1.0f);
  auto burnt = std::make_shared<lk::Material>();
  burnt->name = "Burnt";
  burnt->color = {0.09f, 0.08f, 0.08f, 1};
  traffic.BurntMaterial = burnt;

  // TRAFFIC NETWORK HOOK: the network (MapTrafficData) is generated from plan.layout by the
  // traffic generator; until it is part of this tree the manager places cars at spawn points in
  // the middle of each street's lanes, facing their direction of travel.
  const city::CityLayout& L = plan.layout;
  lk::SceneObject& spawns = Empty(s, "Spawn Points", &trafficObj, {});
  int n = 0;
  for (const auto& st : L.streets) {
    const auto samples = SampleCarriageway(L, st, 4.0f);
    if (samples.size() < 4) continue;
    for (float f : {0.3f, 0.7f}) {
      const StreetSample& m = samples[static_cast<std::size_t>(f * static_cast<float>(samples.size() - 1))];
      auto place = [&](float lateral, lk::Vector3 dir) {
        // Nothing spawns beside the start, where the bike appears.
        if (lk::Vector3::Distance(m.position, plan.start) < 120.0f) return;
        lk::SceneObject& p = Empty(s, "Spawn " + std::to_string(n++), &spawns, m.position + m.right * lateral);
        p.transform.SetLocalRotation(lk::Quaternion::LookRotation(dir, lk::Vector3::Up()));
        traffic.spawnPoints.emplace_back(p);
      };
      for (int k = 0; k < st.lanesForward; ++k) place((static_cast<float>(k) + 0.5f) * st.laneWidth, m.forward);
      for (int k = 0; k < st.lanesBackward; ++k) place(-(static_cast<float>(k) + 0.5f) * st.laneWidth, -m.forward);
    }
  }
  const auto templates = traffic.CarTemplates;
  auto mixed = std::make_shared<lk::Template>();
  mixed->name = "AI Car";
  mixed->build = [templates](lk::Scene& sc) -> lk::SceneObject& {
    return templates[static_cast<std::size_t>(sc.GetRuntime().GetRandom().Range(0, static_cast<int>(templates.size())))]->build(sc);
  };
  traffic.vehicleTemplate = mixed;
}

}  // namespace content
