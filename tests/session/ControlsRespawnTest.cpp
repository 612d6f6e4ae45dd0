// The ride HUD's driving controls as the bike sees them, and the water drop with its fade and
// respawn at the nearest point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/Collider.h"
#include "engine/physics/RigidBody.h"
#include "support/SessionWorld.h"
#include "support/Require.h"

namespace session_test {
namespace {

// The scene owns the new object; the reference is good for as long as the scene keeps it.
lk::SceneObject& Point(SessionWorld& w, const std::string& name, lk::Vector3 at) {
  lk::SceneObject& p = w.rt.ActiveScene()->CreateObject(name);
  p.transform.SetPosition(at);
  return p;
}

TEST(RespawnTest, NearestPointWinsAndTheEarlierOneOnATie) {
  struct Case {
    const char* name;
    std::vector<lk::Vector3> points;
    lk::Vector3 bike;
    int expected;
  };
  // In the first case the distances are about 40.3, 11.2 and 90.1, so index 1 wins. In the third
  // they are 100, 20 and 20: a point replaces the best so far only if it is strictly nearer, so
  // index 1 stays ahead of index 2.
  const std::vector<Case> cases = {
      {"nearest", {{0, 0, 0}, {50, 0, 0}, {10, 0, 90}}, {40, 0, 5}, 1},
      {"tie goes to the earlier", {{-10, 0, 0}, {10, 0, 0}, {0, 0, 30}}, {0, 0, 0}, 0},
      {"a tie after a farther point", {{0, 0, 100}, {0, 0, -20}, {0, 0, 20}}, {0, 0, 0}, 1},
      {"a single point", {{7, 1, 7}}, {500, 0, 500}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionWorld w;
    w.StartRide();
    GameManager& gm = w.Gm();
    // The ride's scene brings its own points, which would compete with those of the case.
    gm.Respawn_Objects.clear();
    for (std::size_t i = 0; i < c.points.size(); ++i) gm.Respawn_Objects.emplace_back(Point(w, std::string("P").append(std::to_string(i)), c.points[i]));
    // The bike lies almost on its side and faces elsewhere, so the upright check below can't pass
    // on the pose it already had.
    gm.Player->transform.SetPositionAndRotation(c.bike, lk::Quaternion::Euler(0, 135, 80));
    gm.ReSpawn();
    // The bike is set down 1.5 m above the point.
    const lk::Vector3 at = c.points[static_cast<std::size_t>(c.expected)] + lk::Vector3(0, 1.5f, 0);
    EXPECT_LT(lk::Vector3::Distance(gm.Player->transform.Position(), at), 1e-4f);
    // Upright, facing the world's forward, whatever the heading before.
    EXPECT_LT(lk::Quaternion::Angle(gm.Player->transform.Rotation(), lk::Quaternion::Identity()), 0.01f);
    // Dist keeps one distance for each point, in list order, measured from where the bike was
    // before the move.
    for (std::size_t i = 0; i < c.points.size(); ++i)
      EXPECT_NEAR(gm.Dist[i], lk::Vector3::Distance(c.bike, c.points[i]), 1e-3f);
    EXPECT_EQ(gm.Respawn_Objects.size(), c.points.size());  // the list itself is unchanged
  }
}

// A point turned to face inland turns the bike with it; whatever gear the bike fell in with, it
// comes back in first gear with the engine at idle.
TEST(RespawnTest, TheBikeFacesThePointsWayInFirstGear) {
  for (const float yaw : {0.0f, 180.0f, 90.0f}) {
    SCOPED_TRACE("point yaw " + std::to_string(yaw));
    SessionWorld w;
    w.StartRide();
    GameManager& gm = w.Gm();
    BikeControl& bike = w.Bike();
    // With a single point left, it is chosen however far off the bike is, and only the pose and
    // the gear are in question.
    gm.Respawn_Objects.clear();
    lk::SceneObject& p = Point(w, "Quay", {20, 0.6f, 40});
    p.transform.SetEulerAngles({0, yaw, 0});
    gm.Respawn_Objects.emplace_back(p);
    bike.currentGear = 5;
    bike.motorRPM = 4200.0f;
    gm.Player->transform.SetPositionAndRotation({20, -2, 70}, lk::Quaternion::Euler(0, 10, 30));
    gm.ReSpawn();
    EXPECT_LT(lk::Quaternion::Angle(gm.Player->transform.Rotation(), lk::Quaternion::Euler(0, yaw, 0)), 0.01f);
    // The point's own height counts: 0.6 + 1.5 = 2.1.
    EXPECT_LT(lk::Vector3::Distance(gm.Player->transform.Position(), lk::Vector3(20, 2.1f, 40)), 1e-4f);
    EXPECT_EQ(bike.currentGear, 1);
    // Neutral is a flag apart from currentGear, so gear 1 alone would not show that the bike is in
    // gear.
    EXPECT_FALSE(bike.NeutralGear);
    EXPECT_FLOAT_EQ(bike.motorRPM, bike.bikeSetting.idleRPM);
  }
}

// The times from the drop: the respawn comes at 1 s and the black screen goes at 2.5 s. Both
// moments are checked one step before and right on the step.
TEST(RespawnTest, WaterFadesOutRespawnsAndFadesBackOnceAtATime) {
  SessionWorld w;
  w.StartRide();
  GameManager& gm = w.Gm();
  BikeControl& bike = w.Bike();
  lk::RigidBody& body = lk::test::Require<lk::RigidBody>(*gm.Player);
  // Controls are held down before the drop, so the zeros checked after it show that the drop let
  // go of them.
  gm.Accelration(1);
  gm.Nitro(true);
  gm.HandBrake(true);
  gm.Steering(-1);
  gm.Player->transform.SetPosition({3, 0, 2});

  gm.DroppedIntoWater();
  EXPECT_TRUE(gm.respawingOnce);
  EXPECT_TRUE(IsShown(gm.BlackScreen));
  EXPECT_FALSE(w.ChaseCamera().Enabled());  // the camera stays where it is
  // The drag brakes the sinking bike; the respawn has to take it off again, or the bike would
  // crawl on land.
  EXPECT_FLOAT_EQ(body.Drag(), 10.0f);
  EXPECT_EQ(bike.accelFwd, 0.0f);
  EXPECT_EQ(bike.steerAmount, 0.0f);
  EXPECT_FALSE(bike.shift);
  EXPECT_FALSE(bike.brake);
  EXPECT_TRUE(IsShown(gm.GamePlay));  // the HUD stays, and its controls still write
  gm.Accelration(1);
  EXPECT_EQ(bike.accelFwd, 1.0f);

  w.StepFor(0.5);
  gm.DroppedIntoWater();  // during the fade: nothing new starts
  // 0.5 + 0.48 = 0.98 s, one step of 0.02 s short of the respawn.
  w.StepFor(0.48);
  EXPECT_EQ(bike.stats.waterRespawns, 0);
  w.Step();  // 1 s
  EXPECT_EQ(bike.stats.waterRespawns, 1);
  EXPECT_TRUE(w.ChaseCamera().Enabled());
  EXPECT_FLOAT_EQ(body.Drag(), 0.0f);
  EXPECT_LT(lk::Vector3::Distance(gm.Player->transform.Position(), gm.Respawn_Objects[0]->transform.Position() +
                                                                        lk::Vector3(0, 1.5f, 0)),
            1e-3f);
  EXPECT_TRUE(IsShown(gm.BlackScreen));
  // 1 + 1.48 = 2.48 s, again one step short, this time of the end of the fade.
  w.StepFor(1.48);
  EXPECT_TRUE(IsShown(gm.BlackScreen));
  w.Step();  // 2.5 s
  EXPECT_FALSE(IsShown(gm.BlackScreen));
  EXPECT_FALSE(gm.respawingOnce);
  // A second fade started by the drop at 0.5 s would have respawned the bike at 1.5 s and made
  // this 2.
  EXPECT_EQ(bike.stats.waterRespawns, 1);  // the second drop was ignored

  gm.DroppedIntoWater();  // after the fade a new drop starts a new fade
  w.StepFor(1.0);
  EXPECT_EQ(bike.stats.waterRespawns, 2);
}

TEST(RespawnTest, PauseHoldsTheFade) {
  SessionWorld w;
  w.StartRide();
  GameManager& gm = w.Gm();
  gm.DroppedIntoWater();
  w.StepFor(0.5);
  gm.Pause_Resume();
  // Far longer than the 0.5 s the fade still needs, so a fade that ran on during the pause would
  // respawn the bike here.
  w.StepFor(3.0);
  EXPECT_EQ(w.Bike().stats.waterRespawns, 0);
  EXPECT_TRUE(IsShown(gm.BlackScreen));
  gm.Pause_Resume();
  // Only unpaused time counts: 0.5 + 0.52 = 1.02 s, just past the respawn at 1 s.
  w.StepFor(0.52);
  EXPECT_EQ(w.Bike().stats.waterRespawns, 1);
}

TEST(RespawnTest, WithoutRespawnPointsTheBikeIsResetWhereItIs) {
  SessionWorld w;
  w.StartRide();
  GameManager& gm = w.Gm();
  gm.Respawn_Objects.clear();
  gm.Player->transform.SetPosition({4, 2, 4});
  gm.ReSpawn();
  EXPECT_TRUE(w.rt.GetLog().Contains("ReSpawn: no respawn point in the scene; the bike is reset where it is"));
  // The lift of 1.5 m applies here too: 2 + 1.5 = 3.5, with x and z unchanged.
  EXPECT_LT(lk::Vector3::Distance(gm.Player->transform.Position(), {4, 3.5f, 4}), 1e-4f);
}

TEST(BikeZonesTest, WaterEveryEntryAndFinishHandsOverThePickup) {
  SessionWorld w;
  w.StartRide();
  GameManager& gm = w.Gm();
  lk::Scene& scene = *w.rt.ActiveScene();
  lk::SceneObject& water = scene.CreateObject("Pond");
  water.SetTag("Water");
  auto& waterZone = water.AddComponent<lk::BoxCollider>();
  // Picked by its place among the children, so reordering the scene's pickups changes which one is
  // tested; it has to be one that adds 1 to NOS.
  lk::SceneObject& pickup = scene.FindRoot("Pickups")->Child(3);
  const int nos = w.Store().GetInt("NOS", 0);

  // The trigger is dispatched directly, so the bike need not be moved into the zone.
  w.rt.DispatchTrigger(*gm.Player, lk::test::Require<lk::Collider>(pickup));
  EXPECT_EQ(w.Store().GetInt("NOS", 0), nos + 1);
  // A taken pickup loses its collider, which keeps it from being collected again.
  EXPECT_FALSE(lk::test::Require<lk::BoxCollider>(pickup).Enabled());

  w.rt.DispatchTrigger(*gm.Player, waterZone);
  EXPECT_TRUE(gm.respawingOnce);
  // Outlasts the 2.5 s of the fade, which clears respawingOnce; otherwise the flag would still be
  // set from the first entry and the next check would prove nothing.
  w.StepFor(3.0);
  w.rt.DispatchTrigger(*gm.Player, waterZone);  // entered again: handled again
  EXPECT_TRUE(gm.respawingOnce);

  water.SetTag("Untagged");
  // The fade of the second entry is still running, so the flag is cleared by hand to show whether
  // the untagged zone sets it.
  gm.respawingOnce = false;
  w.rt.DispatchTrigger(*gm.Player, waterZone);  // other tags are ignored
  EXPECT_FALSE(gm.respawingOnce);
}

TEST(ControlsTest, ButtonsWriteTheBikesInputsAndTheTypeSwitchShowsTheSteeringButtons) {
  SessionWorld w;
  w.StartRide();
  GameManager& gm = w.Gm();
  BikeControl& b = w.Bike();
  // The three amounts differ, so a value written to the wrong input would show.
  gm.Accelration(0.5f);
  gm.Brake(-1.0f);
  gm.Steering(0.3f);
  gm.HandBrake(true);
  gm.Nitro(true);
  EXPECT_EQ(b.accelFwd, 0.5f);
  EXPECT_EQ(b.accelBack, -1.0f);
  EXPECT_EQ(b.steerAmount, 0.3f);
  EXPECT_TRUE(b.brake);
  EXPECT_TRUE(b.shift);
  w.Step();
  EXPECT_TRUE(b.brake);  // touch mode keeps what the HUD wrote
  gm.reset_all_inputs();
  EXPECT_EQ(b.accelFwd, 0.0f);
  EXPECT_EQ(b.accelBack, 0.0f);
  EXPECT_EQ(b.steerAmount, 0.0f);
  EXPECT_FALSE(b.brake);
  EXPECT_FALSE(b.shift);

  gm.ControlType(true);
  EXPECT_TRUE(b.useTilt);
  // Steering by tilt makes the left and right buttons pointless, so they go, and come back with
  // touch steering.
  EXPECT_FALSE(IsShown(gm.LRBtn));
  gm.ControlType(false);
  EXPECT_FALSE(b.useTilt);
  EXPECT_TRUE(IsShown(gm.LRBtn));

  gm.Player->transform.SetPositionAndRotation({1, 0.2f, 9}, lk::Quaternion::Euler(0, 0, 90));  // on its side
  // The reset rights the bike on the spot and lifts it: x and z stay, and y goes from 0.2 to 1.7.
  gm.Reset_player();
  EXPECT_LT(lk::Vector3::Distance(gm.Player->transform.Position(), {1, 1.7f, 9}), 1e-4f);
  EXPECT_LT(lk::Quaternion::Angle(gm.Player->transform.Rotation(), lk::Quaternion::Identity()), 0.01f);
}

}  // namespace
}  // namespace session_test
