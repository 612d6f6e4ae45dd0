/*
 * Samples the running game at a fixed spacing of game ticks and turns each sample into a line of
 * JSON. AfterFrame drives the work: it follows the top speed on every call and, when a sample is
 * due, takes one through Sample, counts it, writes it if a trace is open and still good, then
 * hands it to the observer. Sample copes with a missing manager, bike, camera or traffic by
 * leaving those fields at their defaults. The boxes for the camera test are cached between samples
 * and gathered again when the scene or its start time changes.
 */
#include "app/RideTrace.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "bike/BikeControl.h"
#include "engine/physics/Collider.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"

namespace lk::app {

namespace {

// Each in its shortest decimal form for its own type, so 0.8f reads 0.8; null when not finite.
template <class Real>
void Number(std::string& out, Real v) {
  // JSON has no literal for NaN or infinity, and to_chars would write "nan" or "inf", which breaks
  // the line for a strict parser.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The shortest form of a double needs at most 24 characters, so 32 is enough; on an error
  // nothing is appended.
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ec == std::errc{} ? p : buf);
}

void Point(std::string& out, Vector3 v) {
  out += '[';
  Number(out, v.x);
  out += ',';
  Number(out, v.y);
  out += ',';
  Number(out, v.z);
  out += ']';
}

void Bool(std::string& out, bool b) { out += b ? "true" : "false"; }

}  // namespace

// -- static solids --

void StaticSolids::Gather(Runtime& rt) {
  boxes_.clear();
  for (BoxCollider* c : rt.FindObjectsOfType<BoxCollider>()) {
    // A box with a rigid body can move, and the copies kept here are fixed in world space until
    // the next Gather.
    if (c->isTrigger || !c->InWorld() || c->AttachedRigidbody()) continue;
    const Transform& t = c->GetTransform();
    const Vector3 s = t.LossyScale();
    const Quaternion q = t.Rotation();
    Box b;
    b.centre = t.TransformPoint(c->center);
    // The rotated unit axes let Inside measure a point along each side of the box with a dot
    // product.
    b.axisX = q * Vector3::Right();
    b.axisY = q * Vector3::Up();
    b.axisZ = q * Vector3::Forward();
    // The absolute value matters for mirrored objects: size 4 at scale -0.5 gives a half extent of
    // 1, where -1 would make Inside fail for every point.
    b.half = {std::fabs(c->size.x * s.x) * 0.5f, std::fabs(c->size.y * s.y) * 0.5f, std::fabs(c->size.z * s.z) * 0.5f};
    // Half the box's diagonal: half extents 3, 4 and 12 give 13, so no corner lies outside the
    // sphere.
    b.radius = b.half.Magnitude();
    boxes_.push_back(b);
  }
}

bool StaticSolids::Inside(Vector3 p, float margin) const {
  for (const Box& b : boxes_) {
    const Vector3 d = p - b.centre;
    // Compares squares to spare a square root; most far boxes drop out here before the three axis
    // tests.
    if (d.SqrMagnitude() > b.radius * b.radius) continue;
    // With a half extent of 1 and a margin of 0.05, a point 0.9 along the axis counts and one at
    // 0.97 does not. A box no thicker than twice the margin never contains a point.
    if (std::fabs(Vector3::Dot(d, b.axisX)) < b.half.x - margin && std::fabs(Vector3::Dot(d, b.axisY)) < b.half.y - margin &&
        std::fabs(Vector3::Dot(d, b.axisZ)) < b.half.z - margin)
      return true;
  }
  return false;
}

// -- trace lines --

std::string TraceLine(const TraceSample& s) {
  std::string out;
  out.reserve(256 + s.cars.size() * 128);
  out += "{\"t\":";
  Number(out, s.t);
  out += ",\"bike\":";
  if (s.hasBike) {
    out += "{\"pos\":";
    Point(out, s.bikePos);
    out += ",\"speed\":";
    Number(out, s.bikeSpeed);
    out += ",\"top\":";
    Number(out, s.bikeTop);
    out += ",\"grounded\":";
    Bool(out, s.grounded);
    out += ",\"gear\":" + std::to_string(s.gear) + "}";
  } else {
    out += "null";
  }
  out += ",\"camera\":{\"pos\":";
  if (s.hasCamera)
    Point(out, s.cameraPos);
  else
    out += "null";
  out += ",\"inside\":";
  Bool(out, s.cameraInside);
  out += "},\"cars\":[";
  for (std::size_t i = 0; i < s.cars.size(); ++i) {
    const TraceCar& c = s.cars[i];
    if (i) out += ',';
    out += "{\"id\":" + std::to_string(c.id) + ",\"pos\":";
    Point(out, c.pos);
    out += ",\"speed\":";
    Number(out, c.speed);
    out += ",\"onLane\":";
    Bool(out, c.onLane);
    out += ",\"health\":";
    Number(out, c.health);
    out += ",\"burning\":";
    Bool(out, c.burning);
    out += ",\"band\":" + std::to_string(c.band) + ",\"travelled\":";
    Number(out, c.travelled);
    out += '}';
  }
  out += "]}";
  return out;
}

// -- the monitor --

