#include "traffic/TrafficLaneManager.h"

#include <algorithm>

#include "platform/Runtime.h"

lk::Ref<TrafficLaneManager> TrafficLaneManager::Instance;

void TrafficLaneManager::OnCreate() {
  if (!Instance) Instance = this;
}

void TrafficLaneManager::Update() {}
void TrafficLaneManager::FixedUpdate() {}

void TrafficLaneManager::SetActiveMap(int MapID) {
  CachedActiveMap = MapID;
  ActiveMapTrafficData = MapID >= 0 && MapID < static_cast<int>(TrafficData.size()) ? &TrafficData[static_cast<std::size_t>(MapID)] : nullptr;
  ResetAllClosedRoads();
}

void TrafficLaneManager::ResetAllClosedRoads() {
  if (!ActiveMapTrafficData) return;
  for (auto& r : ActiveMapTrafficData->RoadData) r.RoadClosed = false;
}

void TrafficLaneManager::AddMonitoredTransform(lk::SceneObject& InTransform) {
  TrafficMonitoredTransforms.emplace_back(InTransform);
  ++CachedTrafficMonitoredTransformCount;
}

void TrafficLaneManager::RemoveMonitoredTransform(lk::SceneObject& InTransform) {
  auto before = TrafficMonitoredTransforms.size();
  std::erase_if(TrafficMonitoredTransforms, [&](const auto& m) { return m == &InTransform; });
  CachedTrafficMonitoredTransformCount -= static_cast<int>(before - TrafficMonitoredTransforms.size());
}

void TrafficLaneManager::ClearMonitoredTransforms() {
  TrafficMonitoredTransforms.clear();
  CachedTrafficMonitoredTransformCount = 0;
}

bool TrafficLaneManager::SpawnRandomTrafficVehicle(int, int) {
  if (spawnPoints.empty()) return false;
  pointUsed_.resize(spawnPoints.size(), false);
  int i = GetRuntime().GetRandom().Range(0, static_cast<int>(spawnPoints.size()));
  if (pointUsed_[static_cast<std::size_t>(i)] || !spawnPoints[static_cast<std::size_t>(i)]) return false;
  lk::SceneObject& at = *spawnPoints[static_cast<std::size_t>(i)];
  lk::SceneObject* car = nullptr;
  if (vehicleTemplate)
    car = &GetRuntime().Instantiate(*vehicleTemplate, at.transform.Position(), at.transform.Rotation());
  else {
    car = &GetRuntime().CreateObject("AI vehicle");
    car->transform.SetPositionAndRotation(at.transform.Position(), at.transform.Rotation());
  }
  pointUsed_[static_cast<std::size_t>(i)] = true;
  CarObjects.emplace_back(*car, std::vector<lk::Ref<lk::SceneObject>>{}, nullptr, nullptr, nullptr);
  ++TotalAIVehicles_;
  return true;
}

void TrafficLaneManager::ActivateSparkAt(lk::Vector3 InPos) {
  if (SparkPool.empty()) return;
  SparkData& s = SparkPool[static_cast<std::size_t>(SparkID)];
  if (s.Obj) s.Obj->transform.SetPosition(InPos);
  if (s.Particle) s.Particle->Play(true);
  SparkID = (SparkID + 1) % 5;
}
