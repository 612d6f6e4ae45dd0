// The siren clears the way. While it sounds, cars ahead of the player on its road within kReach,
// in its lane or the lane beside it, move over and slow: to the kerb-side lane where the road has
// more than one lane their way (when that lane is free there), else to a stop at the kerb edge
// of their lane. Cars at a junction the player is about to cross wait at their lane's end. All
// pull out again once the player has passed, the siren is off, or they have waited kMaxYield.
//
// The lane logic stays in charge: a move over is a lane change through the spawn's free-window
// test, slowing is a lower top speed (the cars behind keep their gap as always), a wait at a
// junction is a car that does not enter it, and the sideways easing is an offset of the car's
// place that never takes it beyond its lane's kerb edge.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/Vector3.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

class TrafficLaneManager;
class TrafficLaneData;

class SirenYield final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "SirenYield"; }
  static lk::Ref<SirenYield> Instance;

  /// Cars ahead within this of the player yield. [m]
  static constexpr float kReach = 60.0f;
  /// Sideways from the player's line: its lane and the one beside it. [m]
  static constexpr float kBeside = 5.5f;
  /// Cars wait at a junction whose entrance lies within this ahead of the player. [m]
  static constexpr float kJunctionReach = 45.0f;
  /// The longest a car yields for one approach; then it goes on and is left alone a while. [s]
  static constexpr float kMaxYield = 20.0f;
  /// How far a car eases toward the kerb within its lane, and how fast. [m] [m/s]
  static constexpr float kKerbOffset = 0.7f;
  static constexpr float kEaseSpeed = 2.0f;
  /// A bike slower than this for longer than kStandingLimit clears no way. [m/s] [s]
  static constexpr float kStandingSpeed = 1.5f;
  static constexpr float kStandingLimit = 3.0f;
  /// The lane speed of a car that has moved over (cruise is 1).
  static constexpr float kMovedOverSpeed = 0.45f;

  /// Whether the player's siren sounds (set by the scene; none: never).
  std::function<bool()> SirenOn;
  /// A car that never yields (the suspect of a pursuit); -1: none.
  int IgnoreVehicle = -1;

  /// Cars that began to yield since the ride started.
  std::int64_t Yielded() const { return yielded_; }
  /// Cars yielding now.
  int YieldingNow() const;
  /// Whether car `id` yields now.
  bool IsYielding(int id) const;

  /// Pulls car `id` to the kerb edge of its lane and stops it there (true) or lets it go (false);
  /// a car pulled over this way is left to its caller until let go.
  void PullOver(int id, bool stop);

  /// One step of the work (the physics step calls it; tests may too).
  void Step(float dt);

 protected:
  void OnCreate() override;
  void FixedUpdate() override;

 private:
  enum class Kind : std::uint8_t { None, MovedOver, Kerb, Slowed, Junction, PulledOver };
  struct Car {
    Kind kind = Kind::None;
    float since = 0.0f;      // yielding for [s]
    float restUntil = 0.0f;  // left alone until this ride time [s]
    lk::Vector3 target{};    // the offset it eases toward
  };
  void Begin(TrafficLaneManager& t, int id, TrafficLaneData& lane, float progress, bool onPath);
  void End(TrafficLaneManager& t, int id);
  void Ease(TrafficLaneManager& t, int id, float dt);

  std::vector<Car> cars_;
  std::int64_t yielded_ = 0;
  float clock_ = 0.0f;
  float standing_ = 0.0f;
};
