/*
 * Turns raw key and button writes into a state that holds still for a frame. SetKey, TapKey and
 * SetButton fill raw sets that the queries do not read; BeginFrame copies these into the latched
 * sets and finds what went down or up by comparing with the previous latch. Axes skip the latch:
 * SetAxis writes the same map that GetAxis reads, so a new value shows at once.
 */
#include "engine/input/Input.h"

#include "engine/core/Assert.h"
#include "engine/core/Mathf.h"

namespace lk {

bool IsAxisName(std::string_view name) { return name == axes::kHorizontal || name == axes::kVertical; }

bool IsButtonName(std::string_view name) {
  return name == buttons::kJump || name == buttons::kSubmit || name == buttons::kCancel || name == buttons::kNitro;
}

float Input::GetAxis(std::string_view name) const {
  LK_ASSERT(IsAxisName(name), "unknown input axis name (see lk::axes)");
  auto it = axes_.find(name);
  return it == axes_.end() ? 0.0f : it->second;
}
bool Input::GetButton(std::string_view name) const {
  LK_ASSERT(IsButtonName(name), "unknown input button name (see lk::buttons)");
  return buttons_.count(name) > 0;
}
bool Input::GetButtonDown(std::string_view name) const {
  LK_ASSERT(IsButtonName(name), "unknown input button name (see lk::buttons)");
  return buttonsDown_.count(name) > 0;
}
bool Input::GetKey(std::string_view key) const { return keys_.count(key) > 0; }
bool Input::GetKeyDown(std::string_view key) const { return keysDown_.count(key) > 0; }
bool Input::GetKeyUp(std::string_view key) const { return keysUp_.count(key) > 0; }

void Input::SetKey(std::string_view key, bool held) {
  if (held)
    rawKeys_.emplace(key);
  else if (auto it = rawKeys_.find(key); it != rawKeys_.end())
    rawKeys_.erase(it);
}

void Input::TapKey(std::string_view key) { taps_.emplace(key); }

void Input::SetAxis(std::string_view name, float value) {
  LK_ASSERT(IsAxisName(name), "unknown input axis name (see lk::axes)");
  if (!IsAxisName(name)) return;
  auto it = axes_.find(name);
  if (it == axes_.end())
    axes_.emplace(std::string(name), Clamp(value, -1.0f, 1.0f));
  else
    it->second = Clamp(value, -1.0f, 1.0f);
}

void Input::SetButton(std::string_view name, bool held) {
  LK_ASSERT(IsButtonName(name), "unknown input button name (see lk::buttons)");
  if (!IsButtonName(name)) return;
  if (held)
    rawButtons_.emplace(name);
  else if (auto it = rawButtons_.find(name); it != rawButtons_.end())
    rawButtons_.erase(it);
}

// Latched keys and buttons still read as held until the next BeginFrame, which then reports those
// keys as gone up. Axes read 0 at once.
void Input::Clear() {
  rawKeys_.clear();
  taps_.clear();
  rawButtons_.clear();
  axes_.clear();
}

// Both key differences need the previous keys_, so it is replaced only after they are worked out.
// A key tapped while it is already held is in both sets and gives no second "down".
void Input::BeginFrame() {
  std::set<std::string, std::less<>> now = rawKeys_;
  for (const auto& t : taps_) now.insert(t);
  // A tap from the previous latch is released now unless it is also held.
  taps_.clear();
  keysDown_.clear();
  keysUp_.clear();
  for (const auto& k : now)
    if (!keys_.count(k)) keysDown_.insert(k);
  for (const auto& k : keys_)
    if (!now.count(k)) keysUp_.insert(k);
  keys_ = std::move(now);
  buttonsDown_.clear();
  for (const auto& b : rawButtons_)
    if (!buttons_.count(b)) buttonsDown_.insert(b);
  buttons_ = rawButtons_;
}

}  // namespace lk
