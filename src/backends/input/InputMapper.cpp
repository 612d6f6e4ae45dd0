#include "backends/input/InputMapper.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/Mathf.h"
#include "engine/core/Time.h"

namespace lk {

namespace {

constexpr float kGravity = 9.80665f;  // m/s^2 per g

// The value pushed furthest from rest; ties keep the first.
float Furthest(float a, float b) { return std::fabs(b) > std::fabs(a) ? b : a; }

float TriggerValue(float t, float deadZone) {
  if (!(t > deadZone)) return 0.0f;  // also catches NaN from a confused driver
  return Clamp01((t - deadZone) / (1.0f - deadZone));
}

// A radial dead zone keeps diagonals true; the rest of the range is stretched back to 0..1.
void StickValue(float x, float y, float deadZone, float& outX, float& outY) {
  outX = outY = 0.0f;
  const float m = std::sqrt(x * x + y * y);
  if (!(m > deadZone)) return;
  const float scale = std::min(1.0f, (m - deadZone) / (1.0f - deadZone)) / m;
  outX = Clamp(x * scale, -1.0f, 1.0f);
  outY = Clamp(y * scale, -1.0f, 1.0f);
}

}  // namespace

Vector3 TiltFromControllerAccel(Vector3 a) {
  // Remap to the phone-style frame, then flip the reaction force into the pull of gravity.
  return Vector3{a.x, -a.z, a.y} * (-1.0f / kGravity);
}

void InputMapper::SetKey(std::string_view name, bool held) {
  if (name.empty()) return;
  auto it = keyboard_.find(name);
  if (it == keyboard_.end()) {
    if (!held) return;
    it = keyboard_.emplace(std::string(name), KeyState{}).first;
  }
  if (held && !it->second.held) it->second.pressed = true;
  it->second.held = held;
}

void InputMapper::ReleaseKeys() {
  for (auto& [name, state] : keyboard_) state.held = false;
}

bool InputMapper::Held(std::string_view key) const { return frameKeys_.count(key) > 0; }

float InputMapper::KeyboardAxis(std::string_view axis) const {
  if (axis == axes::kHorizontal) return horizontal_;
  if (axis == axes::kVertical) return vertical_;
  return 0.0f;
}

float InputMapper::SmoothKeyAxis(float current, std::string_view plusA, std::string_view plusB, std::string_view minusA,
                                 std::string_view minusB, float dt) const {
  const float target = ((Held(plusA) || Held(plusB)) ? 1.0f : 0.0f) - ((Held(minusA) || Held(minusB)) ? 1.0f : 0.0f);
  if (target == 0.0f) return Toward(current, 0.0f, settings_.gravity * dt);
  // Reversing starts from 0 at once, so a counter-steer does not first coast through the middle.
  if (current * target < 0.0f) current = 0.0f;
  return Toward(current, target, settings_.sensitivity * dt);
}

void InputMapper::Update(Input& input, float dt) {
  if (!(dt > 0.0f)) dt = 0.0f;
  dt = std::min(dt, kMaxFrameTime);

  // Keys held this frame: the keyboard's (a press since the last Update counts once), then the
  // keys the controllers stand in for.
  frameKeys_.clear();
  for (auto& [name, state] : keyboard_) {
    if (state.held || state.pressed) frameKeys_.insert(name);
    state.pressed = false;
  }
  bool padA = false;
  for (const PadState& p : pads_) {
    if (p.dpadUp) frameKeys_.emplace("Up");
    if (p.dpadDown) frameKeys_.emplace("Down");
    if (p.dpadLeft) frameKeys_.emplace("Left");
    if (p.dpadRight) frameKeys_.emplace("Right");
    if (p.b) frameKeys_.emplace(keys::kEscape);
    if (p.y) frameKeys_.emplace("G");
    if (p.leftShoulder) frameKeys_.emplace(keys::kLeftShift);
    if (p.rightShoulder) frameKeys_.emplace(keys::kRightShift);
    for (auto [held, name] : {std::pair{p.a, "PadA"}, std::pair{p.b, "PadB"}, std::pair{p.x, "PadX"},
                              std::pair{p.y, "PadY"}, std::pair{p.start, "PadStart"}, std::pair{p.back, "PadBack"},
                              std::pair{p.leftShoulder, "PadLeftShoulder"}, std::pair{p.rightShoulder, "PadRightShoulder"},
                              std::pair{p.leftStick, "PadLeftStick"}, std::pair{p.rightStick, "PadRightStick"}})
      if (held) frameKeys_.emplace(name);
    padA = padA || p.a;
  }
  for (const std::string& k : writtenKeys_)
    if (!frameKeys_.count(k)) input.SetKey(k, false);
  for (const std::string& k : frameKeys_)
    if (!writtenKeys_.count(k)) input.SetKey(k, true);
  writtenKeys_ = frameKeys_;

  input.SetButton(buttons::kJump, Held(keys::kSpace) || padA);
  input.SetButton(buttons::kSubmit, Held("Return") || Held("KeypadEnter") || padA);
  input.SetButton(buttons::kCancel, Held(keys::kEscape));
  input.SetButton(buttons::kNitro, Held(keys::kLeftShift) || Held(keys::kRightShift));

  horizontal_ = SmoothKeyAxis(horizontal_, settings_.rightKey, "D", settings_.leftKey, "A", dt);
  vertical_ = SmoothKeyAxis(vertical_, settings_.accelerateKey, "W", settings_.brakeKey, "S", dt);
  float h = horizontal_, v = vertical_;
  for (const PadState& p : pads_) {
    float sx = 0.0f, sy = 0.0f;
    StickValue(p.leftX, p.leftY, settings_.stickDeadZone, sx, sy);
    const float triggers = TriggerValue(p.rightTrigger, settings_.triggerDeadZone) -
                           TriggerValue(p.leftTrigger, settings_.triggerDeadZone);
    h = Furthest(h, sx);
    v = Furthest(v, Furthest(sy, triggers));
  }
  input.SetAxis(axes::kHorizontal, h);
  input.SetAxis(axes::kVertical, v);

  const float tiltTarget = (Held("E") ? settings_.keyTiltAngle : 0.0f) - (Held("Q") ? settings_.keyTiltAngle : 0.0f);
  keyTilt_ = Toward(keyTilt_, tiltTarget, settings_.keyTiltSpeed * dt);
  const PadState* sensor = nullptr;
  for (const PadState& p : pads_)
    if (p.hasAccelerometer) {
      sensor = &p;
      break;
    }
  // The keys win while they are in use, so Q/E still work with a controller lying on the desk.
  // Sensitivity scales the sideways reading, which is what steers; the vector stays unit length.
  const float k = Clamp(settings_.tiltSensitivity, 0.5f, 2.0f);
  Vector3 tilt;
  if (keyTilt_ != 0.0f || tiltTarget != 0.0f || !sensor) {
    const float r = keyTilt_ * kDeg2Rad;
    tilt = {std::sin(r), 0.0f, -std::cos(r)};
  } else {
    tilt = sensor->acceleration;
  }
  if (k != 1.0f) tilt.x = Clamp(tilt.x * k, -1.0f, 1.0f);
  input.SetAcceleration(tilt);
}

}  // namespace lk
