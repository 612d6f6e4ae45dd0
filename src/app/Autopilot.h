// The autopilot: rides the city as a lively player does, through the session controller's
// driving operations (the same ones the HUD's buttons and the keys call), never by moving the bike.
//
// Before each frame it looks at the ride and sets the controls:
//   - menus: answers the consent screen, opens the garage and starts a ride;
//   - the ride: follows the streets of the city plan on its side of the road, on at each junction
//     mostly straight (most of all along the avenues, which it seeks out), else turning at random,
//     round each turn on an arc the bike can steer; steers by pure pursuit of a point ahead;
//     flat out on the avenues, briskly on side streets, slowed in time for each bend by its
//     curvature; brakes for a car ahead, or overtakes it, or now and then rams it; heads for the
//     plaza's ramps and the harbour's water now and then and rides over them; switches the siren
//     on and off and uses nitro where the road runs straight a good way;
//   - a pursuit: siren on, the streets toward where the suspect is going (turned round for one
//     behind it), then along the suspect's own trail round its corners, closing up to a few
//     metres behind it at a speed it can stop from, until it stops;
//   - trouble: reverses out of a standstill against something, resets a crashed bike, or one
//     stuck twice at the same place;
//   - fuel: an empty tank is refilled with a video or the refuelling bar, or the ride restarts.
// All its choices come from its own random source, seeded by the run's seed, and from the state
// of the ride; it draws nothing from the game's random source, so the same seed and frame time
// give the same ride.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/Vector3.h"

namespace lk {
class Runtime;
class Advert;
}

class BikeControl;
class GameManager;

namespace lk::app {

class Autopilot {
 public:
  /// `runEnd`: run-clock time the run ends at, if known (no restart is started just before it). [ns]
  /// A `demo` pilot rides for show in the player's game: it leaves the consent question to the
  /// player and watches no videos (their rewards are the player's to earn).
  Autopilot(Runtime& rt, std::uint64_t seed, std::optional<Ticks> runEnd = std::nullopt, bool demo = false);

  /// Looks at the ride and sets the controls for the coming frame.
  void BeforeFrame();
  /// Lets go of every control (the player takes over).
  void Release();

  /// What the pilot has done so far (tests, the log line at the end).
  struct Counts {
    int rides = 0, restarts = 0, fuelVideos = 0, refuels = 0, resets = 0, reverses = 0;
    int overtakes = 0, rams = 0, brakes = 0, ramps = 0, harbour = 0, sirens = 0, nitros = 0, replans = 0;
    int chases = 0;
  };
  const Counts& GetCounts() const { return counts_; }
  /// One line of the counts.
  std::string Summary() const;

 private:
  struct Leg {
    int street = -1;
    bool forward = true;
    int from = -1, to = -1;
    std::vector<Vector3> points;  // along the bike's side of the street, from `from` to `to`
  };
  enum class Mode { Streets, Waypoints };

  void Menus(GameManager& gm);
  void Ride(GameManager& gm, BikeControl& bike);
  bool FuelPanel(GameManager& gm);
  void Plan(Vector3 pos, Vector3 fwd);
  Leg MakeLeg(int street, bool forward) const;
  void AppendLeg(const Leg& leg);
  void ExtendRoute();
  int NextStreet(int node, int cameFrom, Vector3 heading);
  void ChooseExcursion();
  bool StartExcursion(Vector3 pos, Vector3 fwd);
  bool FollowTrail(const BikeControl& bike, Vector3 pos, Vector3 fwd, float look, float suspectKmh, Vector3& target, float& limit);
  float BendSpeed(const BikeControl& bike, float bend) const;
  void Drive(GameManager& gm, const BikeControl& bike, float throttle, float brake, float steer, bool nitro);

  Runtime& rt_;
  Random random_;
  std::optional<Ticks> runEnd_;
  bool demo_ = false;
  Counts counts_;
  bool planReady_ = false;
  mutable std::vector<Leg> legCache_;  // per street * 2 + forward
  float planDistance_ = 0;             // from the path when last planned [m]
  double planAt_ = -100;
  Vector3 watchPos_{};
  double watchAt_ = 0;
  int strikes_ = 0;

  // route
  Leg lastLeg_;                  // the last leg on the path
  std::vector<Vector3> path_;
  std::vector<int> pathStreet_;  // the street of each path point
  std::vector<float> bend_;      // the path's bend at each point [1/m]
  std::optional<Vector3> goal_;  // of an excursion on its way
  int excursion_ = -1;           // its kind: 0 a ramp, 1 the harbour
  float braking_ = 4.5f, grip_ = 4.0f;  // what it plans its speed with now [m/s^2]
  float wheelbase_ = 2.5f;       // the bike's, as it steers (with the tyres' give) [m]
  std::size_t pathIndex_ = 0;
  Mode mode_ = Mode::Streets;
  std::vector<Vector3> waypoints_;
  Vector3 lineFrom_{};  // where the line to the next waypoint starts
  double waypointDeadline_ = 0;

  // ride state
  const void* bikeSeen_ = nullptr;
  Vector3 lastPos_{};
  double now_ = 0, lastTime_ = 0;
  double lastRide_ = 0;
  double stuckSince_ = -1, reverseUntil_ = -1, crashSince_ = -1;
  int stuckTries_ = 0;
  Vector3 stuckPos_{};
  double nextSiren_ = 0, nitroUntil_ = -1, nextNitro_ = 0, nextExcursion_ = 0;
  double overtakeUntil_ = -1, ramUntil_ = -1;
  int obstacleId_ = -1, ramId_ = -1;
  int backedOffFrom_ = -1;  // the car it last backed off from for room to go round
  double obstacleSince_ = -1;
  float cruise_ = 0.7f;  // share of the top speed ridden on side streets
  // A pursuit: where the suspect is (the streets are chosen toward it), and when it last planned.
  std::optional<Vector3> chase_;
  double chasePlanAt_ = -100;
  int chaseId_ = -1;
  // The suspect's own way, a point every few metres up to where it is now: close behind it the
  // pilot rides along this, round the corners it took, rather than along its own plan.
  std::vector<Vector3> trail_;
  bool onTrail_ = false;
  Vector3 suspectAt_{}, suspectWay_{};  // where it is and the way its lane runs there
  float steerSign_ = 1;
  double menuAt_ = -1;
  int fuelChoice_ = -1;  // 0 video, 1 refuel bar, 2 restart
  double fuelSince_ = -1;
  bool videoAsked_ = false;
  Ref<Advert> advert_;
  double nextAdvertLook_ = 0;
};

}  // namespace lk::app
