// The windowed game's demo mode: when nobody has pressed anything for kDemoIdleSeconds on the
// main menu, the autopilot starts a ride and rides it; the next press by the player ends the
// demo and brings the main menu back, where the player takes over. The demo leaves the consent
// question to the player (it does not start while the question is up), watches no videos, and
// leaves the player's progress alone: the pickups it rides through pay the player nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "app/Autopilot.h"

namespace lk {
class Runtime;
}

namespace lk::app {

/// Time on the main menu without a press before the demo starts. [s of real time]
inline constexpr double kDemoIdleSeconds = 60.0;

class DemoMode {
 public:
  DemoMode(Runtime& rt, std::uint64_t seed) : rt_(rt), seed_(seed) {}

  /// Before every frame: counts the idle time on the main menu, starts the demo, rides it.
  void BeforeFrame();
  /// A press by the player; true when it ended the demo (the press is then the demo's alone).
  bool OnPlayerPress();
  bool Active() const { return pilot_.has_value(); }

 private:
  Runtime& rt_;
  std::uint64_t seed_;
  double idleSince_ = -1;  // [s of real time]; -1: not on the main menu
  std::optional<Autopilot> pilot_;
  int demos_ = 0;
};

}  // namespace lk::app
