// A mesh's bounds: the box of its positions, a NaN position passed over as the libm's fmin and
// fmax pass it (the other number wins), wherever it stands.
#include "engine/render/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(MeshBounds, TheBoxOfThePositionsWithNaNsPassedOver) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<lk::Vector3> positions;
    lk::Vector3 lo, hi;
  };
  const Case cases[] = {
      {"empty", {}, {0, 0, 0}, {0, 0, 0}},
      {"plain", {{1, -2, 3}, {-4, 5, 0.5f}, {2, 0, -6}}, {-4, -2, -6}, {2, 5, 3}},
      {"NaN later", {{1, 1, 1}, {nan, -3, nan}, {0, 2, 4}}, {0, -3, 1}, {1, 2, 4}},
      {"NaN first", {{nan, nan, nan}, {1, -1, 2}, {3, 0, -2}}, {1, -1, -2}, {3, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lk::Mesh m;
    m.positions = c.positions;
    lk::Vector3 lo, hi;
    m.Bounds(lo, hi);
    EXPECT_EQ(lo.x, c.lo.x);
    EXPECT_EQ(lo.y, c.lo.y);
    EXPECT_EQ(lo.z, c.lo.z);
    EXPECT_EQ(hi.x, c.hi.x);
    EXPECT_EQ(hi.y, c.hi.y);
    EXPECT_EQ(hi.z, c.hi.z);
  }
}

}  // namespace
