// One traffic step moves each car once: whether it reached its lane's end in the step and went on
// to a road the step comes to later, or was put on such a road from outside between steps (the
// siren's move over, a far car taken ahead).
#include <gtest/gtest.h>

#include "support/Require.h"
#include "traffic/TrafficWorld.h"

namespace {

using namespace traffic_test;

// Road 0's lane runs on into road 1's, which the step comes to after road 0; both 100 m long.
MapTrafficData TwoRoadsInLine() {
  return Map({Road({Lane({0, 0, 0}, {0, 0, 100}, {{1, 0}})}), Road({Lane({0, 0, 100}, {0, 0, 200}), Lane({4, 0, 100}, {4, 0, 200})})});
}

TEST(TrafficStepTest, ACarGoesNoFartherInAStepThanItsSpeedTakesItWhereverItWentOn) {
  const float kStep = 15.0f * static_cast<float>(lk::test::kFrame);  // lane speed 1 over one step [m]
  struct Case {
    const char* what;
    float progress;  // on road 0's lane
    bool moveFirst;  // put on road 1 from outside before the step
  };
  for (const Case c : {Case{"through its lane's end onto the later road", 0.9955f, false},
                       Case{"put on the later road before the step", 0.5f, true}}) {
    for (const Vector3 player : {Vector3{12, 0, 100}, Vector3{0, 0, -5000}}) {  // a near car and a far one
      TrafficOptions o;
      o.player = player;
      TrafficWorld w(TwoRoadsInLine(), o);
      const int id = w.M().SpawnVehicleAt(0, 0, c.progress, 1.0f);
      w.Step();  // its first pose and band
      if (c.moveFirst) {
        ASSERT_TRUE(w.M().MoveEntry(id, 1, 1, 0.2f)) << c.what;
      }
      const float before = w.M().Travelled()[static_cast<std::size_t>(id)];
      int road = -1;
      const float progressBefore = lk::test::Deref(w.Entry(id), "the car's entry").VehicleProgress;
      w.Step();
      const AIVehicleLaneData& e = lk::test::Deref(w.Entry(id, &road), "the car's entry");
      EXPECT_EQ(road, 1) << c.what;
      EXPECT_LE(w.M().Travelled()[static_cast<std::size_t>(id)] - before, kStep * 1.01f) << c.what << ", player at z " << player.z;
      if (!c.moveFirst) {
        // On the new lane no farther than what the step had left after the old lane's end.
        EXPECT_LE(e.VehicleProgress * 100.0f, kStep - (1.0f - progressBefore) * 100.0f + 0.02f) << c.what << ", player at z " << player.z;
      }
    }
  }
}

}  // namespace