RideMonitor::RideMonitor(Runtime& rt, double interval) : rt_(rt), interval_(SecondsToTicks(interval)) {
  // AfterFrame divides by the interval, so it must not stay zero; this also catches a positive one
  // that comes out as zero ticks.
  if (interval_ <= 0) interval_ = SecondsToTicks(kDefaultTraceInterval);
  // The first sample falls one interval after construction, not at once.
  next_ = rt.GetTime().GameTicks() + interval_;
}

RideMonitor::~RideMonitor() {
  if (trace_) std::fclose(trace_);
}

bool RideMonitor::OpenTrace(const std::filesystem::path& file, std::string& error) {
  // Cleared first so that a stale code from an earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    error = "cannot open " + file.string() + " (" + (errno ? std::strerror(errno) : "open failed") + ")";
    return false;
  }
  // The old trace is closed only after the new one has opened, so a failed call leaves the old one
  // in use.
  if (trace_) std::fclose(trace_);
  trace_ = f;
  traceGood_ = true;
  return true;
}

TraceSample RideMonitor::Sample() {
  TraceSample s;
  s.t = rt_.GetTime().GameTime();
  GameManager* gm = GameManager::Instance.Get();
  if (const BikeControl* bike = gm ? gm->bikeScript.Get() : nullptr) {
    s.hasBike = true;
    s.bikePos = bike->GetTransform().Position();
    s.bikeSpeed = bike->speed;
    s.bikeTop = bike->bikeSetting.LimitForwardSpeed;
    s.grounded = bike->grounded;
    s.gear = bike->currentGear;
  }
  if (const SceneObject* cam = gm ? gm->mainCamera.Get() : nullptr) {
    // The static set of a scene is fixed once it is built: taken again only for a new scene.
    const Scene* scene = rt_.ActiveScene();
    // The start time is compared as well as the pointer, because a reloaded scene could have the
    // same address.
    if (scene != solidsScene_ || rt_.GetTime().LevelStartTicks() != solidsLoaded_) {
      solids_.Gather(rt_);
      solidsScene_ = scene;
      solidsLoaded_ = rt_.GetTime().LevelStartTicks();
    }
    s.hasCamera = true;
    s.cameraPos = cam->transform.Position();
    s.cameraInside = solids_.Inside(s.cameraPos);
  }
  if (const TrafficLaneManager* traffic = TrafficLaneManager::Instance.Get()) {
    const std::vector<VehicleTrafficData>& cars = traffic->GetCarData();
    // Cars found in no lane's list keep band 3; the loop below overwrites the others, indexed by
    // vehicle ID.
    std::vector<int> bands(cars.size(), 3);
    if (const MapTrafficData* map = traffic->ActiveMapData())
      for (const TrafficRoadData& road : map->RoadData)
        for (const TrafficLaneData& lane : road.Lanes)
          for (const AIVehicleLaneData& e : lane.ActiveAIVehicles)
            if (e.VehicleID >= 0 && static_cast<std::size_t>(e.VehicleID) < bands.size())
              bands[static_cast<std::size_t>(e.VehicleID)] = e.CalculationMode;
    const std::vector<float>& travelled = traffic->Travelled();
    s.cars.reserve(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) {
      const VehicleTrafficData& c = cars[i];
      const SceneObject* obj = c.VehicleObj.Get();
      // Skipped cars leave gaps: with car 1 gone, cars 0 and 2 still report ids 0 and 2, so an id
      // follows its record through the trace.
      if (!obj) continue;
      TraceCar t;
      t.id = static_cast<int>(i);
      t.pos = obj->transform.Position();
      if (const RigidBody* body = c.VehicleRigidbody.Get()) t.speed = body->Velocity().Magnitude();
      t.onLane = c.IsOnRoad;
      if (const AICarHandler* h = c.CarHandler.Get()) {
        t.health = h->VehicleHealth;
        // Burning is the stretch between health running out and the car being marked destroyed.
        t.burning = h->VehicleHealth <= 0.0f && !h->IsDestroyed;
      }
      t.band = bands[i];
      t.travelled = i < travelled.size() ? travelled[i] : 0.0f;
      s.cars.push_back(t);
    }
  }
  return s;
}

void RideMonitor::AfterFrame() {
  GameManager* gm = GameManager::Instance.Get();
  if (const BikeControl* bike = gm ? gm->bikeScript.Get() : nullptr)
    if (std::isfinite(bike->stats.topSpeed)) maxSpeed_ = std::max(maxSpeed_, bike->stats.topSpeed);
  const Ticks now = rt_.GetTime().GameTicks();
  if (now < next_) return;
  // One sample however many intervals a long frame spans; the next falls on the grid again.
  next_ += ((now - next_) / interval_ + 1) * interval_;
  const TraceSample s = Sample();
  ++samples_;
  if (s.cameraInside) ++insideSamples_;
  if (trace_ && traceGood_) {
    const std::string line = TraceLine(s) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), trace_) != line.size()) {
      // Only writing stops; sampling, the counts and the observer go on, so the report's figures
      // do not depend on the file.
      traceGood_ = false;
      rt_.GetLog().Error("Trace write failed; no more samples are written");
    }
  }
  if (observer_) observer_(s);
}

}  // namespace lk::app
