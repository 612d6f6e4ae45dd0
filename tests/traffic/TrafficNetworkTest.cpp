#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "traffic/Bezier.h"
#include "traffic/TrafficNetwork.h"

using lk::Vector3;

namespace {

const TrafficRoadData* JunctionOf(const MapTrafficData& m, int node) {
  for (const auto& r : m.RoadData)
    if (r.IntersectionID >= 0 && r.SourceIndex == node) return &r;
  return nullptr;
}

// With the entry rules of the flags, two lanes can hold cars at once only when neither waits for
// clear (both plain or DontWait) or one is DontWait. Conflicting lanes must never be such a pair.
void ExpectFlagsKeepConflictsApart(const TrafficRoadData& road) {
  for (int i = 0; i < road.LaneCount; ++i) {
    const TrafficLaneData& a = road.Lanes[static_cast<std::size_t>(i)];
    EXPECT_FALSE(a.WaitForClearIntersection && a.DontWaitForThisLane);
    if (a.DontWaitForThisLane) {
      EXPECT_TRUE(a.ConflictingLanes.empty()) << road.Name << " lane " << i;
    }
    for (int j : a.ConflictingLanes) {
      const TrafficLaneData& b = road.Lanes[static_cast<std::size_t>(j)];
      EXPECT_TRUE(a.WaitForClearIntersection || b.WaitForClearIntersection) << road.Name << " lanes " << i << " and " << j;
    }
  }
}

}  // namespace

TEST(TrafficNetworkTest, GridStreetsCarryTheirLanesAndJunctionsConnectThemWithoutUTurns) {
  city::CityLayout layout = traffic::MakeGridLayout(3, 200.0f, 2);
  traffic::NetworkResult net = traffic::BuildTrafficMap(layout);
  ASSERT_TRUE(net.ok) << net.error;
  const MapTrafficData& m = net.map;
  const std::size_t streets = layout.streets.size();
  EXPECT_EQ(m.RoadCount, static_cast<int>(streets + 9));
  EXPECT_EQ(traffic::CheckTrafficMap(m), "");

  // Street 0 runs from node 0 (0,0,0) to node 1 (200,0,0): forward lanes right of +x (towards -z).
  const TrafficRoadData& s0 = m.RoadData[0];
  ASSERT_EQ(s0.LaneCount, 4);
  const float r = layout.nodes[0].radius;
  EXPECT_EQ(s0.Lanes[0].Bezier.GetPoint(0), Vector3(r, 0, -1.75f));
  EXPECT_EQ(s0.Lanes[1].Bezier.GetPoint(3), Vector3(200 - r, 0, -5.25f));
  EXPECT_EQ(s0.Lanes[2].Bezier.GetPoint(0), Vector3(200 - r, 0, 1.75f));  // backward lane 0
  EXPECT_EQ(s0.Lanes[3].Bezier.GetPoint(3), Vector3(r, 0, 5.25f));

  // The four-arm junction at the centre: every incoming lane goes on, nobody turns back, and each
  // connector starts where its lane ends and ends where the next one starts.
  const TrafficRoadData* j = JunctionOf(m, 4);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->LaneCount, 16);  // per arm: two straight on, one right, one left
  for (std::size_t ri = 0; ri < streets; ++ri)
    for (const auto& lane : m.RoadData[ri].Lanes) {
      EXPECT_GE(lane.JointLaneCount, 1);
      for (const auto& jl : lane.JointLanes) {
        const TrafficLaneData& con = m.RoadData[static_cast<std::size_t>(jl.RoadID)].Lanes[static_cast<std::size_t>(jl.LaneID)];
        EXPECT_EQ(con.Bezier.GetPoint(0), lane.Bezier.GetPoint(3));
        ASSERT_EQ(con.JointLaneCount, 1);
        EXPECT_NE(con.JointLanes[0].RoadID, static_cast<int>(ri)) << "a U-turn at a junction";
        const TrafficLaneData& next = m.RoadData[static_cast<std::size_t>(con.JointLanes[0].RoadID)].Lanes[static_cast<std::size_t>(con.JointLanes[0].LaneID)];
        EXPECT_EQ(con.Bezier.GetPoint(3), next.Bezier.GetPoint(0));
      }
    }
  for (const auto& road : m.RoadData)
    if (road.IntersectionID >= 0) ExpectFlagsKeepConflictsApart(road);
}

