// A car rammed in the city drives itself back to its lane over the navigation mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/Report.h"
#include "engine/physics/NavMesh.h"
#include "engine/physics/RigidBody.h"
#include "session/GameManager.h"
#include "support/TestWorld.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficData.h"
#include "traffic/TrafficLaneManager.h"
#include "support/Require.h"

namespace {

using lk::Vector3;

TEST(RejoinInTheCity, ACarRammedAtSpeed100DrivesBackToItsLaneOnTheRoad) {
  lk::test::TestWorld w(lk::test::WorldOptions().Physics().GameScene("Simple").WarmFrames(1));
  GameManager& gm = *GameManager::Instance;
  gm.CallGarage();
  gm.Play();
  w.rt.RunFor(2.5);
  ASSERT_TRUE(gm.Player);
  TrafficLaneManager& traffic = *TrafficLaneManager::Instance;
  ASSERT_EQ(traffic.TrafficActionWhenHit, TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin);
  const lk::NavMeshSurface* surface = w.rt.FindObjectOfType<lk::NavMeshSurface>(true);
  ASSERT_TRUE(surface && surface->mesh) << "the city has no navigation mesh";

  // The nearest car on its lane; the bike is put behind it at speed 100 (37 m/s).
  VehicleTrafficData* target = nullptr;
  const Vector3 bikeAt = gm.Player->transform.Position();
  for (VehicleTrafficData& car : traffic.GetCarData())
    if (car.VehicleObj && car.IsOnRoad && car.VehicleObj->transform.Position().y > -100 &&
        (!target || Vector3::Distance(car.VehicleObj->transform.Position(), bikeAt) <
                        Vector3::Distance(target->VehicleObj->transform.Position(), bikeAt)))
      target = &car;
  ASSERT_NE(target, nullptr);
  const Vector3 at = target->VehicleObj->transform.Position();
  const Vector3 ahead = target->VehicleObj->transform.Forward();
  auto& body = lk::test::Require<lk::RigidBody>(*gm.Player);
  body.Teleport(at - ahead * 8.0f + Vector3(0, 0.6f, 0), lk::Quaternion::LookRotation(ahead));
  body.SetVelocity(ahead * (100.0f / 2.7f));
  const int hitsBefore = AICarHandler::HitsByPlayer;
  for (int i = 0; i < 50 && target->IsOnRoad; ++i) w.Step();
  ASSERT_FALSE(target->IsOnRoad) << "the bike did not knock the car off its lane";
  EXPECT_GT(AICarHandler::HitsByPlayer, hitsBefore);

  // Back on the lane within a minute, never off the street's mesh on the way.
  const int routesBefore = AICarHandler::RoutesGenerated;
  const int rejoinedBefore = AICarHandler::Rejoined;
  float worstOffMesh = 0;
  int frames = 0;
  for (; frames < 3000 && !target->IsOnRoad; ++frames) {
    w.Step();
    const Vector3 p = target->VehicleObj->transform.Position();
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    lk::NavMeshHit hit;
    worstOffMesh = std::max(worstOffMesh, surface->mesh->SamplePosition(p, hit, 20.0f) ? hit.distance : 20.0f);
  }
  EXPECT_TRUE(target->IsOnRoad) << "still off its lane after " << frames * 0.02 << " s";
  EXPECT_GT(AICarHandler::RoutesGenerated, routesBefore) << "it came back without a route";
  EXPECT_GT(AICarHandler::Rejoined, rejoinedBefore) << "it was put back from far away, not driven";
  EXPECT_LT(worstOffMesh, 4.0f) << "the car left the road on its way back";
}

// The installed baker behind a gate the test opens: a bake that takes as long as the test wants.
class GatedBaker final : public lk::NavMeshBaker {
 public:
  explicit GatedBaker(lk::NavMeshBaker& real) : real_(real) {}
  lk::NavMeshBakeResult Bake(const lk::NavMeshSource& source, const lk::NavMeshBuildSettings& settings,
                             lk::Log& log) override {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
    lock.unlock();
    return real_.Bake(source, settings, log);
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  lk::NavMeshBaker& real_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The city's bake in the background, as the windowed game does it on a cold cache: the scene is
// there at once without a mesh, a car knocked off its lane meanwhile waits (no failed route) and
// drives back once the mesh has come.
TEST(RejoinInTheCity, ACarHitWhileTheMeshBakesWaitsAndDrivesBackOnceItIsThere) {
  lk::NavMeshBaker* real = lk::GetNavMeshBaker();
  ASSERT_NE(real, nullptr);
  GatedBaker gated(*real);
  struct Restore {
    lk::NavMeshBaker* real;
    ~Restore() {
      lk::SetNavMeshBaker(real);
      lk::SetNavMeshBakeInBackground(false);
    }
  } restore{real};
  lk::SetNavMeshBaker(&gated);
  lk::SetNavMeshBakeInBackground(true);
  lk::test::TestWorld w(lk::test::WorldOptions().Physics().GameScene("Simple").WarmFrames(1));
  // Declared after the world: a failed assertion still opens the gate before the scene (and the
  // bake it waits for) goes.
  struct OpenOnExit {
    GatedBaker& g;
    ~OpenOnExit() { g.Open(); }
  } openOnExit{gated};

  const lk::NavMeshSurface* surface = w.rt.FindObjectOfType<lk::NavMeshSurface>(true);
  ASSERT_NE(surface, nullptr);
  EXPECT_TRUE(surface->baking);
  EXPECT_FALSE(surface->mesh);
  GameManager& gm = *GameManager::Instance;
  gm.CallGarage();
  gm.Play();
  w.rt.RunFor(2.5);
  // The car nearest the bike: one far away is put back on its lane without a route.
  VehicleTrafficData* target = nullptr;
  const Vector3 bikeAt = gm.Player->transform.Position();
  auto distance = [&](const VehicleTrafficData& c) { return Vector3::Distance(c.VehicleObj->transform.Position(), bikeAt); };
  for (VehicleTrafficData& car : TrafficLaneManager::Instance->GetCarData())
    if (car.VehicleObj && car.CarHandler && car.IsOnRoad && (!target || distance(car) < distance(*target))) target = &car;
  ASSERT_NE(target, nullptr);
  const int failuresBefore = AICarHandler::RouteFailures, routesBefore = AICarHandler::RoutesGenerated;
  target->CarHandler->DebugBringOffRoad();
  w.rt.RunFor(6.0);  // past the first route's delay, several times over
  EXPECT_FALSE(target->IsOnRoad);
  EXPECT_EQ(AICarHandler::RouteFailures, failuresBefore) << "the car gave up on a mesh still baking";
  EXPECT_EQ(AICarHandler::RoutesGenerated, routesBefore);
  EXPECT_TRUE(surface->baking);

  gated.Open();
  while (surface->baking) {
    w.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(surface->mesh) << "the bake ended without a mesh";
  EXPECT_TRUE(w.rt.GetLog().ContainsFragment("City: navigation mesh of "));
  for (int i = 0; i < 1000 && AICarHandler::RoutesGenerated == routesBefore; ++i) w.Step();
  EXPECT_GT(AICarHandler::RoutesGenerated, routesBefore) << "no route once the mesh was there";
  EXPECT_EQ(AICarHandler::RouteFailures, failuresBefore);
}

}  // namespace

// The report of a ride that rams one car again and again: hits by the player, a fire, the
// explosion some seconds later with the burnt body, and no car below the road all along.
TEST(RejoinInTheCity, RepeatedHitsBurnAndExplodeACarAndTheReportSaysSo) {
  lk::test::TestWorld w(lk::test::WorldOptions().Physics().GameScene("Simple").WarmFrames(1));
  GameManager& gm = *GameManager::Instance;
  gm.CallGarage();
  gm.Play();
  w.rt.RunFor(2.5);
  TrafficLaneManager& traffic = *TrafficLaneManager::Instance;
  VehicleTrafficData* target = nullptr;
  for (VehicleTrafficData& car : traffic.GetCarData())
    if (car.VehicleObj && car.IsOnRoad && car.VehicleObj->transform.Position().y > -100 &&
        (!target || Vector3::Distance(car.VehicleObj->transform.Position(), gm.Player->transform.Position()) <
                        Vector3::Distance(target->VehicleObj->transform.Position(), gm.Player->transform.Position())))
      target = &car;
  ASSERT_NE(target, nullptr);
  AICarHandler& driver = *target->CarHandler;
  auto& body = lk::test::Require<lk::RigidBody>(*gm.Player);
  const int firesBefore = AICarHandler::Fires, explosionsBefore = AICarHandler::Explosions;
  // Rammed from behind at several speeds until it burns (at most eight tries).
  for (int ram = 0; ram < 8 && driver.VehicleHealth > 0.0f; ++ram) {
    const Vector3 at = target->VehicleObj->transform.Position();
    const Vector3 ahead = target->VehicleObj->transform.Forward();
    body.Teleport(at - ahead * 8.0f + Vector3(0, 0.6f, 0), lk::Quaternion::LookRotation(ahead));
    body.SetVelocity(ahead * (40.0f + 5.0f * static_cast<float>(ram % 3)));
    w.rt.RunFor(1.0);
  }
  ASSERT_LE(driver.VehicleHealth, 0.0f) << "eight rams did not set the car on fire";
  EXPECT_GT(AICarHandler::Fires, firesBefore);
  w.rt.RunFor(12.0);  // burns down from at most 0 to -0.5 in 10 s
  EXPECT_TRUE(driver.IsDestroyed);
  EXPECT_GT(AICarHandler::Explosions, explosionsBefore);
  const nlohmann::json report = nlohmann::json::parse(lk::app::BuildReport(w.rt));
  const nlohmann::json& t = report["traffic"];
  EXPECT_GT(t["hitsByPlayer"].get<int>(), 0);
  EXPECT_GT(t["exploded"].get<int>(), 0);
  EXPECT_GT(t["burning"].get<int>(), 0);
  EXPECT_EQ(t["belowRoad"].get<int>(), 0);
  EXPECT_EQ(t["intersectionConflicts"].get<int>(), 0);
}
