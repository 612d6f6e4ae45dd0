// Traffic manager of the city: creates AI vehicles around monitored objects.
// This holds the entry points the session uses; lanes, cars and their driving grow here.
#pragma once

#include <vector>

#include "platform/Component.h"
#include "platform/Scene.h"

class TrafficLaneManager final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "TrafficLaneManager"; }

  static lk::Ref<TrafficLaneManager> Instance;

  /// Places where a vehicle may be created (set by the scene). A city without any has no room.
  std::vector<lk::Ref<lk::SceneObject>> spawnPoints;
  /// Vehicle template made at a spawn point.
  lk::TemplateRef vehicleTemplate;

  /// Number of AI vehicles that exist.
  int TotalAIVehicles() const;
  /// Selects the traffic map `index`.
  void SetActiveMap(int index);
  int ActiveMap() const { return activeMap_; }
  /// Makes traffic spawn and despawn around `t`.
  void AddMonitoredTransform(lk::SceneObject& t);
  const std::vector<lk::Ref<lk::SceneObject>>& MonitoredTransforms() const { return monitored_; }
  /// Tries once to add an AI vehicle (-1: any road, any lane); may add none. True when one was added.
  bool SpawnRandomTrafficVehicle(int road, int lane);

 protected:
  void OnCreate() override;

 private:
  int activeMap_ = -1;
  std::vector<lk::Ref<lk::SceneObject>> monitored_;
  std::vector<lk::Ref<lk::SceneObject>> vehicles_;
  std::vector<bool> pointUsed_;
};
