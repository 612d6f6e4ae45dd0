// The keyboard and controller as the ride HUD's driving buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "settings/GameSettings.h"
#include "engine/physics/RigidBody.h"
#include "session/KeyboardControls.h"
#include "siren/policeSirens.h"
#include "support/SessionWorld.h"
#include "support/Require.h"

namespace session_test {
namespace {

TEST(KeyboardControlsTest, AxesAndKeysReachTheBikeAsItsDeviceInput) {
  SessionWorld w;
  w.StartRide();
  lk::Input& in = w.rt.GetInput();
  in.SetAxis("Vertical", 0.6f);
  in.SetAxis("Horizontal", -1.0f);
  in.SetKey("Space", true);
  in.SetKey("LeftShift", true);
  w.Step();
  EXPECT_EQ(w.Bike().devices, (RideInput{0.6f, 0.0f, -1.0f, true, true}));
  EXPECT_EQ(w.Bike().StepInput(), w.Bike().devices);
  EXPECT_EQ(w.Bike().HudInput(), RideInput{});  // the on-screen controls are not touched

  // Backward is the brake, which the bike takes as its throttle while the accelerator is off.
  in.SetAxis("Vertical", -1.0f);
  in.SetKey("Space", false);
  in.SetKey("LeftShift", false);
  w.Step();
  EXPECT_EQ(w.Bike().StepInput(), (RideInput{0.0f, -1.0f, -1.0f, false, false}));
  EXPECT_FLOAT_EQ(w.Bike().Accel(), -1.0f);
}

TEST(KeyboardControlsTest, AnIdleKeyboardLeavesAHeldScreenButtonAlone) {
  SessionWorld w;
  w.StartRide();
  w.Gm().Accelration(1.0f);  // the on-screen accelerator, held
  w.Gm().Steering(1.0f);
  w.Step(10);
  EXPECT_EQ(w.Bike().StepInput(), (RideInput{1.0f, 0.0f, 1.0f, false, false}));
  // A key for the other way does not release the button: the bike takes the stronger of each.
  w.rt.GetInput().SetAxis("Vertical", -1.0f);
  w.rt.GetInput().SetAxis("Horizontal", -0.5f);
  w.Step();
  EXPECT_FLOAT_EQ(w.Bike().accelFwd, 1.0f);
  EXPECT_EQ(w.Bike().StepInput(), (RideInput{1.0f, -1.0f, 1.0f, false, false}));
  EXPECT_FLOAT_EQ(w.Bike().Accel(), 1.0f);
}

// A key down before a frame drives the bike in that frame's fixed steps, not one frame later: one
// frame after the key, the ridden bike already moves differently from one left alone.
TEST(KeyboardControlsTest, AKeyActsInTheFrameItIsDownIn) {
  auto speedAfterOneFrame = [](bool key) {
    lk::test::TestWorld w(lk::test::WorldOptions().Physics().GameScene("Simple").WarmFrames(1));
    GameManager& gm = *GameManager::Instance;
    gm.CallGarage();
    gm.Play();
    w.rt.RunFor(2.5);
    if (key) w.rt.GetInput().SetAxis("Vertical", 1.0f);
    w.Step();
    return lk::test::Require<lk::RigidBody>(*gm.bikeScript).Velocity();
  };
  const lk::Vector3 pressed = speedAfterOneFrame(true);
  const lk::Vector3 idle = speedAfterOneFrame(false);
  EXPECT_NE(pressed, idle);
}

TEST(KeyboardControlsTest, InputsStillHeldActAgainAfterAnyInputReset) {
  // Pause and resume, and the water drop, release every input; a key still held takes hold again.
  struct Reset {
    const char* what;
    void (*run)(SessionWorld&);
  };
  const Reset resets[] = {
      {"pause and resume", [](SessionWorld& w) { w.Gm().Pause_Resume(); w.Step(3); w.Gm().Pause_Resume(); }},
      {"quit dialog", [](SessionWorld& w) { w.Gm().Quit(); w.Step(3); w.Gm().Quit(); }},
      {"reset_all_inputs", [](SessionWorld& w) { w.Gm().reset_all_inputs(); }},
  };
  for (const Reset& r : resets) {
    SessionWorld w;
    w.StartRide();
    lk::Input& in = w.rt.GetInput();
    in.SetAxis("Vertical", 1.0f);
    in.SetAxis("Horizontal", 0.5f);
    in.SetKey("LeftShift", true);
    w.Step(5);
    r.run(w);
    w.Step();
    EXPECT_EQ(w.Bike().StepInput(), (RideInput{1.0f, 0.0f, 0.5f, false, true})) << r.what;
    // Released keys stay released: nothing comes back that is not held.
    in.SetAxis("Vertical", 0.0f);
    in.SetAxis("Horizontal", 0.0f);
    in.SetKey("LeftShift", false);
    w.Step();
    EXPECT_EQ(w.Bike().StepInput(), RideInput{}) << r.what;
    w.Gm().Accelration(1.0f);  // and an on-screen button held after that is left alone
    w.Step(3);
    EXPECT_FLOAT_EQ(w.Bike().StepInput().throttle, 1.0f) << r.what;
  }
}

// Each HUD action on its default key and on its controller button, in a ride.
TEST(KeyboardControlsTest, HudActionsHaveKeysAndControllerButtons) {
  struct Case {
    const char* name;
    int (*state)(SessionWorld&);
  };
  const auto siren = [](SessionWorld& w) { return static_cast<int>(w.Gm().SirenONPng->ActiveSelf()); };
  const auto camera = [](SessionWorld& w) { return w.ChaseCamera().Switch; };
  const auto tilt = [](SessionWorld& w) { return static_cast<int>(w.Bike().useTilt) + 2 * lk::test::Deref(w.Gm().LRBtn, "steering buttons").ActiveSelf(); };
  for (const Case& c : {Case{"L", siren}, Case{"PadX", siren}, Case{"C", camera}, Case{"PadBack", camera},
                        Case{"T", tilt}, Case{"PadRightStick", tilt}}) {
    SCOPED_TRACE(c.name);
    SessionWorld w;
    w.StartRide();
    const int before = c.state(w);
    w.rt.GetInput().TapKey(c.name);
    w.Step();
    EXPECT_NE(c.state(w), before);
  }
}

TEST(KeyboardControlsTest, ResetKeyStandsTheBikeUp) {
  SessionWorld w;
  w.StartRide();
  const auto before = w.Gm().Player->transform.Position();
  w.rt.GetInput().TapKey("R");
  w.Step();
  EXPECT_NEAR(w.Gm().Player->transform.Position().y, before.y + 1.5f, 0.2f);
}

// Standing still with the throttle open (here no physics moves the bike: a wall in front) the HUD
// offers a reset after a few seconds; the reset key answers it. Letting go of the throttle, or
// a bike on its way, takes the offer back.
TEST(KeyboardControlsTest, AStuckBikeIsOfferedAResetThatTheResetKeyAnswers) {
  SessionWorld w;
  w.StartRide();
  GameManager& gm = w.Gm();
  lk::SceneObject& prompt = lk::test::Deref(gm.ResetPrompt, "the reset prompt");
  EXPECT_FALSE(prompt.ActiveSelf());
  w.rt.GetInput().SetAxis("Vertical", 1.0f);
  w.StepFor(static_cast<double>(gm.stuckPromptAfter) - 0.5);
  EXPECT_FALSE(prompt.ActiveSelf()) << "not before a few seconds";
  w.StepFor(1.0);
  EXPECT_TRUE(prompt.ActiveInHierarchy()) << "shown on the ride HUD";
  w.rt.GetInput().SetAxis("Vertical", 0.0f);
  w.StepFor(0.5);
  EXPECT_FALSE(prompt.ActiveSelf()) << "the throttle let go";
  w.rt.GetInput().SetAxis("Vertical", 1.0f);
  w.StepFor(static_cast<double>(gm.stuckPromptAfter) + 0.5);
  ASSERT_TRUE(prompt.ActiveSelf());
  const auto before = gm.Player->transform.Position();
  w.rt.GetInput().TapKey("R");
  w.Step();
  EXPECT_NEAR(gm.Player->transform.Position().y, before.y + 1.5f, 0.2f);
  EXPECT_FALSE(prompt.ActiveSelf()) << "answered";
  w.rt.GetInput().SetAxis("Vertical", 0.0f);
}

// P, the Pause key and Start pause and resume a ride; Escape keeps opening the quit question.
TEST(KeyboardControlsTest, PauseKeysPauseAndResumeButNotOverOtherWindows) {
  for (const char* key : {"P", "Pause", "PadStart"}) {
    SCOPED_TRACE(key);
    SessionWorld w;
    w.StartRide();
    w.rt.GetInput().TapKey(key);
    w.Step();
    EXPECT_TRUE(IsShown(w.Gm().PausePanel));
    EXPECT_EQ(w.rt.GetTime().TimeScale(), 0.0f);
    w.Step();
    w.rt.GetInput().TapKey(key);
    w.Step();
    EXPECT_FALSE(IsShown(w.Gm().PausePanel));
    EXPECT_EQ(w.rt.GetTime().TimeScale(), 1.0f);
    // Over the quit question the pause key does nothing.
    w.Back();
    ASSERT_TRUE(IsShown(w.Gm().Quit_panel));
    w.rt.GetInput().TapKey(key);
    w.Step();
    EXPECT_FALSE(IsShown(w.Gm().PausePanel));
  }
  SessionWorld menu;  // no ride: nothing to pause
  menu.rt.GetInput().TapKey("P");
  menu.Step();
  EXPECT_FALSE(IsShown(menu.Gm().PausePanel));
}

TEST(KeyboardControlsTest, TouchButtonsGiveWayToTheCompactHudUntilAPointerGoesDown) {
  SessionWorld w;
  w.StartRide();
  auto& keys = lk::test::Require<KeyboardControls>(w.Gm().GetObject());
  ASSERT_TRUE(keys.TouchControls && keys.CompactHud);
  EXPECT_TRUE(IsShown(keys.TouchControls));
  EXPECT_FALSE(IsShown(keys.CompactHud));
  w.rt.GetInput().SetAxis("Vertical", 1.0f);
  w.Step();
  EXPECT_FALSE(IsShown(keys.TouchControls));
  EXPECT_TRUE(IsShown(keys.CompactHud));
  EXPECT_NE(keys.CompactHudText->text.find("P/Start pause"), std::string::npos);
  w.rt.GetInput().SetAxis("Vertical", 0.0f);
  w.rt.GetInput().TapKey("Pointer");
  w.Step();
  EXPECT_TRUE(IsShown(keys.TouchControls));
  EXPECT_FALSE(IsShown(keys.CompactHud));
}

// A rebound action answers its new key only, and the pause panel lists the new binding.
TEST(KeyboardControlsTest, ReboundKeysTakeEffectAndShowInThePausePanel) {
  SessionWorld w;
  w.StartRide();
  lk::GameSettings s = lk::GameSettings::Load(w.Store());
  const auto& keys = lk::BindableKeys();
  s.keys[static_cast<std::size_t>(lk::GameAction::Siren)] =
      static_cast<int>(std::find(keys.begin(), keys.end(), "K") - keys.begin());
  s.Save(w.Store());
  w.Step();
  const bool lights = w.Gm().SirenONPng->ActiveSelf();
  w.rt.GetInput().TapKey("L");
  w.Step();
  EXPECT_EQ(w.Gm().SirenONPng->ActiveSelf(), lights);
  w.rt.GetInput().TapKey("K");
  w.Step();
  EXPECT_NE(w.Gm().SirenONPng->ActiveSelf(), lights);
  auto& controls = lk::test::Require<KeyboardControls>(w.Gm().GetObject());
  EXPECT_NE(controls.ControlsKeysText->text.find("K  \u00b7  X"), std::string::npos) << controls.ControlsKeysText->text;
}

}  // namespace
}  // namespace session_test
