// Pursuits in the city: a scripted one that ends in an arrest, and the ways a suspect gets away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/physics/RigidBody.h"
#include "engine/services/PreferenceStore.h"
#include "progress/ProgressKeys.h"
#include "backends/ui/UiLayout.h"
#include "pursuit/PursuitHud.h"
#include "pursuit/PursuitManager.h"
#include "session/GameManager.h"
#include "siren/policeSirens.h"
#include "support/Require.h"
#include "support/TestWorld.h"
#include "traffic/SirenYield.h"
#include "traffic/TrafficLaneManager.h"

namespace {

using lk::Quaternion;
using lk::Vector3;

struct CityRide {
  lk::test::TestWorld w{lk::test::WorldOptions().Physics().GameScene("Simple").WarmFrames(1)};
  GameManager& gm = *GameManager::Instance;
  CityRide() {
    gm.CallGarage();
    gm.Play();
    w.rt.RunFor(2.5);
  }
  PursuitManager& P() { return *PursuitManager::Instance; }
  lk::RigidBody& Bike() {
    auto& body = lk::test::Require<lk::RigidBody>(*gm.Player);
    body.SetDetectCollisions(false);  // it glides where it is put, touching nothing
    body.SetKinematic(true);
    return body;
  }
  int Prefs(const progress::Key& k) { return w.rt.Prefs().GetInt(k.name, k.defaultValue); }
  // Puts the bike `behind` metres behind the suspect (negative: ahead) every frame for `seconds`,
  // or until the pursuit ends.
  void Follow(float behind, float seconds) {
    lk::RigidBody& body = Bike();
    TrafficLaneManager& t = *TrafficLaneManager::Instance;
    for (int i = 0; i < static_cast<int>(seconds / 0.02f) && P().Active(); ++i) {
      const lk::SceneObject& car = *t.GetCarData()[static_cast<std::size_t>(P().Suspect())].VehicleObj;
      const Vector3 f = car.transform.Forward();
      body.Teleport(car.transform.Position() - f * behind + Vector3{0, 0.3f, 0}, Quaternion::LookRotation(f));
      w.Step();
    }
  }
};

TEST(Pursuit, AScriptedPursuitEndsInAnArrestThatPaysAndIsStored) {
  CityRide r;
  ASSERT_NE(PursuitManager::Instance.Get(), nullptr);
  ASSERT_TRUE(r.gm.PS && r.gm.PS->moop_enabled) << "the ride starts with the siren on";
  const PursuitManager::Counts before = PursuitManager::GetCounts();
  const int nos = r.Prefs(progress::kNOS), arrests = r.Prefs(progress::kArrestsTotal);
  r.P().StartPursuit();
  ASSERT_TRUE(r.P().Active()) << "no suspect picked";
  const int suspect = r.P().Suspect();
  TrafficLaneManager& t = *TrafficLaneManager::Instance;
  EXPECT_GT(t.TopSpeedOf(suspect), 1.0f) << "the suspect drives at the traffic's cruise";
  // Out of reach nothing happens; within 12 m with the siren on, the arrest takes its 3 s.
  r.Follow(40.0f, 4.0f);
  EXPECT_TRUE(r.P().Active());
  EXPECT_EQ(r.P().ArrestProgress(), 0.0f);
  r.Follow(8.0f, 2.5f);
  EXPECT_TRUE(r.P().Active()) << "arrested before 3 s";
  r.Follow(8.0f, 1.5f);
  ASSERT_FALSE(r.P().Active()) << "not arrested after 4 s within 8 m";
  EXPECT_EQ(PursuitManager::GetCounts().arrests, before.arrests + 1);
  EXPECT_EQ(PursuitManager::GetCounts().rams, before.rams);
  EXPECT_EQ(r.Prefs(progress::kNOS), nos + PursuitManager::kArrestPoints);
  EXPECT_EQ(r.Prefs(progress::kArrestsTotal), arrests + 1);
  EXPECT_NE(r.P().Message().find("arrested"), std::string::npos) << r.P().Message();
  // It pulls over and stops at the kerb.
  r.w.rt.RunFor(3.0);
  ASSERT_NE(t.EntryOf(suspect), nullptr);
  EXPECT_TRUE(SirenYield::Instance->IsYielding(suspect));
  EXPECT_EQ(t.EntryOf(suspect)->VehicleSpeed, 0.0f);
}

TEST(Pursuit, TheSuspectEscapesFarAwayForTenSecondsOrWhenTheTankRunsDry) {
  CityRide r;
  const int escaped = r.Prefs(progress::kPursuitsEscaped);
  const int before = PursuitManager::GetCounts().escapes;
  r.P().StartPursuit();
  ASSERT_TRUE(r.P().Active());
  // 300 m off: gone after 10 s, not before; all the while it is where its lane place is.
  lk::RigidBody& body = r.Bike();
  TrafficLaneManager& t = *TrafficLaneManager::Instance;
  for (int i = 0; i < 550 && r.P().Active(); ++i) {
    body.Teleport(r.P().SuspectPosition() + Vector3{300, 0.3f, 0}, Quaternion::Identity());
    r.w.Step();
    if (i == 449) {
      EXPECT_TRUE(r.P().Active()) << "escaped within 9 s";
    }
    const AIVehicleLaneData* e = t.EntryOf(r.P().Suspect());
    if (r.P().Active() && e) {
      ASSERT_LT(Vector3::Distance(r.P().SuspectPosition(), t.LaneOf(r.P().Suspect())->Bezier.GetPosition(e->VehicleProgress, true)), 3.0f);
    }
  }
  EXPECT_FALSE(r.P().Active());
  EXPECT_EQ(PursuitManager::GetCounts().escapes, before + 1);
  EXPECT_EQ(r.Prefs(progress::kPursuitsEscaped), escaped + 1);

  // Another one, close by, and the tank runs dry.
  r.P().StartPursuit();
  ASSERT_TRUE(r.P().Active());
  r.Follow(30.0f, 1.0f);
  r.gm.count = 0;
  r.w.Step(2);
  EXPECT_FALSE(r.P().Active());
  EXPECT_EQ(PursuitManager::GetCounts().escapes, before + 2);
  EXPECT_NE(r.P().Message().find("tank"), std::string::npos) << r.P().Message();
}

TEST(Pursuit, WithPursuitsSwitchedOffNoneStartsOfItsOwn) {
  for (bool on : {true, false}) {
    CityRide r;
    r.w.rt.Prefs().SetInt("settings.traffic.pursuits", on ? 1 : 0);
    const int before = PursuitManager::GetCounts().started;
    r.w.rt.RunFor(static_cast<double>(PursuitManager::kFirstAfter) + 45.0);
    EXPECT_EQ(PursuitManager::GetCounts().started > before, on) << (on ? "on" : "off");
  }
}

TEST(Pursuit, NoneStartsOfItsOwnOnATankTooLowToChaseOn) {
  CityRide r;
  const int before = PursuitManager::GetCounts().started;
  // Past the time of the first one with the tank kept low: none; a full tank, and one starts.
  const double late = static_cast<double>(PursuitManager::kFirstAfter + PursuitManager::kFirstWithin) + 5.0;
  while (r.w.rt.GetTime().GameTime() < late + 3.0) {
    r.gm.count = static_cast<int>(PursuitManager::kMinFuel) - 5;
    r.w.Step();
  }
  EXPECT_EQ(PursuitManager::GetCounts().started, before) << "a pursuit began with too little fuel to chase on";
  r.gm.count = 120;
  r.w.rt.RunFor(6.0);
  EXPECT_EQ(PursuitManager::GetCounts().started, before + 1);
}

// The lanes slow no car for a corner and put a stopped one back up to speed at once; the suspect
// drives as a car does, else no rider could close on it round the blocks.
TEST(Pursuit, TheSuspectSlowsForTheTurnsAndGainsSpeedAsACarDoes) {
  CityRide r;
  r.P().StartPursuit();
  ASSERT_TRUE(r.P().Active());
  TrafficLaneManager& t = *TrafficLaneManager::Instance;
  lk::RigidBody& body = r.Bike();
  const float dt = 0.02f;
  float last = -1.0f, fastestGain = 0.0f;
  int turnsSeen = 0;
  const TrafficLaneData* lastTurn = nullptr;
  for (int i = 0; i < 3000 && r.P().Active(); ++i) {
    // 60 m behind it: near enough to keep the chase, too far to arrest it.
    const lk::SceneObject& car = *t.GetCarData()[static_cast<std::size_t>(r.P().Suspect())].VehicleObj;
    body.Teleport(car.transform.Position() - car.transform.Forward() * 60.0f + Vector3{0, 0.3f, 0}, Quaternion::LookRotation(car.transform.Forward()));
    r.w.Step();
    TrafficLaneData* lane = t.LaneOf(r.P().Suspect());
    const AIVehicleLaneData* e = t.EntryOf(r.P().Suspect());
    if (!lane || !e) continue;
    if (last >= 0.0f) fastestGain = std::max(fastestGain, e->VehicleSpeed - last);
    last = e->VehicleSpeed;
    if (t.ActiveMapData()->RoadData[static_cast<std::size_t>(lane->RoadID)].IntersectionID < 0 || e->VehicleProgress < 0.5f) continue;
    const Vector3 a = lane->Bezier.GetVelocity(0.0f), b = lane->Bezier.GetVelocity(1.0f);
    const float turn = std::acos(std::clamp(Vector3::Dot(Vector3{a.x, 0, a.z}.Normalized(), Vector3{b.x, 0, b.z}.Normalized()), -1.0f, 1.0f));
    if (turn < 1.0f) continue;  // a turn, not the way straight on
    if (lane != lastTurn) ++turnsSeen;
    lastTurn = lane;
    const float radius = lane->Bezier.GetLength(10, false) / turn;
    ASSERT_LE(e->VehicleSpeed, PursuitManager::CornerSpeed(radius) + 0.02f) << "round a " << radius << " m turn";
  }
  EXPECT_GT(turnsSeen, 0) << "the suspect took no turn to check";
  // Lane speed 1 is 15 m/s: the most it gained in one step, over the step, is its acceleration.
  EXPECT_LE(fastestGain * 15.0f / dt, PursuitManager::kSuspectAccel * 1.05f);
  EXPECT_LT(PursuitManager::CornerSpeed(10.0f), 0.5f) << "a 10 m turn is taken at 7 m/s";
}

// All round, the pointer stands clear of every button, the map, the dial and the gauges, on the
// screen, and on the line from the centre toward the suspect; in windows of other shapes too.
TEST(Pursuit, ThePointerKeepsClearOfTheHudWidgetsAllRound) {
  CityRide r;
  r.P().StartPursuit();
  ASSERT_TRUE(r.P().Active());
  PursuitHud* hud = r.w.rt.FindObjectOfType<PursuitHud>();
  ASSERT_NE(hud, nullptr);
  ASSERT_NE(hud->Pointer.Get(), nullptr);
  const lk::SceneObject* pointer = hud->Pointer.Get();
  const auto under = [](const lk::SceneObject* o, const lk::SceneObject* root) {
    for (const lk::Transform* t = &o->transform; t; t = t->Parent())
      if (&t->Object() == root) return true;
    return false;
  };
  const lk::SceneObject* rideHud = r.gm.GamePlay.Get();
  ASSERT_NE(rideHud, nullptr);
  const auto overlap = [](const lk::PixelRect& a, const lk::PixelRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  const std::vector<std::string> boxes = {"Speed Dial", "Fuel Gauge", "Points Box", "Pursuit Message"};
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1280, 720}, {1600, 720}, {1024, 768}}) {
    for (int angle = 0; angle < 360; angle += 5) {
      hud->ShowPointer(static_cast<float>(angle), 120.0f);
      lk::UiLayout layout;
      layout.Compute(r.w.rt, width, height);
      const int self = layout.IndexOf(pointer);
      ASSERT_GE(self, 0) << "the pointer is not shown";
      const lk::PixelRect p = layout.Bounds(self);
      const std::string where = std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(angle) + " deg";
      EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.width <= static_cast<float>(width) && p.y + p.height <= static_cast<float>(height))
          << "off the screen, " << where;
      // Toward the suspect (on the flat ellipse it runs along, up to 20 degrees off; 20 more where it
      // steps aside of the widgets on its line; window y runs down).
      const float seen = std::atan2(p.CenterX() - static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f - p.CenterY()) * 57.29578f;
      EXPECT_LT(std::fabs(std::remainder(seen - static_cast<float>(angle), 360.0f)), 40.0f) << where;
      int checked = 0;
      for (int i = 0; i < static_cast<int>(layout.Nodes().size()); ++i) {
        const lk::UiNode& n = layout.Nodes()[static_cast<std::size_t>(i)];
        if (under(n.object, pointer) || !under(n.object, rideHud)) continue;
        const bool named = std::find(boxes.begin(), boxes.end(), n.object->Name()) != boxes.end();
        if (!n.button && !n.rawImage && !named) continue;
        ++checked;
        EXPECT_FALSE(overlap(p, layout.Bounds(i))) << "the pointer covers " << n.object->Name() << ", " << where;
      }
      ASSERT_GT(checked, 10) << "the HUD's buttons are not shown";
    }
  }
}

}  // namespace
