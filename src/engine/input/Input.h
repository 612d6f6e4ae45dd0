// Input model: named axes and buttons, keys held and gone down this frame, the back key and the
// tilt vector. Device back-ends (keyboard, controllers, the scripted source of headless runs)
// write the raw state; the runtime latches it once per frame, before any game code runs, so every
// query in one frame sees the same state.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "engine/input/InputNames.h"
#include "engine/core/Vector3.h"

namespace lk {

/// True for a name in `axes` / in `buttons` (engine/input/InputNames.h).
bool IsAxisName(std::string_view name);
bool IsButtonName(std::string_view name);

class Input {
 public:
  // -- queries (game code) --
  // Axis and button names outside `axes` and `buttons` are programmer errors: they assert, and
  // read 0 / false (writes are dropped) where asserts are off.
  /// Value of a named axis (`axes`); 0 until a device writes it. [Limit: -1..1]
  float GetAxis(std::string_view name) const;
  /// A named button (`buttons`) is held.
  bool GetButton(std::string_view name) const;
  /// A named button went down this frame.
  bool GetButtonDown(std::string_view name) const;
  /// A key is held.
  bool GetKey(std::string_view key) const;
  /// A key went down this frame.
  bool GetKeyDown(std::string_view key) const;
  /// A key went up this frame.
  bool GetKeyUp(std::string_view key) const;
  /// The back key (Escape) went down this frame.
  bool BackKeyDown() const { return GetKeyDown(keys::kEscape); }
  /// Device acceleration in units of g, device axes (x right, y up, z out of the screen).
  Vector3 Acceleration() const { return acceleration_; }

  // -- raw state (device back-ends, scripts, tests) --
  /// Presses or releases a key; takes effect at the next frame's latch.
  void SetKey(std::string_view key, bool held);
  /// Presses the key for exactly one frame (down at the next latch, up at the one after).
  void TapKey(std::string_view key);
  void SetAxis(std::string_view name, float value);
  void SetButton(std::string_view name, bool held);
  void SetAcceleration(Vector3 a) { acceleration_ = a; }
  /// Releases everything.
  void Clear();

  /// Latches the raw state for this frame (runtime only).
  void BeginFrame();

 private:
  std::set<std::string, std::less<>> rawKeys_, keys_, keysDown_, keysUp_, taps_;
  std::set<std::string, std::less<>> rawButtons_, buttons_, buttonsDown_;
  std::map<std::string, float, std::less<>> axes_;
  Vector3 acceleration_{0, 0, -1};
};

}  // namespace lk
