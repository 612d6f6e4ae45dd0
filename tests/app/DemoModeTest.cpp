// The windowed game's demo mode, on the game scene stepped headless (the window only brings the
// presses, which the test makes itself).
#include "app/DemoMode.h"

#include <gtest/gtest.h>

#include "ads/AdsPersonlize.h"
#include "bike/BikeControl.h"
#include "engine/physics/Collider.h"
#include "session/GameManager.h"
#include "support/Require.h"
#include "support/TestWorld.h"

namespace {

struct DemoWorld {
  lk::test::TestWorld world{lk::test::WorldOptions().Physics().GameScene("Garage").WarmFrames(1)};
  lk::app::DemoMode demo{world.rt, 9};
  void RunFor(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds / lk::test::kFrame); ++i) {
      demo.BeforeFrame();
      world.Step();
    }
  }
  /// The player answers the consent screen of a new data folder.
  void AnswerConsent() {
    if (AdsPersonlize* consent = world.rt.FindObjectOfType<AdsPersonlize>()) consent->Continue();
    world.Step();
  }
  bool Riding() const { return GameManager::Instance && GameManager::Instance->bikeScript; }
};

TEST(DemoMode, TheConsentQuestionWaitsForThePlayer) {
  DemoWorld w;
  ASSERT_TRUE(w.world.rt.FindObjectOfType<AdsPersonlize>()) << "a new data folder asks first";
  w.RunFor(130.0);
  EXPECT_FALSE(w.demo.Active());
  EXPECT_TRUE(w.world.rt.FindObjectOfType<AdsPersonlize>()) << "unanswered";
}

TEST(DemoMode, AMinuteWithoutAPressStartsARideThatAPressEnds) {
  DemoWorld w;
  w.AnswerConsent();
  ASSERT_TRUE(GameManager::Instance && GameManager::Instance->OnMainMenu());
  w.RunFor(59.0);
  EXPECT_FALSE(w.demo.Active());
  EXPECT_FALSE(w.Riding());
  w.RunFor(12.0);
  ASSERT_TRUE(w.demo.Active());
  ASSERT_TRUE(w.Riding()) << "the pilot started a ride";
  const lk::Vector3 start = GameManager::Instance->bikeScript->GetTransform().Position();
  w.RunFor(20.0);
  EXPECT_GT(lk::Vector3::Distance(GameManager::Instance->bikeScript->GetTransform().Position(), start), 50.0f)
      << "and rides it";

  EXPECT_TRUE(w.demo.OnPlayerPress()) << "the press is the demo's";
  EXPECT_FALSE(w.demo.Active());
  w.RunFor(1.0);
  ASSERT_TRUE(GameManager::Instance);
  EXPECT_FALSE(w.Riding());
  EXPECT_TRUE(GameManager::Instance->OnMainMenu()) << "back on the main menu for the player";
  EXPECT_FALSE(w.demo.OnPlayerPress()) << "a press outside a demo goes to the game";
}

TEST(DemoMode, APressOnTheMenuStartsTheMinuteAgain) {
  DemoWorld w;
  w.AnswerConsent();
  w.RunFor(40.0);
  EXPECT_FALSE(w.demo.OnPlayerPress());
  w.RunFor(40.0);
  EXPECT_FALSE(w.demo.Active()) << "80 s on the menu, but a press at 40 s";
  w.RunFor(25.0);
  EXPECT_TRUE(w.demo.Active());
}

// The demo rides for show: what it collects pays the player nothing, while a ride of the
// player's own pays again.
TEST(DemoMode, ADemoRideLeavesThePlayersPointsAlone) {
  DemoWorld w;
  w.AnswerConsent();
  w.world.rt.Prefs().SetInt("NOS", 7);
  w.RunFor(71.0);
  ASSERT_TRUE(w.demo.Active());
  ASSERT_TRUE(w.Riding());
  auto pickup = [&](int i) -> lk::SceneObject& {
    lk::SceneObject* pickups = w.world.rt.ActiveScene()->FindRoot("Pickups");
    EXPECT_TRUE(pickups && pickups->transform.ChildCount() > i);
    return pickups->Child(i);
  };
  // As the bike's trigger does when it rides through one.
  GameManager::Instance->Pickedup(pickup(0));
  EXPECT_FALSE(lk::test::Require<lk::BoxCollider>(pickup(0)).Enabled()) << "collected, for the show";
  w.RunFor(30.0);
  EXPECT_EQ(w.world.rt.Prefs().GetInt("NOS", 0), 7) << "nothing paid to the player";

  ASSERT_TRUE(w.demo.OnPlayerPress());
  w.RunFor(1.0);
  // The player's own ride.
  GameManager& gm = *GameManager::Instance;
  gm.CallGarage();
  w.RunFor(1.0);
  GameManager::Instance->Play();
  for (int i = 0; i < 600 && !w.Riding(); ++i) w.world.Step();
  ASSERT_TRUE(w.Riding());
  GameManager::Instance->Pickedup(pickup(1));
  EXPECT_EQ(w.world.rt.Prefs().GetInt("NOS", 0), 8);
}

}  // namespace
