#include "traffic/TrafficLaneManager.h"

#include <algorithm>

#include "platform/Runtime.h"

lk::Ref<TrafficLaneManager> TrafficLaneManager::Instance;

void TrafficLaneManager::OnCreate() { Instance = this; }

int TrafficLaneManager::TotalAIVehicles() const {
  return static_cast<int>(std::count_if(vehicles_.begin(), vehicles_.end(), [](const auto& v) { return bool(v); }));
}

void TrafficLaneManager::SetActiveMap(int index) { activeMap_ = index; }

void TrafficLaneManager::AddMonitoredTransform(lk::SceneObject& t) {
  for (const auto& m : monitored_)
    if (m == &t) return;
  monitored_.emplace_back(t);
}

bool TrafficLaneManager::SpawnRandomTrafficVehicle(int /*road*/, int /*lane*/) {
  if (spawnPoints.empty()) return false;
  pointUsed_.resize(spawnPoints.size(), false);
  // One attempt: a random point, which may be taken already (then nothing is added).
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
  vehicles_.emplace_back(*car);
  return true;
}
