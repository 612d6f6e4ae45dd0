// Single cars steered from outside the lane logic: an entry moved to another lane (a far car
// taken to the player's part of the city, a car easing over to the kerb, a suspect changing
// lanes), and the per-car limits the movement step reads.
#include <algorithm>

#include "traffic/TrafficLaneManager.h"

TrafficLaneData* TrafficLaneManager::LaneOf(int VehicleID) {
  if (VehicleID < 0 || static_cast<std::size_t>(VehicleID) >= watch_.size() || !ActiveMapTrafficData) return nullptr;
  return watch_[static_cast<std::size_t>(VehicleID)].lane;
}

AIVehicleLaneData* TrafficLaneManager::EntryOf(int VehicleID) {
  TrafficLaneData* lane = LaneOf(VehicleID);
  if (!lane) return nullptr;
  for (auto& e : lane->ActiveAIVehicles)
    if (e.VehicleID == VehicleID) return &e;
  return nullptr;
}

bool TrafficLaneManager::IsOnLane(int VehicleID, bool farToo) const {
  if (VehicleID < 0 || static_cast<std::size_t>(VehicleID) >= CarObjects.size() ||
      static_cast<std::size_t>(VehicleID) >= watch_.size())
    return false;
  const CarWatch& w = watch_[static_cast<std::size_t>(VehicleID)];
  if (!CarObjects[static_cast<std::size_t>(VehicleID)].IsOnRoad || w.listed || !w.lane) return false;
  if (farToo) return true;
  for (const auto& e : w.lane->ActiveAIVehicles)
    if (e.VehicleID == VehicleID) return e.CalculationMode < 3;
  return false;
}

bool TrafficLaneManager::IsWindowFree(TrafficLaneData& Lane, float Progress) {
  const float g = DistanceBetweenVehicles / Lane.Bezier.GetLength(10, false);
  return IsVehicleInProgress(Lane, Progress - g, 0, 2) == BlockageType::None;
}

bool TrafficLaneManager::MoveEntry(int VehicleID, int RoadID, int LaneID, float Progress) {
  if (!ActiveMapTrafficData || despawning_ || !IsOnLane(VehicleID, true)) return false;
  if (RoadID < 0 || RoadID >= ActiveMapTrafficData->RoadCount) return false;
  TrafficRoadData& road = ActiveMapTrafficData->RoadData[static_cast<std::size_t>(RoadID)];
  if (LaneID < 0 || LaneID >= road.LaneCount || road.IntersectionID >= 0) return false;
  TrafficLaneData& to = road.Lanes[static_cast<std::size_t>(LaneID)];
  TrafficLaneData& from = *watch_[static_cast<std::size_t>(VehicleID)].lane;
  std::size_t index = from.ActiveAIVehicles.size();
  for (std::size_t i = 0; i < from.ActiveAIVehicles.size(); ++i)
    if (from.ActiveAIVehicles[i].VehicleID == VehicleID) index = i;
  if (index == from.ActiveAIVehicles.size()) return false;
  Progress = std::clamp(Progress, 0.0f, 0.999f);
  // The car's own entry does not count against the window when it stays on its lane.
  AIVehicleLaneData moved = from.ActiveAIVehicles[index];
  RemoveEntry(from, index);
  if (!IsWindowFree(to, Progress)) {
    AppendEntry(from, moved);
    return false;
  }
  moved.VehicleProgress = Progress;
  moved.LastBlockageReason = BlockageType::None;
  moved.TimeUntilNextProgressCheck = 0.0f;
  if (moved.CalculationMode >= 3) moved.TimeUntilNextDistanceCheck = 0.0f;
  RoadOccupancy& o = occupancy_[static_cast<std::size_t>(from.RoadID)];
  if (o.claim == VehicleID) o.claim = -1;
  AppendEntry(to, moved);
  CarWatch& w = watch_[static_cast<std::size_t>(VehicleID)];
  w.waitingAtEnd = 0.0f;
  w.placeHeld = 0.0f;
  w.released = false;
  w.standstill = 0.0f;
  w.jumpNext = moved.CalculationMode >= 3;
  return true;
}
