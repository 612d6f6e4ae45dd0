// A headless stress sweep of the ride: every bike into the wall at a sweep of speeds, off the
// ramp, with the recovery kick at many moments, at several frame times, against the invariants
// a player relies on: never through a wall or the road, never lost below the world, the heading
// following the body's turning, no NaN.
//
// The default suite runs a representative corner of the sweep (the lightest and the fastest
// bike, the game's frame time and a slow machine's); LARKSPAN_STRESS=1 runs all of it
// (`ctest -L stress` once configured with -DLARKSPAN_STRESS_TESTS=ON).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bike/BikeWorld.h"
#include "engine/core/Mathf.h"
#include "support/Require.h"

namespace bike_test {
namespace {

bool FullSweep() {
  const char* v = std::getenv("LARKSPAN_STRESS");
  return v && *v && std::string(v) != "0";
}

std::vector<int> Bikes() { return FullSweep() ? std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} : std::vector<int>{0, 9}; }
std::vector<double> Frames() { return FullSweep() ? std::vector<double>{0.02, 1.0 / 60.0, 1.0 / 30.0, 0.12, 0.2} : std::vector<double>{0.02, 0.12}; }

constexpr float kWallFace = 150.0f;  // [m] near face of a 2 m wall across the street
constexpr float kRampZ = 60.0f;      // [m] centre of a 1 m high, 8 m long ramp

// Checks the invariants at every physics step.
class Watch final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "Watch"; }
  float lowest = 1e9f, furthest = -1e9f;
  lk::Vector3 lowestAt{};
  bool finite = true;
  HeadingTrace heading;

 protected:
  void FixedUpdate() override {
    heading.Record(GetTransform(), lk::test::Require<lk::RigidBody>(*this));
    const lk::Vector3 p = GetTransform().Position();
    const lk::Vector3 v = lk::test::Require<lk::RigidBody>(*this).Velocity();
    finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(v.x) &&
             std::isfinite(v.y) && std::isfinite(v.z);
    if (p.y < lowest) lowestAt = p;
    lowest = std::min(lowest, p.y);
    furthest = std::max(furthest, p.z);
  }
};

BikeOptions Course(int bike) {
  BikeOptions o;
  o.bike = bike;
  o.streetLength = 400.0f;
  o.scene = [](lk::Scene& s) {
    lk::SceneObject& wall = s.CreateObject("Wall");
    wall.transform.SetPosition({0, 15.0f, kWallFace + 1.0f});  // too high to jump over
    wall.AddComponent<lk::BoxCollider>().size = {40, 30, 2};
    lk::SceneObject& ramp = s.CreateObject("Ramp");
    ramp.SetTag("street");
    ramp.SetLayer(lk::layer::kRoad);
    ramp.transform.SetPosition({0, 0.5f, kRampZ});
    lk::MeshBuilder mb;
    mb.Wedge({}, {4.0f, 1.0f, 8.0f}, lk::Color::White());
    ramp.AddComponent<lk::MeshCollider>().mesh = mb.Build("Ramp");
  };
  o.start = {0, 0.21f, 0};
  return o;
}

struct Outcome {
  float lowest, furthest;
  lk::Vector3 lowestAt;
  bool finite;
  std::string what;
};

// Rides at `speed` from just before the ramp to the wall, throttle and nitro held, with the
// kick (500000 N for one step) at `kickAt` seconds when not negative.
Outcome Ride(int bike, float speed, double frame, double kickAt, float x) {
  BikeWorld w(Course(bike));
  auto& watch = w.Root().AddComponent<Watch>();
  BikeControl& b = w.Bike();
  w.StepFor(0.5);
  w.Body().Teleport({x, 0.21f, kRampZ - 30.0f}, lk::Quaternion::Identity());
  w.SetSpeed(speed);
  b.currentGear = std::min(5, 1 + static_cast<int>(speed / 40.0f));
  b.accelFwd = 1.0f;
  b.shift = true;
  bool kicked = kickAt < 0;
  for (double t = 0; t < 5.0; t += frame) {
    if (!kicked && t >= kickAt) {
      w.Body().AddForce({0, 500000.0f, 0});
      kicked = true;
    }
    w.rt.Frame(frame);
  }
  return {watch.lowest, watch.furthest, watch.lowestAt, watch.finite,
          "bike " + std::to_string(bike) + " speed " + std::to_string(speed) + " frame " + std::to_string(frame) +
              " kick " + std::to_string(kickAt) + " x " + std::to_string(x)};
}

void ExpectSound(const Outcome& o) {
  EXPECT_TRUE(o.finite) << o.what;
  // Never through the road (the street is 40 m wide; a bike thrown off its side may fall).
  if (std::fabs(o.lowestAt.x) < 19.0f) {
    EXPECT_GT(o.lowest, -0.5f) << o.what << " at x " << o.lowestAt.x << " z " << o.lowestAt.z;
  }
  EXPECT_LT(o.furthest, kWallFace + 0.5f) << o.what;  // never through the wall (root 1 m behind the nose)
}

TEST(RideStress, EveryBikeIntoTheWallAndOffTheRampAtASweepOfSpeeds) {
  const std::vector<float> speeds = FullSweep() ? std::vector<float>{60, 100, 140, 180, 220, 260, 320} : std::vector<float>{100, 260};
  for (int bike : Bikes())
    for (double frame : Frames())
      for (float speed : speeds)
        for (float x : {0.0f, 5.0f}) ExpectSound(Ride(bike, speed, frame, -1.0, x));  // over the ramp and beside it
}

TEST(RideStress, TheKickAtManyMoments) {
  const int kicks = FullSweep() ? 24 : 4;
  for (int bike : Bikes())
    for (double frame : Frames())
      for (int k = 0; k < kicks; ++k) ExpectSound(Ride(bike, 120.0f, frame, 0.1 + 2.5 * k / kicks, 5.0f));
}

TEST(RideStress, AtFullLockTheHeadingFollowsTheAngularVelocity) {
  for (int bike : Bikes())
    for (double frame : Frames())
      for (float speed : {30.0f, 60.0f, 100.0f}) {
        BikeWorld w(Course(bike));
        BikeControl& b = w.Bike();
        auto& watch = w.Root().AddComponent<Watch>();
        w.StepFor(0.5);
        w.Body().Teleport({0, 0.21f, 100.0f}, lk::Quaternion::Euler(0, 180, 0));  // away from the wall
        w.Body().SetVelocity({0, 0, -speed / 2.7f});
        b.steerAmount = 1.0f;
        b.accelFwd = 0.3f;
        for (double t = 0; t < 0.6; t += frame) w.rt.Frame(frame);
        watch.heading.Clear();
        for (double t = 0; t < 1.0; t += frame) w.rt.Frame(frame);
        EXPECT_NEAR(watch.heading.Ratio(), 1.0, 0.1) << "bike " << bike << " speed " << speed << " frame " << frame;
      }
}

}  // namespace
}  // namespace bike_test
