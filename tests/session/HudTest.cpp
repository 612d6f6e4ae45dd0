// The ride HUD as the session controller copies it from the ride's bike every frame.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/core/Quaternion.h"
#include "support/SessionWorld.h"

namespace session_test {
namespace {

TEST(HudRuleTest, SpeedAndGearReadouts) {
  struct Case {
    float speed;
    int gear;
    const char* speedText;
    const char* gearText;
    lk::Color gearColor;
  };
  const Case cases[] = {
      {37.9f, 3, "37", "3", lk::Color::Green()}, {-3.7f, 0, "-3", "N", lk::Color::White()},
      {0.5f, 2, "0", "N", lk::Color::White()},   {1.5f, 2, "1", "2", lk::Color::Green()},
      {1.5f, 0, "1", "R", lk::Color::Red()},     {1.0f, 4, "1", "N", lk::Color::White()},
      {std::numeric_limits<float>::quiet_NaN(), 2, "0", "N", lk::Color::White()},
  };
  SessionWorld w;
  w.StartRide();
  w.Bike().SetEnabled(false);  // the HUD reads what we set, not what the drivetrain computes
  GameManager& gm = w.Gm();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + " in gear " + std::to_string(c.gear));
    w.Bike().speed = c.speed;
    w.Bike().currentGear = c.gear;
    w.Step();
    EXPECT_EQ(gm.gearst, c.gear);
    EXPECT_EQ(gm.speedText->text, c.speedText);
    EXPECT_EQ(gm.GearText->text, c.gearText);
    EXPECT_EQ(gm.GearText->color, c.gearColor);
  }
}

TEST(HudRuleTest, NeedleAndShiftBar) {
  struct Case {
    float rpm;
    float angle;  // thisAngle; the needle turns by -angle about z
    float powerShift;
    float fill;
  };
  const Case cases[] = {
      {0.0f, -175.0f, 50.0f, 0.5f},
      {3000.0f, -25.0f, 100.0f, 1.0f},
      {5300.0f, 90.0f, 0.0f, 0.0f},
      {7000.0f, 90.0f, 25.0f, 0.25f},
      {-200.0f, -180.0f, 75.0f, 0.75f},
  };
  SessionWorld w;
  w.StartRide();
  w.Bike().SetEnabled(false);  // the HUD reads what we set, not what the drivetrain computes
  GameManager& gm = w.Gm();
  // The needle's rotation is absolute: a turned dial does not add to it.
  gm.tachometerNeedle->GetTransform().Parent()->SetLocalRotation(lk::Quaternion::Euler(0, 0, 30));
  for (const Case& c : cases) {
    SCOPED_TRACE("rpm " + std::to_string(c.rpm));
    w.Bike().motorRPM = c.rpm;
    w.Bike().powerShift = c.powerShift;
    w.Step();
    EXPECT_FLOAT_EQ(gm.thisAngle, c.angle);
    const lk::Quaternion needle = gm.tachometerNeedle->GetTransform().Rotation();
    EXPECT_LT(lk::Quaternion::Angle(needle, lk::Quaternion::Euler(0.0f, 0.0f, -c.angle)), 0.05f);
    EXPECT_NEAR(gm.barShiftGUI->FillAmount(), c.fill, 1e-6f);
  }
  // At 0 rpm the needle stands at +175 degrees about the screen's depth axis.
  w.Bike().motorRPM = 0.0f;
  w.Step();
  EXPECT_NEAR(gm.tachometerNeedle->GetTransform().EulerAngles().z, 175.0f, 0.05f);
}

TEST(HudRuleTest, NothingIsCopiedBeforeARide) {
  SessionWorld w;
  w.Step(5);
  EXPECT_EQ(w.Gm().speedText->text, "0");
  EXPECT_EQ(w.Gm().GearText->text, "N");
  EXPECT_FLOAT_EQ(w.Gm().thisAngle, -150.0f);
}

}  // namespace
}  // namespace session_test
