// The ride seen over time: a sample of the bike, the camera and every AI car at a fixed interval
// of game time, for the report's over-the-ride figures and for an optional JSON-lines trace.
//
// The monitor only reads: it looks at transforms, bodies and the traffic's records after each
// frame and changes nothing, so a run gives the same report with and without a trace file. It
// samples whether or not a trace is written, so the figures it gives the report are the same too.
//
// A trace line: {"t": game seconds, "bike": {"pos": [x,y,z], "speed": km/h, "top": km/h,
// "grounded": b, "gear": n} or null, "camera": {"pos": [x,y,z] or null, "inside": b},
// "cars": [{"id", "pos", "speed" m/s, "onLane", "health", "burning", "band", "travelled" m}]}.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Time.h"
#include "engine/core/Vector3.h"

namespace lk {
class Runtime;
class Scene;
}

namespace lk::app {

/// Default spacing of samples. [s of game time]
inline constexpr double kDefaultTraceInterval = 0.5;

struct TraceCar {
  int id = 0;
  Vector3 pos{};
  float speed = 0;  ///< body speed [m/s]
  bool onLane = true;
  float health = 1;
  bool burning = false;
  int band = 0;         ///< distance band of its lane place (3: parked out of play)
  float travelled = 0;  ///< along its lanes since created [m]
};

struct TraceSample {
  double t = 0;  ///< game time [s]
  bool hasBike = false;
  Vector3 bikePos{};
  float bikeSpeed = 0;  ///< [km/h, as the speedometer reads]
  float bikeTop = 0;    ///< the bike's forward speed limit [km/h]
  bool grounded = false;
  int gear = 0;
  bool hasCamera = false;
  Vector3 cameraPos{};
  bool cameraInside = false;
  std::vector<TraceCar> cars;
};

/// Whether `p` lies inside a solid static box of the scene: an enabled, non-trigger box collider
/// without a rigid body (buildings, walls, posts, trunks), deeper than `margin`. A geometric test
/// on the colliders' fields; the physics world is not asked, so nothing in it moves. [m]
class StaticSolids {
 public:
  /// Takes the static boxes of the runtime's scenes now.
  void Gather(Runtime& rt);
  bool Inside(Vector3 p, float margin = 0.05f) const;
  std::size_t BoxCount() const { return boxes_.size(); }

 private:
  struct Box {
    Vector3 centre, axisX, axisY, axisZ, half;
    float radius;  // of the bounding sphere, for a quick reject
  };
  std::vector<Box> boxes_;
};

/// The JSON line of a sample, without the newline.
std::string TraceLine(const TraceSample& s);

class RideMonitor {
 public:
  /// Samples every `interval` seconds of game time. [s] [Limit: > 0]
  RideMonitor(Runtime& rt, double interval = kDefaultTraceInterval);
  ~RideMonitor();
  RideMonitor(const RideMonitor&) = delete;
  RideMonitor& operator=(const RideMonitor&) = delete;

  /// Writes every sample to `file` from now on; false (with the reason) when it cannot be opened.
  bool OpenTrace(const std::filesystem::path& file, std::string& error);
  /// Call after every frame: takes a sample when one is due and follows the ride's top speed.
  void AfterFrame();
  /// Also hands every sample to `f` (tests).
  void SetSampleObserver(std::function<void(const TraceSample&)> f) { observer_ = std::move(f); }
  /// A sample of the runtime's state now.
  TraceSample Sample();
  /// False once a trace write failed (the message is logged once).
  bool TraceGood() const { return traceGood_; }

  /// Samples taken, and of them those with the camera inside static geometry.
  std::int64_t Samples() const { return samples_; }
  std::int64_t InsideSamples() const { return insideSamples_; }
  /// Fastest the ride's bikes went over the run. [km/h]
  float MaxSpeed() const { return maxSpeed_; }


 private:
  Runtime& rt_;
  Ticks interval_;
  Ticks next_ = 0;
  std::int64_t samples_ = 0, insideSamples_ = 0;
  float maxSpeed_ = 0;
  StaticSolids solids_;
  const Scene* solidsScene_ = nullptr;
  Ticks solidsLoaded_ = -1;
  std::FILE* trace_ = nullptr;
  bool traceGood_ = true;
  std::function<void(const TraceSample&)> observer_;
};

}  // namespace lk::app
