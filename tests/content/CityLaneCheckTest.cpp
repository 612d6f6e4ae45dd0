// What the city puts on its streets stays out of the traffic: props, pickups and the start point
// against the corridors of every lane and connector.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "content/City.h"
#include "content/CityPlan.h"
#include "traffic/TrafficNetwork.h"

namespace {

using content::CityPlan;
using lk::Vector3;

std::string ShippedCity() {
  std::ifstream in(LARKSPAN_SOURCE_DIR "/data/city.json");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The flat distance from p to the nearest lane or connector centre line of the map, and whether
// that lane belongs to a junction.
float DistanceToTraffic(const MapTrafficData& map, Vector3 p, bool* junction = nullptr) {
  float best = 1e9f;
  for (const TrafficRoadData& road : map.RoadData)
    for (const TrafficLaneData& lane : road.Lanes)
      for (int i = 0; i <= 400; ++i) {
        Vector3 q = lane.Bezier.GetPosition(static_cast<float>(i) / 400.0f, true);
        const float d = Vector3::Distance({p.x, 0, p.z}, {q.x, 0, q.z});
        if (d < best) {
          best = d;
          if (junction) *junction = road.IntersectionID >= 0;
        }
      }
  return best;
}

// Every thing the shipped city places is clear of every lane by its own reach and the corridor.
TEST(CityLaneCheck, TheShippedCityPutsNothingInALaneOrConnector) {
  for (const bool builtIn : {false, true}) {
    SCOPED_TRACE(builtIn ? "built-in city" : "data/city.json");
    std::vector<std::string> errors;
    CityPlan plan = builtIn ? content::BuiltInCityPlan() : content::ParseCityPlan(ShippedCity(), "city.json", errors);
    ASSERT_TRUE(errors.empty()) << errors.front();
    traffic::NetworkResult net = traffic::BuildTrafficMap(plan.layout);
    ASSERT_TRUE(net.ok) << net.error;
    const std::size_t props = plan.props.size(), pickups = plan.pickups.size();
    std::vector<std::string> lines;
    content::KeepPlacesOffLanes(plan, net.map, lines);
    for (const std::string& l : lines) ADD_FAILURE() << l;
    EXPECT_EQ(plan.props.size(), props);
    EXPECT_EQ(plan.pickups.size(), pickups);
    // And measured independently of the check, with the lane strips' plain half width (1.75 m).
    for (std::size_t i = 0; i < plan.props.size(); ++i)
      EXPECT_GE(DistanceToTraffic(net.map, plan.props[i].position), 1.75f + content::kConeRadius) << "prop " << i;
    for (std::size_t i = 0; i < plan.pickups.size(); ++i)
      EXPECT_GE(DistanceToTraffic(net.map, plan.pickups[i]), 1.75f + content::kPickupRadius) << "pickup " << i;
    EXPECT_GE(DistanceToTraffic(net.map, plan.start), 1.75f + content::kStartRadius) << "the start point";
    for (std::size_t i = 0; i < plan.respawns.size(); ++i)
      EXPECT_GE(DistanceToTraffic(net.map, plan.respawns[i]), 1.75f + content::kStartRadius) << "respawn " << i;
  }
}

// Offenders are moved out sideways with a line naming them, or left out when no clear spot is
// near; the start and respawn points are moved, never left out.
TEST(CityLaneCheck, OffendersAreMovedClearOrLeftOutWithALineNamingThem) {
  std::vector<std::string> errors;
  CityPlan plan = content::ParseCityPlan(ShippedCity(), "city.json", errors);
  traffic::NetworkResult net = traffic::BuildTrafficMap(plan.layout);
  ASSERT_TRUE(net.ok);
  // Central Avenue runs north along x = 0 with two 3.5 m lanes each way; Market Street crosses it
  // at z = 0.
  plan.props = {{{5.25f, 0.15f, -50.0f}, true},    // on the northbound kerb lane: out to the pavement
                {{0.2f, 0.15f, -40.0f}, false},    // on the centre line: every way out crosses lanes
                {{0.0f, 0.15f, 0.0f}, true},       // in the middle of the junction
                {{10.5f, 0.15f, -75.0f}, true}};   // on the pavement already
  plan.pickups = {{5.25f, 1.0f, -30.0f}};
  plan.start = {5.25f, 0.6f, -60.0f};
  plan.respawns = {{5.25f, 0.6f, -120.0f}, {10.5f, 0.75f, -120.0f}};
  std::vector<std::string> lines;
  content::KeepPlacesOffLanes(plan, net.map, lines);

  auto line = [&](const std::string& head) {
    auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    return it == lines.end() ? std::string() : *it;
  };
  EXPECT_NE(line("City: prop 0 (cone at (5.25, 0.15, -50.00)) stood on lane").find("; moved to ("), std::string::npos)
      << ::testing::PrintToString(lines);
  EXPECT_NE(line("City: prop 1 (crate at (0.20, 0.15, -40.00)) stands on lane").find("; left out"), std::string::npos);
  EXPECT_NE(line("City: prop 2 (cone at (0.00, 0.15, 0.00)) stands on lane").find("junction"), std::string::npos);
  EXPECT_TRUE(line("City: prop 3").empty()) << "a prop on the pavement is left alone";
  EXPECT_NE(line("City: pickup 0").find("moved to"), std::string::npos);
  EXPECT_NE(line("City: the start point (at (5.25, 0.60, -60.00)) stood on lane 1 of \"Central Avenue\"").find("moved to"),
            std::string::npos);
  EXPECT_NE(line("City: respawn point 0 (at (5.25, 0.60, -120.00)) stood on lane").find("moved to"), std::string::npos);
  EXPECT_TRUE(line("City: respawn point 1").empty()) << "a respawn point on the pavement is left alone";
  EXPECT_EQ(lines.size(), 6u);

  ASSERT_EQ(plan.props.size(), 2u);
  EXPECT_GE(DistanceToTraffic(net.map, plan.props[0].position), 1.75f + content::kConeRadius);
  EXPECT_LT(Vector3::Distance(plan.props[0].position, {5.25f, 0.15f, -50.0f}), 4.0f) << "moved, not thrown away";
  EXPECT_EQ(plan.props[1].position, Vector3(10.5f, 0.15f, -75.0f));
  ASSERT_EQ(plan.pickups.size(), 1u);
  EXPECT_GE(DistanceToTraffic(net.map, plan.pickups[0]), 1.75f + content::kPickupRadius);
  EXPECT_GE(DistanceToTraffic(net.map, plan.start), 1.75f + content::kStartRadius);
  EXPECT_EQ(plan.start.y, 0.6f);
  ASSERT_EQ(plan.respawns.size(), 2u) << "a respawn point is moved, never left out";
  EXPECT_GE(DistanceToTraffic(net.map, plan.respawns[0]), 1.75f + content::kStartRadius);
}

}  // namespace
