// Keeps the city's fixed population of cars where the player is: a car that has fallen far
// behind (in the far band, parked out of sight) is taken back and put on a lane ahead of the
// player, out of sight (beyond kOutOfSight from the camera, or outside its view), through the
// spawn's own free-window test and 100 m rule. No car is created or destroyed, and none appears
// or vanishes in view: a far car is parked underground, and its new place is unseen when it is
// put there (and again when it comes up, else it is moved once more).
//
// It also counts, for the report, the cars within kNearRadius of the player over the ride.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

class TrafficLaneManager;

class TrafficRecycler final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "TrafficRecycler"; }
  static lk::Ref<TrafficRecycler> Instance;

  /// A car farther than this from the player (the far band starts at 200 m) is taken back. [m]
  static constexpr float kFarAway = 220.0f;
  /// Its new place lies this far from the player, ahead of it. [m]
  static constexpr float kPlaceMin = 100.0f;
  static constexpr float kPlaceMax = 190.0f;
  /// Beyond this from the camera a place is out of sight whatever the view. [m]
  static constexpr float kOutOfSight = 120.0f;
  /// A new place in the view lies this much farther still: the bike may close in before the car
  /// comes up (it waits while its place is not clear). [m]
  static constexpr float kPlaceSlack = 40.0f;
  /// Far cars are brought back while fewer than this share of the population (at least
  /// kMinAround cars) is within kFarAway of the player. [%]
  static constexpr int kShareAroundPercent = 45;
  static constexpr int kMinAround = 10;
  /// A car standing this long where no one sees it (a jam at a junction or a roundabout the
  /// player is far from) is taken to a place ahead as well, which clears the jam. [s]
  static constexpr float kJamLimit = 30.0f;
  static constexpr float kJamAway = 60.0f;  ///< ... and at least this far from the player [m]
  /// The cars counted as near the player. [m]
  static constexpr float kNearRadius = 150.0f;

  /// Recycling on (the count of near cars runs either way).
  bool Recycle = true;
  /// The camera the player sees through (none: only distance hides a place).
  lk::Ref<lk::SceneObject> ViewCamera;
  /// Width over height of the view; the widest screens are assumed, so the test errs on the safe side.
  float Aspect = 2.4f;
  /// A car never taken back (the suspect of a pursuit); -1: none.
  int KeepVehicle = -1;

  /// What a camera sees: a pose and a view.
  struct View {
    lk::Vector3 position{};
    lk::Quaternion rotation = lk::Quaternion::Identity();
    float fieldOfView = 60.0f;  ///< vertical [deg]
    float aspect = 2.4f;
    float farPlane = 1000.0f;   ///< [m]
  };
  /// Whether a sphere at `p` of `radius` lies (partly) inside the view's frustum.
  static bool InFrustum(const View& v, lk::Vector3 p, float radius);
  /// Whether a car at `p` would be seen: inside the camera's frustum and within kOutOfSight of it.
  bool Seen(lk::Vector3 p, float within = kOutOfSight) const;
  bool CameraView(View& out) const;

  std::int64_t Recycled() const { return recycled_; }
  /// The median over the ride of the cars within kNearRadius of the player (0 before a sample).
  int NearPlayerMedian() const;
  int NearPlayerNow() const { return nearNow_; }
  /// Clears the counts (a new ride).
  void ResetCounts();

  /// One step of the work (the physics step calls it; tests may too).
  void Step(float dt);

 protected:
  void OnCreate() override;
  void FixedUpdate() override;

 private:
  struct Candidate {
    int road, lane;
    float progress;
  };
  void Sample(TrafficLaneManager& t, lk::Vector3 player);
  bool Place(TrafficLaneManager& t, int id, lk::Vector3 player, lk::Vector3 heading);

  std::int64_t recycled_ = 0;
  std::vector<std::int64_t> nearHistogram_;
  int nearNow_ = 0;
  float sampleIn_ = 0.0f, recycleIn_ = 0.0f;
  std::vector<int> pending_;  // moved, not yet come up
  std::vector<float> standing_, lastTravelled_;  // per car [s] [m]
  std::vector<Candidate> candidates_;
};
