// Device input turned into the game's input model. Keyboard keys and game-controller snapshots go
// in; named keys, buttons, the smoothed axes "Horizontal" and "Vertical" and the tilt vector come
// out, written into lk::Input once per frame before the runtime latches it.
//
// Bindings:
//   "Horizontal"  Left/Right, A/D (smoothed); controller left stick x
//   "Vertical"    Up/Down, W/S (smoothed); controller left stick y, right trigger minus left trigger
//   "Jump"        Space; controller A            "Submit"  Return, keypad Enter; controller A
//   "Cancel"      Escape; controller B or Start  "Nitro"   either Shift; either controller shoulder
//   keys          every keyboard key by name; the controller's d-pad holds "Up"/"Down"/"Left"/
//                 "Right", B holds "Escape" (the back key), Y holds "G" (the recovery kick), the
//                 shoulders hold "LeftShift"/"RightShift", so code that reads keys works from a
//                 controller too; every button also holds "Pad" + its name ("PadStart", "PadX")
//                 for the rebindable ride actions; a mouse button or finger down holds "Pointer"
//   driving keys  the bound accelerate/brake/steer keys (default the arrows) and always W/S/A/D
//   tilt          a controller's accelerometer, else Q/E tilting left/right, else flat at rest
// Where several devices drive one axis, the one pushed furthest wins.
//
// Free of SDL so the mapping is tested without a display; SdlInputSource feeds it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/Input.h"
#include "engine/core/Vector3.h"

namespace lk {

/// One game controller's state for a frame, already in game terms.
struct PadState {
  float leftX = 0.0f;         ///< stick, + right [Limit: -1..1]
  float leftY = 0.0f;         ///< stick, + up [Limit: -1..1]
  float leftTrigger = 0.0f;   ///< brake and reverse [Limit: 0..1]
  float rightTrigger = 0.0f;  ///< throttle [Limit: 0..1]
  bool a = false, b = false, x = false, y = false, start = false, back = false;
  bool leftShoulder = false, rightShoulder = false;
  bool leftStick = false, rightStick = false;  ///< the sticks pressed in
  bool dpadUp = false, dpadDown = false, dpadLeft = false, dpadRight = false;
  bool hasAccelerometer = false;
  /// Tilt vector from the accelerometer (see TiltFromControllerAccel). [g]
  Vector3 acceleration{0, 0, -1};
};

struct InputMapperSettings {
  /// Rise of a keyboard axis toward a held key. [1/s] [Limit: > 0]
  float sensitivity = 3.0f;
  /// Fall of a keyboard axis back to 0 once released. [1/s] [Limit: > 0]
  float gravity = 3.0f;
  /// Stick deflection below which the stick reads 0; beyond it the range is rescaled. [Limit: 0..0.9]
  float stickDeadZone = 0.2f;
  /// Trigger travel below which a trigger reads 0. [Limit: 0..0.9]
  float triggerDeadZone = 0.05f;
  /// Tilt that a held Q or E reaches; 30 deg gives the bike its full tilt steer. [deg]
  float keyTiltAngle = 30.0f;
  /// Speed of the keyboard tilt toward its target. [deg/s]
  float keyTiltSpeed = 120.0f;
  /// Scale of every tilt reading, keys and accelerometer alike. [Limit: 0.5..2]
  float tiltSensitivity = 1.0f;
  /// The rebindable driving keys (W/S/A/D drive as well, always).
  std::string accelerateKey = "Up", brakeKey = "Down", leftKey = "Left", rightKey = "Right";
};

/// The tilt vector of a controller at rest when it lies flat, face up. [g]
inline constexpr Vector3 kRestTilt{0, 0, -1};

/// A controller's accelerometer reading (SDL's frame: x right, y out of the face, z toward the
/// player; the reaction to gravity, m/s^2) as the game's tilt vector: gravity in units of g in the
/// axes of a phone lying where the controller's face is (x right, y away from the player, z out
/// of the face), so a controller held flat reads like a phone lying flat.
Vector3 TiltFromControllerAccel(Vector3 metresPerSecond2);

class InputMapper {
 public:
  explicit InputMapper(InputMapperSettings settings = {}) : settings_(settings) {}

  /// A keyboard key went down or up ("A", "Up", "LeftShift" ...). A press that is released
  /// before the next Update still counts as held for that one Update.
  void SetKey(std::string_view name, bool held);
  /// Releases every keyboard key (after the window loses focus its key releases never arrive).
  void ReleaseKeys();
  /// The controllers' state for the next Update; replaces the last.
  void SetPads(const std::vector<PadState>& pads) { pads_ = pads; }

  /// Writes this frame's keys, buttons, axes and tilt into `input`. [dt: s, unscaled] [Limit: dt cut to 0..0.25]
  void Update(Input& input, float dt);

  /// The keyboard's smoothed part of "Horizontal" or "Vertical" (0 for any other name). [Limit: -1..1]
  float KeyboardAxis(std::string_view axis) const;
  /// The keyboard tilt angle, + toward the right. [deg]
  float KeyTilt() const { return keyTilt_; }
  const InputMapperSettings& Settings() const { return settings_; }
  /// Replaces the settings (new bindings, dead zone, tilt sensitivity); the axes keep their state.
  void SetSettings(const InputMapperSettings& settings) { settings_ = settings; }

 private:
  struct KeyState {
    bool held = false;
    bool pressed = false;  // went down since the last Update
  };
  bool Held(std::string_view key) const;
  float SmoothKeyAxis(float current, std::string_view plusA, std::string_view plusB, std::string_view minusA,
                      std::string_view minusB, float dt) const;

  InputMapperSettings settings_;
  std::map<std::string, KeyState, std::less<>> keyboard_;
  std::vector<PadState> pads_;
  std::set<std::string, std::less<>> frameKeys_;    // keys held this Update, keyboard and pads
  std::set<std::string, std::less<>> writtenKeys_;  // keys this mapper holds down in Input
  float horizontal_ = 0.0f, vertical_ = 0.0f;
  float keyTilt_ = 0.0f;
};

}  // namespace lk
