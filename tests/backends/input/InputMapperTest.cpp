// Keyboard and controller state turned into the game's keys, buttons, axes and tilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "backends/input/InputMapper.h"
#include "backends/input/SdlInputSource.h"

namespace lk {
namespace {

constexpr float kDt = 0.02f;

// A mapper writing into an Input that is latched after every Update, as the window loop does.
struct Rig {
  InputMapper mapper;
  Input input;
  void Frame(int frames = 1, float dt = kDt) {
    for (int i = 0; i < frames; ++i) {
      mapper.Update(input, dt);
      input.BeginFrame();
    }
  }
  void Pad(const PadState& p) { mapper.SetPads({p}); }
  float H() const { return input.GetAxis("Horizontal"); }
  float V() const { return input.GetAxis("Vertical"); }
};

TEST(InputMapperTest, KeyAxesRampAtSensitivityAndFallAtGravity) {
  Rig r;  // sensitivity and gravity 3 per second: 0.06 per frame
  r.mapper.SetKey("W", true);
  r.Frame(5);
  EXPECT_NEAR(r.V(), 0.3f, 1e-4f);
  r.Frame(15);
  EXPECT_FLOAT_EQ(r.V(), 1.0f);  // full after a third of a second, and no further
  r.mapper.SetKey("W", false);
  r.Frame(5);
  EXPECT_NEAR(r.V(), 0.7f, 1e-4f);
  r.Frame(20);
  EXPECT_FLOAT_EQ(r.V(), 0.0f);

  // The arrows drive the same axes; both directions held cancel out.
  r.mapper.SetKey("Left", true);
  r.Frame(20);
  EXPECT_FLOAT_EQ(r.H(), -1.0f);
  r.mapper.SetKey("D", true);
  r.Frame(5);
  EXPECT_NEAR(r.H(), -0.7f, 1e-4f);
}

TEST(InputMapperTest, ReversingSnapsThroughZero) {
  Rig r;
  r.mapper.SetKey("Right", true);
  r.Frame(20);
  ASSERT_FLOAT_EQ(r.H(), 1.0f);
  r.mapper.SetKey("Right", false);
  r.mapper.SetKey("Left", true);
  r.Frame();
  EXPECT_NEAR(r.H(), -0.06f, 1e-5f);
}

TEST(InputMapperTest, KeysButtonsAndShortTaps) {
  Rig r;
  r.mapper.SetKey("Space", true);
  r.mapper.SetKey("RightShift", true);
  r.mapper.SetKey("G", true);
  r.Frame();
  EXPECT_TRUE(r.input.GetButton("Jump"));
  EXPECT_TRUE(r.input.GetButton("Nitro"));
  EXPECT_TRUE(r.input.GetKey("RightShift"));
  EXPECT_TRUE(r.input.GetKeyDown("G"));

  // A press released before the frame still reaches the game, for exactly one frame.
  r.mapper.SetKey("Escape", true);
  r.mapper.SetKey("Escape", false);
  r.Frame();
  EXPECT_TRUE(r.input.BackKeyDown());
  EXPECT_TRUE(r.input.GetButton("Cancel"));
  r.Frame();
  EXPECT_FALSE(r.input.GetKey("Escape"));

  // Focus lost: releases never arrive, so every key lets go.
  r.mapper.ReleaseKeys();
  r.Frame();
  EXPECT_FALSE(r.input.GetKey("G"));
  EXPECT_FALSE(r.input.GetButton("Jump"));
  EXPECT_FALSE(r.input.GetButton("Nitro"));
}

TEST(InputMapperTest, LeavesKeysItDidNotPressAlone) {
  Rig r;
  r.input.SetKey("Return", true);  // a script holding a key in a windowed run
  r.mapper.SetKey("Tab", true);
  r.Frame();
  r.mapper.SetKey("Tab", false);
  r.Frame(3);
  EXPECT_FALSE(r.input.GetKey("Tab"));
  EXPECT_TRUE(r.input.GetKey("Return"));
}

TEST(InputMapperTest, StickDeadZoneIsRadialAndRescaled) {
  struct Case {
    float x, y, h, v;
  };
  const Case cases[] = {
      {0.15f, 0.0f, 0.0f, 0.0f},      {0.12f, -0.12f, 0.0f, 0.0f},     // inside the 0.2 zone
      {0.6f, 0.0f, 0.5f, 0.0f},       {0.0f, -0.6f, 0.0f, -0.5f},      // (0.6 - 0.2) / 0.8
      {1.0f, 0.0f, 1.0f, 0.0f},       {-1.0f, 1.0f, -0.7071f, 0.7071f},  // corner: length 1, direction kept
      {0.3f, 0.4f, 0.225f, 0.3f},   {NAN, 0.5f, 0.0f, 0.0f},         // a broken reading reads as rest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    Rig r;
    PadState p;
    p.leftX = c.x;
    p.leftY = c.y;
    r.Pad(p);
    r.Frame();
    EXPECT_NEAR(r.H(), c.h, 1e-3f);
    EXPECT_NEAR(r.V(), c.v, 1e-3f);
  }
}

TEST(InputMapperTest, TriggersStickAndKeysCombineByLargestPush) {
  struct Case {
    const char* what;
    float stickY, lt, rt;
    int wFrames;  // frames W was held before (0.06 each)
    float v;
  };
  const Case cases[] = {
      {"throttle trigger", 0.0f, 0.0f, 1.0f, 0, 1.0f},
      {"brake trigger", 0.0f, 0.525f, 0.0f, 0, -0.5f},          // (0.525 - 0.05) / 0.95
      {"both triggers cancel, stick drives", 1.0f, 1.0f, 1.0f, 0, 1.0f},
      {"stick down beats light throttle", -1.0f, 0.0f, 0.3f, 0, -1.0f},
      {"trigger beats a half stick", 0.6f, 1.0f, 0.0f, 0, -1.0f},
      {"trigger dead zone", 0.0f, 0.04f, 0.0f, 0, 0.0f},
      {"keyboard beats a light stick", 0.3f, 0.0f, 0.0f, 5, 0.3f},   // stick 0.125
      {"stick beats a starting key", 0.6f, 0.0f, 0.0f, 2, 0.5f},     // key 0.12
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    if (c.wFrames > 0) {
      r.mapper.SetKey("W", true);
      r.Frame(c.wFrames - 1);
    }
    PadState p;
    p.leftY = c.stickY;
    p.leftTrigger = c.lt;
    p.rightTrigger = c.rt;
    r.Pad(p);
    r.Frame();
    EXPECT_NEAR(r.V(), c.v, 1e-3f);
  }
}

TEST(InputMapperTest, ControllerButtonsStandInForKeys) {
  Rig r;
  PadState p;
  p.a = p.b = p.y = p.leftShoulder = p.dpadUp = true;
  r.Pad(p);
  r.Frame(5);
  EXPECT_TRUE(r.input.GetButton("Jump"));
  EXPECT_TRUE(r.input.GetButton("Submit"));
  EXPECT_TRUE(r.input.GetKey("Escape"));  // the back key
  EXPECT_TRUE(r.input.GetKey("G"));       // the recovery kick
  EXPECT_TRUE(r.input.GetKey("LeftShift"));
  EXPECT_TRUE(r.input.GetButton("Nitro"));
  EXPECT_NEAR(r.V(), 0.3f, 1e-4f);  // the d-pad ramps like the arrows
  r.mapper.SetPads({});             // unplugged
  r.Frame();
  EXPECT_FALSE(r.input.GetKey("Escape"));
  EXPECT_FALSE(r.input.GetButton("Jump"));
  EXPECT_FALSE(r.input.GetKey("LeftShift"));
}

// Start is the pause button now, not a second back key; every button is also held as "Pad" + name.
TEST(InputMapperTest, ButtonsAreHeldUnderTheirPadNamesAndStartIsNoBackKey) {
  Rig r;
  PadState p;
  p.start = p.x = p.back = p.rightStick = true;
  r.Pad(p);
  r.Frame();
  EXPECT_FALSE(r.input.GetKey("Escape"));
  for (const char* k : {"PadStart", "PadX", "PadBack", "PadRightStick"}) EXPECT_TRUE(r.input.GetKey(k)) << k;
  EXPECT_FALSE(r.input.GetKey("PadA"));
}

TEST(InputMapperTest, KeyboardTiltEasesToThirtyDegreesAndBack) {
  Rig r;
  EXPECT_EQ(r.input.Acceleration(), kRestTilt);
  r.mapper.SetKey("E", true);
  r.Frame(5);  // 120 deg/s
  EXPECT_NEAR(r.mapper.KeyTilt(), 12.0f, 1e-3f);
  EXPECT_NEAR(r.input.Acceleration().x, std::sin(12.0f * kDeg2Rad), 1e-5f);
  r.Frame(20);
  EXPECT_NEAR(r.input.Acceleration().x, 0.5f, 1e-5f);  // twice that is the bike's full tilt steer
  EXPECT_NEAR(r.input.Acceleration().z, -std::cos(30.0f * kDeg2Rad), 1e-5f);
  r.mapper.SetKey("E", false);
  r.mapper.SetKey("Q", true);
  r.Frame(50);
  EXPECT_NEAR(r.input.Acceleration().x, -0.5f, 1e-5f);
  r.mapper.SetKey("Q", false);
  r.Frame(25);
  EXPECT_EQ(r.input.Acceleration(), kRestTilt);
}

TEST(InputMapperTest, ControllerAccelerometerGivesTiltUnlessKeysTilt) {
  // SDL reports the reaction to gravity in the controller's frame (y out of its face).
  const Vector3 flat = TiltFromControllerAccel({0, 9.80665f, 0});
  EXPECT_NEAR(flat.x, 0, 1e-6f);
  EXPECT_NEAR(flat.y, 0, 1e-6f);
  EXPECT_NEAR(flat.z, -1, 1e-6f);
  const Vector3 rolledRight = TiltFromControllerAccel({-9.80665f, 0, 0});  // right side down
  EXPECT_NEAR(rolledRight.x, 1, 1e-6f);
  const Vector3 noseUp = TiltFromControllerAccel({0, 0, 9.80665f});  // far edge raised
  EXPECT_NEAR(noseUp.y, 1, 1e-6f);

  Rig r;
  PadState p;
  p.hasAccelerometer = true;
  p.acceleration = {0.25f, 0, -0.97f};
  PadState plain;  // a second controller without a sensor
  r.mapper.SetPads({plain, p});
  r.Frame();
  EXPECT_EQ(r.input.Acceleration(), p.acceleration);
  r.mapper.SetKey("Q", true);
  r.Frame(5);
  EXPECT_NEAR(r.input.Acceleration().x, -std::sin(12.0f * kDeg2Rad), 1e-5f);
  r.mapper.SetKey("Q", false);
  r.Frame(10);  // eased back to level, then the controller has the tilt again
  EXPECT_EQ(r.input.Acceleration(), p.acceleration);
}

TEST(InputMapperTest, LongOrBrokenFrameTimes) {
  Rig r;
  r.mapper.SetKey("W", true);
  r.Frame(1, NAN);
  EXPECT_FLOAT_EQ(r.V(), 0.0f);
  r.Frame(1, 10.0f);  // cut to 0.25 s
  EXPECT_NEAR(r.V(), 0.75f, 1e-5f);
}

TEST(SdlKeyNameTest, StableNames) {
  constexpr std::int32_t kScancodeBit = 1 << 30;  // SDL key codes of keys without a character
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {'a', "A"},       {'z', "Z"},           {'g', "G"},           {'0', "0"},
      {'9', "9"},       {'\x1b', "Escape"},   {' ', "Space"},       {'\r', "Return"},
      {'\t', "Tab"},    {kScancodeBit | 58, "F1"}, {kScancodeBit | 69, "F12"},
      {kScancodeBit | 82, "Up"},  {kScancodeBit | 81, "Down"}, {kScancodeBit | 80, "Left"},
      {kScancodeBit | 79, "Right"}, {kScancodeBit | 225, "LeftShift"}, {kScancodeBit | 229, "RightShift"},
      {kScancodeBit | 270, "Escape"},  // the device back key is the back key
      {0, ""},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(KeyNameOf(code), name) << code;
}

}  // namespace
}  // namespace lk
