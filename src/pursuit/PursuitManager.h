// Pursuits: now and then (not in a ride's first minute, never two at once) one traffic car turns
// suspect. It drives faster than the traffic's cruise (below the bike's top speed), changes lanes
// and takes turns at junctions, always on lanes through the traffic's own rules, marked by an
// arrow over it. The player stops it by riding within kArrestReach of it with the siren on for
// kArrestHold: it pulls over at the kerb and the player earns kArrestPoints. Ramming it (the car
// is knocked off its lane with the bike at hand) stops it too, for kRamPoints. It escapes when the
// bike stays farther than kEscapeReach for kEscapeHold, or when the tank runs dry.
//
// The counts of the run are kept here for the report; the totals over every ride go to the store
// ("ArrestsTotal", "PursuitsEscaped"). The points go through the session (AwardPoints).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/Random.h"
#include "engine/core/Vector3.h"
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

class TrafficLaneManager;
class TrafficLaneData;

class PursuitManager final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "PursuitManager"; }
  const lk::OperationTable* Operations() const override;
  static lk::Ref<PursuitManager> Instance;

  static constexpr float kFirstAfter = 60.0f;   ///< no pursuit before this much of a ride [s]
  /// The first one comes within this after kFirstAfter: early enough in the first tank for the
  /// fuel it needs (kMinFuel). [s]
  static constexpr float kFirstWithin = 15.0f;
  static constexpr float kArrestReach = 12.0f;  ///< [m]
  static constexpr float kArrestHold = 3.0f;    ///< [s]
  static constexpr float kEscapeReach = 250.0f; ///< [m]
  static constexpr float kEscapeHold = 10.0f;   ///< [s]
  static constexpr float kSuspectSpeed = 1.1f;  ///< lane speed (cruise 1, 15 m/s)
  /// The sideways pull the suspect takes a junction's turn with, as a car's tyres hold it (the
  /// lanes do not slow their cars for corners, and a suspect round a corner at full speed would
  /// outrun any rider on a city's blocks). [m/s^2]
  static constexpr float kCornerGrip = 5.0f;
  /// It gains speed as a quick car does (the lanes' cars leap back up to speed). [m/s^2]
  static constexpr float kSuspectAccel = 3.0f;
  /// The lane speed it takes a turn of `radius` with, at most kSuspectSpeed. [m]
  static float CornerSpeed(float radius);
  static constexpr int kArrestPoints = 10;
  static constexpr int kRamPoints = 4;
  /// A suspect is picked among cars this far from the bike. [m]
  static constexpr float kPickMin = 30.0f, kPickMax = 160.0f;
  /// No pursuit begins by itself with less fuel than this: an escape on a dry tank must be one the
  /// player had time to prevent (the refuelling window's empty tank above all). [s]
  static constexpr float kMinFuel = 45.0f;

  /// Set by the scene: whether the siren sounds, whether the tank is empty, pays points ("NOS").
  std::function<bool()> SirenOn;
  std::function<bool()> TankEmpty;
  /// Seconds of riding the tank holds (none: unknown, never in the way).
  std::function<float()> FuelLeft;
  std::function<void(int)> AwardPoints;
  /// The arrow put over the suspect (none: no arrow).
  lk::TemplateRef ArrowTemplate;

  // -- state --
  bool Active() const { return suspect_ >= 0; }
  int Suspect() const { return suspect_; }
  /// The suspect's position (zero without one), its distance from the bike (negative without one).
  lk::Vector3 SuspectPosition() const;
  float SuspectDistance() const { return Active() ? distance_ : -1.0f; }
  /// How far the arrest has come, 0 to 1.
  float ArrestProgress() const { return hold_ / kArrestHold; }
  /// The latest message for the HUD and how long it still shows. [s]
  const std::string& Message() const { return message_; }
  float MessageLeft() const { return messageLeft_; }
  struct Counts {
    int started = 0, arrests = 0, rams = 0, escapes = 0;
  };
  /// Since the program started (a restart builds the scene, and its manager, again).
  static const Counts& GetCounts() { return counts_; }

  // -- operations --
  /// Starts a pursuit now (a ride under way, none running), whatever the time of the ride.
  void StartPursuit();
  /// Ends the pursuit running, neither arrest nor escape.
  void StopPursuit();

  /// One step of the work (the physics step calls it; tests may too).
  void Step(float dt);

 protected:
  void OnCreate() override;
  void FixedUpdate() override;

 private:
  static const lk::OperationTable& Table();
  bool TryStart(TrafficLaneManager& t, lk::Vector3 bike, lk::Vector3 heading, bool anyTime);
  void End(TrafficLaneManager& t, bool pullOver);
  void Arrest(TrafficLaneManager& t, bool rammed);
  void Escape(TrafficLaneManager& t, const std::string& why);
  void ChangeLane(TrafficLaneManager& t);
  float TopSpeedNow(TrafficLaneManager& t) const;
  void Say(std::string text, float seconds);
  bool Enabled() const;

  int suspect_ = -1;
  float distance_ = 0.0f, hold_ = 0.0f, far_ = 0.0f, rideTime_ = 0.0f, nextAt_ = kFirstAfter, laneChangeIn_ = 5.0f;
  float speed_ = 0.0f;  // the suspect's lane speed after the last step
  int pulledOver_ = -1;
  float pulledOverLeft_ = 0.0f;
  const void* rideBike_ = nullptr;
  lk::Ref<lk::SceneObject> arrow_;
  lk::Vector3 offset_{};
  std::string message_;
  float messageLeft_ = 0.0f;
  static Counts counts_;
  lk::Random random_{0x5eed};
};