TEST(TrafficNetworkTest, FlagsAtJunctionsOfEveryShape) {
  struct Case {
    const char* name;
    std::vector<Vector3> arms;  // other ends of the streets meeting at the node at the origin
    int lanes;
    int dontWaitAtLeast;
  };
  const std::vector<Case> cases = {
      {"T junction, one lane", {{100, 0, 0}, {-100, 0, 0}, {0, 0, 100}}, 1, 0},
      {"four arms, two lanes", {{100, 0, 0}, {-100, 0, 0}, {0, 0, 100}, {0, 0, -100}}, 2, 0},
      // A bend joins its two streets straight through: nothing crosses, nothing waits.
      {"bend", {{100, 0, 0}, {0, 0, 100}}, 2, 4},
      // A dead end turns each lane around inside the node's disc.
      {"dead end", {{100, 0, 0}}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    city::CityLayout layout;
    layout.nodes.push_back({{0, 0, 0}, 10.0f});
    for (Vector3 p : c.arms) {
      layout.nodes.push_back({p, 10.0f});
      layout.streets.push_back({static_cast<int>(layout.nodes.size()) - 1, 0, c.lanes, c.lanes, 3.5f, {}, false, ""});
    }
    traffic::NetworkResult net = traffic::BuildTrafficMap(layout);
    ASSERT_TRUE(net.ok) << net.error;
    const TrafficRoadData* j = JunctionOf(net.map, 0);
    ASSERT_NE(j, nullptr);
    ExpectFlagsKeepConflictsApart(*j);
    int dont = 0;
    for (const auto& l : j->Lanes) dont += l.DontWaitForThisLane;
    EXPECT_GE(dont, c.dontWaitAtLeast);
    if (c.arms.size() >= 3) {
      // Some connector always has a free run (not every lane waits for clear).
      int plain = 0;
      for (const auto& l : j->Lanes) plain += !l.WaitForClearIntersection;
      EXPECT_GT(plain, 0);
    }
  }
}

TEST(TrafficNetworkTest, CurvedStreetLanesFollowTheOffsetCentreLine) {
  city::CityLayout layout;
  layout.nodes = {{{0, 0, 0}, 10.0f}, {{200, 4, 0}, 10.0f}};
  city::CityStreet s{0, 1, 2, 1, 3.5f, {{60, 1, 80}, {140, 3, 80}}, true, "Crescent"};
  layout.streets.push_back(s);
  traffic::NetworkResult net = traffic::BuildTrafficMap(layout);
  ASSERT_TRUE(net.ok) << net.error;
  const TrafficRoadData& road = net.map.RoadData[0];
  ASSERT_EQ(road.LaneCount, 3);
  // Each lane point lies its lane's offset from the centre curve (within 0.35 m), at its height.
  auto centre = [&](float t) { return Bezier::GetPoint({0, 0, 0}, {60, 1, 80}, {140, 3, 80}, {200, 4, 0}, t); };
  const float offsets[3] = {1.75f, 5.25f, 1.75f};
  for (int l = 0; l < 3; ++l)
    for (int i = 1; i < 20; ++i) {
      Vector3 p = road.Lanes[static_cast<std::size_t>(l)].Bezier.GetPosition(static_cast<float>(i) / 20.0f, true);
      float best = INFINITY, y = 0;
      for (int k = 0; k <= 2000; ++k) {
        Vector3 c = centre(static_cast<float>(k) / 2000.0f);
        float d = std::hypot(c.x - p.x, c.z - p.z);
        if (d < best) best = d, y = c.y;
      }
      EXPECT_NEAR(best, offsets[l], 0.35f) << "lane " << l << " at " << i;
      EXPECT_NEAR(p.y, y, 0.3f);
    }
}

TEST(TrafficNetworkTest, BrokenPlansAndMapsAreRefusedWithRoadAndLane) {
  city::CityLayout bad = traffic::MakeGridLayout(2);
  bad.streets[1].to = 99;
  traffic::NetworkResult net = traffic::BuildTrafficMap(bad);
  EXPECT_FALSE(net.ok);
  EXPECT_NE(net.error.find("street 1"), std::string::npos) << net.error;

  city::CityLayout tooShort;
  tooShort.nodes = {{{0, 0, 0}, 10.0f}, {{15, 0, 0}, 10.0f}};
  tooShort.streets.push_back({0, 1, 1, 1, 3.5f, {}, false, "Stub Lane"});
  net = traffic::BuildTrafficMap(tooShort);
  EXPECT_FALSE(net.ok);
  EXPECT_NE(net.error.find("Stub Lane"), std::string::npos) << net.error;

  MapTrafficData m = traffic::BuildTrafficMap(traffic::MakeGridLayout(2)).map;
  m.RoadData[2].Lanes[1].JointLanes[0] = {77, 0};
  EXPECT_NE(traffic::CheckTrafficMap(m).find("road 2 (street 2) lane 1: joint 0 names road 77"), std::string::npos)
      << traffic::CheckTrafficMap(m);
  m = traffic::BuildTrafficMap(traffic::MakeGridLayout(2)).map;
  m.RoadData[1].LaneCount = 3;
  EXPECT_NE(traffic::CheckTrafficMap(m).find("road 1"), std::string::npos);
  m = traffic::BuildTrafficMap(traffic::MakeGridLayout(2)).map;
  m.RoadData[3].Lanes[0].RoadID = 0;
  EXPECT_NE(traffic::CheckTrafficMap(m).find("road 3 (street 3) lane 0: RoadID is 0"), std::string::npos);
}
