// The keyboard and controller as the ride HUD's driving buttons.
#include <gtest/gtest.h>

#include "platform/RigidBody.h"
#include "support/SessionWorld.h"

namespace session_test {
namespace {

TEST(KeyboardControlsTest, AxesAndKeysReachTheBikeAsHudInputs) {
  SessionWorld w;
  w.StartRide();
  lk::Input& in = w.rt.GetInput();
  in.SetAxis("Vertical", 0.6f);
  in.SetAxis("Horizontal", -1.0f);
  in.SetButton("Jump", true);
  in.SetKey("LeftShift", true);
  w.Step();
  EXPECT_FLOAT_EQ(w.Bike().accelFwd, 0.6f);
  EXPECT_FLOAT_EQ(w.Bike().accelBack, 0.0f);
  EXPECT_FLOAT_EQ(w.Bike().steerAmount, -1.0f);
  EXPECT_TRUE(w.Bike().brake);
  EXPECT_TRUE(w.Bike().shift);

  // Backward is the brake, which the bike takes as its throttle while the accelerator is off.
  in.SetAxis("Vertical", -1.0f);
  in.SetButton("Jump", false);
  in.SetKey("LeftShift", false);
  w.Step();
  EXPECT_FLOAT_EQ(w.Bike().accelFwd, 0.0f);
  EXPECT_FLOAT_EQ(w.Bike().accelBack, -1.0f);
  EXPECT_FALSE(w.Bike().brake);
  EXPECT_FALSE(w.Bike().shift);
}

TEST(KeyboardControlsTest, AnIdleKeyboardLeavesAHeldScreenButtonAlone) {
  SessionWorld w;
  w.StartRide();
  w.Gm().Accelration(1.0f);  // the on-screen accelerator, held
  w.Gm().Steering(1.0f);
  w.Step(10);
  EXPECT_FLOAT_EQ(w.Bike().accelFwd, 1.0f);
  EXPECT_FLOAT_EQ(w.Bike().steerAmount, 1.0f);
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
    return gm.bikeScript->GetComponent<lk::RigidBody>()->Velocity();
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
    EXPECT_FLOAT_EQ(w.Bike().accelFwd, 1.0f) << r.what;
    EXPECT_FLOAT_EQ(w.Bike().steerAmount, 0.5f) << r.what;
    EXPECT_TRUE(w.Bike().shift) << r.what;
    // Released keys stay released: nothing comes back that is not held.
    in.SetAxis("Vertical", 0.0f);
    in.SetAxis("Horizontal", 0.0f);
    in.SetKey("LeftShift", false);
    w.Step();
    w.Gm().Accelration(1.0f);  // and an on-screen button held after that is left alone
    w.Step(3);
    EXPECT_FLOAT_EQ(w.Bike().accelFwd, 1.0f) << r.what;
  }
}

}  // namespace
}  // namespace session_test
