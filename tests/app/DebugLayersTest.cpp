// The debug overlay's layers, drawn from a ride in the city: each draws from its system's data,
// and drawing every layer on every frame leaves the ride exactly as it would have been.
#include <gtest/gtest.h>

#include <vector>

#include "app/DebugLayers.h"
#include "bike/BikeControl.h"
#include "engine/physics/RigidBody.h"
#include "session/GameManager.h"
#include "support/Require.h"
#include "support/TestWorld.h"
#include "traffic/TrafficLaneManager.h"

namespace {

using lk::app::DebugLayer;

struct RideState {
  std::vector<lk::Vector3> positions;  // the bike's body, then every traffic car
  std::vector<std::size_t> lines;      // lines per layer in the last frame (when drawn)
};

RideState Ride(bool draw) {
  lk::test::TestWorld w(lk::test::WorldOptions().Physics().GameScene("Simple").WarmFrames(1));
  GameManager& gm = *GameManager::Instance;
  gm.CallGarage();
  gm.Play();
  w.rt.GetInput().SetAxis("Vertical", 1.0f);
  w.rt.GetInput().SetAxis("Horizontal", 0.3f);
  RideState s;
  s.lines.assign(lk::app::DebugLayerNames().size(), 0);
  lk::DebugLines lines;
  for (int frame = 0; frame < 200; ++frame) {
    w.Step();
    if (!draw) continue;
    for (std::size_t layer = 0; layer < s.lines.size(); ++layer) {
      lines.Clear();
      lk::app::DrawDebugLayer(w.rt, static_cast<DebugLayer>(layer), lines);
      s.lines[layer] = lines.Count();
    }
  }
  s.positions.push_back(lk::test::Require<lk::RigidBody>(*gm.bikeScript).Position());
  for (const auto& car : TrafficLaneManager::Instance->GetCarData())
    if (car.VehicleObj) s.positions.push_back(car.VehicleObj->transform.Position());
  return s;
}

TEST(DebugLayersTest, EveryLayerDrawsFromTheRideAndWatchingChangesNothing) {
  const RideState watched = Ride(true);
  const RideState alone = Ride(false);
  for (std::size_t layer = 0; layer < watched.lines.size(); ++layer)
    EXPECT_GT(watched.lines[layer], 0u) << lk::app::DebugLayerNames()[layer];
  ASSERT_GT(alone.positions.size(), 1u);  // the bike and some traffic
  EXPECT_EQ(watched.positions, alone.positions);
}

TEST(DebugLayersTest, NamesCycleThroughEveryLayerAndBackToOff) {
  lk::app::DebugOverlay overlay;
  std::vector<std::string_view> seen;
  for (overlay.Cycle(); overlay.shown; overlay.Cycle()) seen.push_back(lk::app::DebugLayerName(*overlay.shown));
  EXPECT_EQ(seen, lk::app::DebugLayerNames());
  for (std::string_view name : seen) EXPECT_EQ(lk::app::DebugLayerName(*lk::app::DebugLayerByName(name)), name);
  EXPECT_FALSE(lk::app::DebugLayerByName("colliders"));
}

}  // namespace
