// The drivetrain's rules without a world: the automatic gearbox's choice, where a shift lands,
// and the engine speed following the driven wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "bike/Drivetrain.h"

namespace {

using drivetrain::GearChange;

TEST(DrivetrainRulesTest, AutomaticGearboxChoice) {
  struct Case {
    const char* name;
    int gear;
    float accel, speed, rpm;
    bool brake;
    GearChange change;
  };
  // Shift points of the default tuning: up past 4000 rpm, down below 1500 rpm.
  const Case cases[] = {
      {"moving off from reverse", 0, 1.0f, 2.0f, 800, false, GearChange::up},
      {"reverse at speed under throttle waits", 0, 1.0f, 8.0f, 4500, false, GearChange::none},
      {"reversing stays in reverse", 0, -1.0f, 3.0f, 4500, false, GearChange::none},
      {"backwards from standstill in first", 1, -1.0f, 0.5f, 800, false, GearChange::down},
      {"braking in first while moving waits", 1, -1.0f, 20.0f, 800, false, GearChange::none},
      {"up past the shift point", 2, 1.0f, 60.0f, 4100, false, GearChange::up},
      {"no shift up at the shift point itself", 2, 1.0f, 60.0f, 4000, false, GearChange::none},
      {"no shift up while the hand brake is on", 2, 1.0f, 60.0f, 4100, true, GearChange::none},
      {"no shift up at walking speed", 1, 1.0f, 9.0f, 4100, false, GearChange::none},
      {"no shift up off the throttle", 3, 0.0f, 60.0f, 4100, false, GearChange::none},
      {"down below the shift point", 3, 0.0f, 30.0f, 1400, false, GearChange::down},
      {"first never drops to reverse on rpm", 1, 0.0f, 3.0f, 100, false, GearChange::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drivetrain::AutomaticGearChange(c.gear, c.accel, c.speed, c.rpm, c.brake, 4000, 1500), c.change);
  }
}

TEST(DrivetrainRulesTest, ShiftsLandInTheNextGearAndStopAtTheEnds) {
  using B = drivetrain::Gearbox;
  constexpr int kRatios = 6;  // reverse and five forward
  // Automatic: one gear at a time, never past the top or below reverse.
  EXPECT_EQ(drivetrain::ShiftedUp(B{0, false}, true, kRatios), (B{1, false}));
  EXPECT_EQ(drivetrain::ShiftedUp(B{4, false}, true, kRatios), (B{5, false}));
  EXPECT_EQ(drivetrain::ShiftedUp(B{5, false}, true, kRatios), std::nullopt);
  EXPECT_EQ(drivetrain::ShiftedDown(B{1, false}, true), (B{0, false}));
  EXPECT_EQ(drivetrain::ShiftedDown(B{0, false}, true), std::nullopt);
  // Manual: reverse -> neutral -> first, and back the same way.
  EXPECT_EQ(drivetrain::ShiftedUp(B{0, false}, false, kRatios), (B{0, true}));
  EXPECT_EQ(drivetrain::ShiftedUp(B{0, true}, false, kRatios), (B{1, false}));
  EXPECT_EQ(drivetrain::ShiftedDown(B{1, false}, false), (B{0, true}));
  EXPECT_EQ(drivetrain::ShiftedDown(B{0, true}, false), (B{0, false}));
  EXPECT_EQ(drivetrain::ShiftedDown(B{0, false}, false), std::nullopt);
  EXPECT_EQ(drivetrain::ShiftedDown(B{3, false}, false), (B{2, false}));
  // A table with a single ratio has nowhere to go.
  EXPECT_EQ(drivetrain::ShiftedUp(B{0, false}, true, 1), std::nullopt);
}

TEST(DrivetrainRulesTest, EngineSpeedFollowsTheWheelThroughTheGearAndDropsBackAtTheCeiling) {
  EXPECT_FLOAT_EQ(drivetrain::NextMotorRpm(1000, 500, 4.5f), 0.95f * 1000 + 0.05f * 2250);
  // Reverse has a negative ratio; the engine speed is never negative.
  EXPECT_FLOAT_EQ(drivetrain::NextMotorRpm(0, 100, -10), 50);
  EXPECT_FLOAT_EQ(drivetrain::NextMotorRpm(5490, 20000, 9), drivetrain::kRpmAfterCeiling);
  EXPECT_FLOAT_EQ(drivetrain::NextMotorRpm(2000, std::numeric_limits<float>::quiet_NaN(), 9), 1900);
  EXPECT_FLOAT_EQ(drivetrain::NextMotorRpm(2000, std::numeric_limits<float>::infinity(), 9), 1900);
  // Held at a wheel speed, it settles where the gear puts it.
  float rpm = 0;
  for (int i = 0; i < 400; ++i) rpm = drivetrain::NextMotorRpm(rpm, 400, 6);
  EXPECT_NEAR(rpm, 2400, 1);
  EXPECT_EQ(drivetrain::EfficiencyBand(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(drivetrain::EfficiencyBand(1000, 0), 0);
}

}  // namespace
