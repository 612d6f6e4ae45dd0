// A traffic test world: a runtime (optionally with the Bullet world and a flat road under
// everything), a traffic manager on a given map, simple car templates and a "player" object that is
// monitored.
#pragma once

#include <memory>
#include <vector>

#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Runtime.h"
#include "support/Require.h"
#include "support/TestWorld.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficNetwork.h"
#include "traffic/VehicleRefData.h"

namespace traffic_test {

using lk::Vector3;

/// A car: root with kinematic body, horn source, driver, reference data, a box and two wheels.
inline lk::TemplateRef TestCarTemplate() {
  auto t = std::make_shared<lk::Template>();
  t->name = "Test Car";
  t->build = [](lk::Scene& s) -> lk::SceneObject& {
    lk::SceneObject& car = s.CreateObject("Test Car");
    car.SetLayer(lk::layer::kTraffic);
    lk::SceneObject& body = s.CreateObject("Body", &car);
    body.SetLayer(lk::layer::kTraffic);
    body.transform.SetLocalPosition({0, 0.8f, 0});
    body.AddComponent<lk::BoxCollider>().size = {1.8f, 1.2f, 4.0f};
    auto& rb = car.AddComponent<lk::RigidBody>();
    rb.SetMass(1200.0f);
    rb.SetKinematic(true);
    car.AddComponent<lk::AudioSource>();
    car.AddComponent<AICarHandler>();
    auto& refs = car.AddComponent<VehicleRefData>();
    for (float z : {1.3f, -1.3f}) {
      lk::SceneObject& w = s.CreateObject("Wheel", &car);
      w.transform.SetLocalPosition({0.8f, 0.35f, z});
      refs.Wheels.emplace_back(w);
    }
    refs.HazardLightsOff = &s.CreateObject("Hazards Off", &car);
    refs.HazardLightsOn = &s.CreateObject("Hazards On", &car);
    return car;
  };
  return t;
}

/// A straight lane from a to b with the given joints.
inline TrafficLaneData Lane(Vector3 a, Vector3 b, std::vector<JointLaneData> joints = {}, bool wait = false, bool dontWait = false) {
  TrafficLaneData l;
  l.Bezier.SetShape(a, b);
  l.JointLanes = std::move(joints);
  l.JointLaneCount = static_cast<int>(l.JointLanes.size());
  l.WaitForClearIntersection = wait;
  l.DontWaitForThisLane = dontWait;
  return l;
}

inline TrafficRoadData Road(std::vector<TrafficLaneData> lanes, int intersection = -1) {
  TrafficRoadData r;
  r.Lanes = std::move(lanes);
  r.LaneCount = static_cast<int>(r.Lanes.size());
  r.IntersectionID = intersection;
  return r;
}

/// Fills the counts and road ids of a hand-made map.
inline MapTrafficData Map(std::vector<TrafficRoadData> roads) {
  MapTrafficData m;
  m.RoadData = std::move(roads);
  m.RoadCount = static_cast<int>(m.RoadData.size());
  for (int r = 0; r < m.RoadCount; ++r)
    for (auto& l : m.RoadData[static_cast<std::size_t>(r)].Lanes) l.RoadID = r;
  return m;
}

struct TrafficOptions {
  bool physics = false;
  Vector3 player{0, 0, -5000};
  std::function<void(TrafficLaneManager&)> tune;
};

class TrafficWorld {
 public:
  TrafficWorld(MapTrafficData map, TrafficOptions o = {}) {
    if (o.physics) {
      physics = std::make_unique<lk::BulletPhysicsWorld>(rt);
      physics->Attach();
    }
    rt.RegisterScene("Traffic Test", [&, o](lk::Scene& s) {
      if (o.physics) {
        lk::SceneObject& ground = s.CreateObject("Road");
        ground.SetLayer(lk::layer::kRoad);
        ground.transform.SetPosition({0, -0.5f, 0});
        ground.AddComponent<lk::BoxCollider>().size = {6000, 1, 6000};
      }
      player_ = &s.CreateObject("Player");
      player_->SetLayer(lk::layer::kPlayer);
      player_->transform.SetPosition(o.player);
      lk::SceneObject& t = s.CreateObject("Traffic");
      manager_ = &t.AddComponent<TrafficLaneManager>();
      manager_->CarTemplates = {TestCarTemplate()};
      manager_->TrafficData.push_back(std::move(map));
      if (o.tune) o.tune(*manager_);
    });
    rt.LoadSceneNow("Traffic Test");
    TrafficLaneManager::Instance = manager_;
    manager_->SetActiveMap(0);
    manager_->AddMonitoredTransform(*player_);
  }
  ~TrafficWorld() { TrafficLaneManager::Instance.Reset(); }

  lk::Runtime rt;
  std::unique_ptr<lk::BulletPhysicsWorld> physics;

  TrafficLaneManager& M() { return *manager_; }
  lk::SceneObject& Player() { return *player_; }
  TrafficLaneData& LaneAt(int road, int lane) { return M().GetLane({road, lane}); }
  /// The entry of car `id`, wherever it is (nullptr when none).
  AIVehicleLaneData* Entry(int id, int* road = nullptr, int* lane = nullptr) {
    MapTrafficData& m = *M().ActiveMapData();
    for (int r = 0; r < m.RoadCount; ++r)
      for (int l = 0; l < m.RoadData[static_cast<std::size_t>(r)].LaneCount; ++l)
        for (auto& e : m.RoadData[static_cast<std::size_t>(r)].Lanes[static_cast<std::size_t>(l)].ActiveAIVehicles)
          if (e.VehicleID == id) {
            if (road) *road = r;
            if (lane) *lane = l;
            return &e;
          }
    return nullptr;
  }
  /// Freezes car `id` where its entry is (a car thrown off its lane and lying there, whose band is
  /// not evaluated again, so it is not put back on its lane).
  void Strand(int id) {
    M().GetCarData()[static_cast<std::size_t>(id)].IsOnRoad = false;
    M().NoteOffLane(M().GetCarData()[static_cast<std::size_t>(id)]);
    lk::test::Deref(Entry(id), "the car's lane entry").TimeUntilNextDistanceCheck = 1e9f;
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) rt.Frame(lk::test::kFrame);
  }
  void StepFor(double seconds) { Step(static_cast<int>(std::lround(seconds / lk::test::kFrame))); }

 private:
  lk::SceneObject* player_ = nullptr;
  TrafficLaneManager* manager_ = nullptr;
};

}  // namespace traffic_test
