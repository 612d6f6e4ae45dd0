// The city kept busy around the player: far cars come back ahead of the bike, unseen.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/physics/RigidBody.h"
#include "session/GameManager.h"
#include "support/Require.h"
#include "support/TestWorld.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficRecycler.h"

namespace {

using lk::Quaternion;
using lk::Vector3;

TEST(TrafficRecycler, TheFrustumHoldsWhatIsAheadWithinTheViewOnly) {
  TrafficRecycler::View v;  // at the origin, looking along +z, 60 degrees high, 2.4 wide
  v.aspect = 16.0f / 9.0f;
  struct Case {
    Vector3 p;
    float radius;
    bool in;
  } cases[] = {
      {{0, 0, 50}, 0, true},      {{0, 0, -5}, 0, false},   {{0, 0, -5}, 6, true},  // behind, or reaching past the camera
      {{50, 0, 50}, 0, true},     {{90, 0, 50}, 0, false},  {{0, 40, 50}, 0, false},  // beside and above the edges
      {{0, 28, 50}, 0, true},     {{0, 0, 1100}, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TrafficRecycler::InFrustum(v, c.p, c.radius), c.in) << c.p.x << " " << c.p.y << " " << c.p.z;
  v.rotation = Quaternion::Euler(0, 90, 0);  // looking along +x
  EXPECT_TRUE(TrafficRecycler::InFrustum(v, {50, 0, 0}, 0));
  EXPECT_FALSE(TrafficRecycler::InFrustum(v, {0, 0, 50}, 0));
}

// The bike glides along Market Street and back (without touching anything); every car that comes
// up from the far band's pool or goes down into it does so out of the camera's sight, the
// population stays, and the cars left behind are brought ahead.
TEST(TrafficRecycler, FarCarsComeBackAheadAndNoneAppearsOrVanishesInView) {
  lk::test::TestWorld w(lk::test::WorldOptions().Physics().GameScene("Simple").WarmFrames(1));
  GameManager& gm = *GameManager::Instance;
  gm.CallGarage();
  gm.Play();
  w.rt.RunFor(2.5);
  ASSERT_TRUE(gm.Player);
  TrafficLaneManager& traffic = *TrafficLaneManager::Instance;
  TrafficRecycler& recycler = *TrafficRecycler::Instance;
  const int cars = traffic.TotalAIVehicles();
  ASSERT_EQ(cars, 30);
  auto& body = lk::test::Require<lk::RigidBody>(*gm.Player);
  body.SetDetectCollisions(false);
  body.SetKinematic(true);

  const float speed = 20.0f, dt = 0.02f;
  float x = -330.0f, dir = 1.0f;
  auto up = [&](const VehicleTrafficData& c) { return c.VehicleObj && c.VehicleObj->transform.Position().y > -1000.0f; };
  std::vector<bool> wasUp;
  std::vector<Vector3> lastAt;
  for (const auto& c : traffic.GetCarData()) {
    wasUp.push_back(up(c));
    lastAt.push_back(c.VehicleObj ? c.VehicleObj->transform.Position() : Vector3{});
  }
  int changes = 0, seenChanges = 0;
  for (int frame = 0; frame < 4000; ++frame) {
    x += dir * speed * dt;
    if (std::fabs(x) > 330.0f) dir = -dir;
    body.Teleport({x, 0.3f, -1.75f * dir}, Quaternion::Euler(0, dir > 0 ? 90.0f : -90.0f, 0));
    body.SetVelocity({dir * speed, 0, 0});
    w.Step();
    const auto& data = traffic.GetCarData();
    for (std::size_t i = 0; i < data.size(); ++i) {
      const bool nowUp = up(data[i]);
      // (The first frames follow the bike's jump to the street's end.)
      if (nowUp != wasUp[i] && data[i].IsOnRoad && frame > 50) {
        ++changes;
        // Where it is seen from: where it came up, or where it was before it went down.
        const Vector3 at = nowUp ? data[i].VehicleObj->transform.Position() : lastAt[i];
        if (recycler.Seen(at)) {
          ++seenChanges;
          ADD_FAILURE() << "car " << i << (nowUp ? " came up" : " went down") << " in view at " << at.x << " " << at.z
                        << ", bike at " << x;
        }
      }
      wasUp[i] = nowUp;
      if (data[i].VehicleObj) lastAt[i] = data[i].VehicleObj->transform.Position();
    }
    if (seenChanges > 5) break;
  }
  EXPECT_EQ(traffic.TotalAIVehicles(), cars) << "the population changed";
  EXPECT_GT(recycler.Recycled(), 10);
  EXPECT_GT(changes, 10) << "no car came up or went down: nothing was checked";
  EXPECT_GE(recycler.NearPlayerMedian(), 5);
}

}  // namespace
