// The city: its plan as authored and as it survives bad files, its road surface under every lane,
// its harbour's respawn, and the traffic car templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "bike/BikeControl.h"
#include "content/City.h"
#include "content/CityGeometry.h"
#include "content/CityPlan.h"
#include "content/Scenes.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Layers.h"
#include "engine/scene/Runtime.h"
#include "engine/physics/WheelCollider.h"
#include "session/GameManager.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficNetwork.h"
#include "traffic/VehicleRefData.h"
#include "support/Require.h"

namespace {

using content::CityPlan;
using lk::Vector3;

// Reads the data file from the source tree rather than through the content loader, so the test
// sees the text as it stands on disk. A file that fails to open gives an empty text instead of
// stopping here; the problem then shows up in the parse.
std::string ShippedCity() {
  std::ifstream in(LARKSPAN_SOURCE_DIR "/data/city.json");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A "missing" list naming every street of the built-in grid.
std::string EveryStreetMissing() {
  const CityPlan plan = content::BuiltInCityPlan();
  const int columns = plan.columns;
  std::string list;
  for (const auto& s : plan.layout.streets) {
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string&& for an overlapping
    // copy (-Wrestrict) and the strict build stops on it.
    auto cell = [&](int id) {
      std::string c = "[";
      c += std::to_string(id % columns);
      c += ',';
      c += std::to_string(id / columns);
      c += ']';
      return c;
    };
    if (!list.empty()) list += ',';
    list += '[';
    list += cell(s.from);
    list += ',';
    list += cell(s.to);
    list += ']';
  }
  return "{\"missing\": [" + list + "]}";
}

// The file name passed here is only a label for the error lines; the bad-file test looks for it in
// each expected line, so the two must stay the same.
CityPlan Parse(const std::string& text, std::vector<std::string>& errors) {
  return content::ParseCityPlan(text, "city.json", errors);
}

TEST(CityPlanTest, TheShippedCityHasTheStreetsAndPlacesOfARide) {
  std::vector<std::string> errors;
  const CityPlan plan = Parse(ShippedCity(), errors);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  const city::CityLayout& L = plan.layout;
  // One less than the number of grid lines is the number of blocks between them: 9 columns of
  // junctions give 8 blocks, the least that passes.
  EXPECT_GE(plan.columns - 1, 8);
  EXPECT_GE(plan.rows - 1, 8);

  // The set keeps each arm count once, so the checks below ask whether a kind of junction occurs
  // at all, not how often.
  std::set<int> armCounts;
  for (int n : content::JunctionArms(L)) armCounts.insert(n);
  EXPECT_TRUE(armCounts.count(3) && armCounts.count(4)) << "junctions of three and four arms";
  EXPECT_TRUE(armCounts.count(2)) << "bends at the corners";
  int curved = 0, oneWay = 0, main = 0, side = 0;
  for (const auto& s : L.streets) {
    // This has to stop the test rather than just report: the carriageway sampling further down is
    // given the same street, and its ends must be valid, distinct nodes by then.
    ASSERT_TRUE(s.from >= 0 && s.to >= 0 && s.from != s.to && s.from < static_cast<int>(L.nodes.size()) &&
                s.to < static_cast<int>(L.nodes.size()))
        << s.name;
    // Adding a bool counts the streets that match. One-way streets are left out, so the quarters
    // of the roundabout cannot make up the three curved streets asked for below.
    curved += !s.controlPoints.empty() && s.lanesBackward > 0;
    oneWay += s.lanesBackward == 0;
    // The conditional picks which of the two counters to increment. Only two-way streets count, so
    // both totals being above zero means the city has two-way streets of each class.
    if (s.lanesBackward > 0) (s.main ? main : side)++;
    if (s.main && s.lanesBackward > 0) {
      EXPECT_EQ(s.lanesForward, 2) << s.name;
    }
    if (!s.main) {
      EXPECT_EQ(s.lanesForward, 1) << s.name;
    }
    // Every street keeps a carriageway between its junctions.
    EXPECT_GE(content::SampleCarriageway(L, s, 3.0f).size(), 2u) << s.name;
  }
  EXPECT_GE(curved, 3);
  EXPECT_EQ(oneWay, 4) << "one roundabout of four one-way quarters";
  EXPECT_GT(main, 0);
  EXPECT_GT(side, 0);

  EXPECT_GE(plan.respawns.size(), 1u);
  EXPECT_LE(plan.respawns.size(), 6u);
  // z grows towards the water, so the difference is the distance left to the quay: a point 20 m
  // short of it gives 20 and passes, one 45 m short does not.
  EXPECT_TRUE(std::any_of(plan.respawns.begin(), plan.respawns.end(), [&](Vector3 p) { return plan.quayZ - p.z < 30; }))
      << "a respawn point beside the water";
  EXPECT_GE(plan.pickups.size(), 10u);
  EXPECT_GE(plan.ramps.size(), 2u);
  EXPECT_GE(plan.props.size(), 10u);
}

TEST(CityPlanTest, BadFilesAndEntriesAreNamedAndSurvived) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // part of the expected line
    std::size_t streets;  // 0: the built-in city's count
  };
  const std::size_t builtIn = content::BuiltInCityPlan().layout.streets.size();
  const Case cases[] = {
      {"not JSON", "{\"grid\": [", "is not a JSON object", 0},
      {"an array", "[1, 2]", "is not a JSON object", 0},
      {"too deep", std::string(40, '[') + std::string(40, ']'), "is not a JSON object", 0},
      {"deep inside an object", "{\"x\":" + std::string(40, '[') + std::string(40, ']') + "}", "nests deeper", 0},
      {"grid of the wrong type", "{\"grid\": 3}", "\"grid\" is not an object", 0},
      {"grid too large", "{\"grid\": {\"columns\": 100000}}", "grid \"columns\"", 0},
      {"radii overlap", "{\"grid\": {\"spacing\": 40, \"mainRadius\": 30}}", "leave no street", 0},
      {"missing street that is no street", "{\"missing\": [[[0,0],[5,5]]]}", "missing entry 0", 0},
      {"curve off the grid", "{\"curves\": [{\"from\": [0,0], \"to\": [0,99], \"bow\": 5}]}", "curves entry 0", 0},
      {"respawn in the sea", "{\"respawns\": [[0, 0.6, 99999]]}", "respawns entry 0", 0},
      {"seven respawns", "{\"respawns\": [[0,0,0],[0,0,1],[0,0,2],[0,0,3],[0,0,4],[0,0,5],[0,0,6]]}", "more than 6", 0},
      {"start in the sea", "{\"start\": {\"position\": [0, 0, 1e5]}}", "\"start\"", 0},
      {"prop of an unknown kind", "{\"props\": [{\"from\": [0,0,0], \"kind\": \"piano\"}]}", "props entry 0", 0},
      {"prop kind of the wrong type", "{\"props\": [{\"from\": [0,0,0], \"kind\": 3}]}", "props entry 0", 0},
      {"members of the wrong type", "{\"curves\": [{\"from\": \"a\", \"to\": [0,1], \"bow\": \"x\"}], \"land\": {\"margin\": \"wide\"}, \"start\": []}",
       "curves entry 0", 0},
      {"non-finite number", "{\"ramps\": [{\"position\": [0, 0, 1e400]}]}", "", 0},
      {"says nothing", "{}", "names none of a city's fields", 0},
      {"misspelt fields only", "{\"Grid\": {}, \"strat\": {}}", "names none of a city's fields", 0},
      {"grid without a start", "{\"grid\": {\"spacing\": 90}}", "no \"start\"", 0},
      {"every street missing", EveryStreetMissing(), "removes every street", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> errors;
    const CityPlan plan = Parse(c.text, errors);
    if (*c.error) {
      ASSERT_FALSE(errors.empty());
      EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
        return e.find(c.error) != std::string::npos && e.find("city.json") != std::string::npos;
      })) << errors.front();
    }
    // Whatever the file, the plan is a city one can ride: streets, a start on the land, respawns.
    EXPECT_EQ(plan.layout.streets.size(), c.streets ? c.streets : builtIn);
    EXPECT_FALSE(plan.respawns.empty());
    EXPECT_LE(plan.respawns.size(), 6u);
    EXPECT_LT(plan.start.z, plan.quayZ);
    EXPECT_TRUE(std::isfinite(plan.start.x));
  }
  // The fallback city carries traffic as well as the shipped one.
  EXPECT_TRUE(traffic::BuildTrafficMap(content::BuiltInCityPlan().layout).ok);
  // A removed street is gone and the rest stay.
  std::vector<std::string> errors;
  EXPECT_EQ(Parse("{\"missing\": [[[0,0],[1,0]], [[1,0],[0,0]]]}", errors).layout.streets.size(), builtIn - 1);
  EXPECT_TRUE(errors.empty());
}

// The real city scene with the Bullet world: what the bike and the traffic's ground rays meet.
struct CityWorld {
  // The physics world is attached before the scene loads, so the scene's colliders are created in
  // a runtime that already has it. The single frame then lets the loaded scene run once before a
  // test casts rays or looks up managers.
  CityWorld() {
    physics.Attach();
    content::RegisterScenes(rt);
    rt.LoadSceneNow("Simple");
    rt.Frame(0.02);
  }
  // Must be declared before the physics world, which is constructed with a reference to it;
  // members are built in the order they are declared.
  lk::Runtime rt;
  lk::BulletPhysicsWorld physics{rt};  // after rt: goes first
};

TEST(CityBuildTest, EveryLaneLiesOnTheRoadSurface) {
  CityWorld w;
  std::vector<std::string> errors;
  const CityPlan& plan = content::LoadedCityPlan(errors);
  const city::CityLayout& L = plan.layout;
  int rays = 0;
  for (const auto& st : L.streets) {
    const auto samples = content::SampleCarriageway(L, st, 5.0f);
    // Signed offsets of the lane centres from the middle of the street, forward lanes to the right
    // and backward lanes to the left. With two lanes each way of 4 m they are 2, 6, -2 and -6.
    std::vector<float> lanes;
    for (int k = 0; k < st.lanesForward; ++k) lanes.push_back((static_cast<float>(k) + 0.5f) * st.laneWidth);
    for (int k = 0; k < st.lanesBackward; ++k) lanes.push_back(-(static_cast<float>(k) + 0.5f) * st.laneWidth);
    for (const auto& smp : samples)
      for (float lateral : lanes) {
        const Vector3 p = smp.position + smp.right * lateral;
        lk::RaycastHit hit;
        ++rays;
        // The ray starts 5 m above the lane and is 10 m long, so it finds a surface up to 5 m
        // below it too. The mask keeps everything but the road layer out of the way. A miss ends
        // the test here because the lines below read the hit.
        ASSERT_TRUE(w.rt.Physics().Raycast(p + Vector3(0, 5, 0), Vector3::Down(), hit, 10, lk::LayerMask::Of(lk::layer::kRoad)))
            << st.name << " at " << p.x << ", " << p.z;
        EXPECT_NEAR(hit.point.y, p.y, 0.02f) << st.name << " at " << p.x << ", " << p.z;
        EXPECT_EQ(hit.collider->GetObject().Tag(), "street");
      }
  }
  // Junctions: the centre and the ring of each junction surface is road too.
  const auto arms = content::JunctionArms(L);
  for (std::size_t n = 0; n < L.nodes.size(); ++n) {
    // A node with fewer than two arms joins no streets, so no junction surface is expected there.
    if (arms[n] < 2) continue;
    for (int k = 0; k < 8; ++k) {
      // Even k gives radius 0, the centre; odd k gives a point at 90% of the radius on a diagonal.
      // For k = 3 the angle is 135 degrees, so the eight rounds test the centre and four points of
      // the ring.
      const float a = static_cast<float>(k) * lk::kPi / 4.0f, r = L.nodes[n].radius * 0.9f * static_cast<float>(k % 2);
      const Vector3 p = L.nodes[n].position + Vector3(std::cos(a) * r, 0, std::sin(a) * r);
      // A roundabout's island covers the inner side of its ring's junctions.
      if (std::any_of(plan.roundabouts.begin(), plan.roundabouts.end(),
                      [&](const auto& ring) { return Vector3::Distance(p, ring.first) < ring.second; }))
        continue;
      lk::RaycastHit hit;
      ASSERT_TRUE(w.rt.Physics().Raycast(p + Vector3(0, 5, 0), Vector3::Down(), hit, 10, lk::LayerMask::Of(lk::layer::kRoad)))
          << "junction " << n;
      EXPECT_NEAR(hit.point.y, p.y, 0.02f) << "junction " << n;
    }
  }
  // Guards against an empty pass: with no streets or no samples the loops above would check
  // nothing and still succeed.
  EXPECT_GT(rays, 1000);
}

// The traffic network built from the same plan: every lane of every road and junction connector
// runs over road surface, a car's width to either side of its centre included.
TEST(CityBuildTest, TheTrafficNetworkDrivesOnTheRoadSurface) {
  CityWorld w;
  ASSERT_TRUE(TrafficLaneManager::Instance);
  ASSERT_EQ(TrafficLaneManager::Instance->TrafficData.size(), 1u);
  const MapTrafficData& map = TrafficLaneManager::Instance->TrafficData[0];
  // Misses are counted instead of asserted one by one, so a broken network gives one line with the
  // total and the first place to look at, not thousands of failures.
  int connectors = 0, misses = 0, rays = 0;
  std::string firstMiss;
  for (const TrafficRoadData& road : map.RoadData)
    for (const TrafficLaneData& lane : road.Lanes) {
      // Counts lanes, not roads: a junction connector with two lanes adds 2. A road with a
      // negative IntersectionID is not a connector.
      connectors += road.IntersectionID >= 0;
      // Eleven samples, both ends of the lane included, where a connector has to meet its road.
      // With three rays for each sample a lane is probed 33 times.
      for (int k = 0; k <= 10; ++k) {
        const float t = static_cast<float>(k) / 10.0f;
        const Vector3 p = lane.Bezier.GetPosition(t, true);
        Vector3 v = lane.Bezier.GetVelocity(t);
        v.y = 0;
        // The heading is flattened first so that the side step stays level on a slope. A curve can
        // have no velocity at a point, for example where control points coincide; a fixed
        // direction then stands in, as a zero vector has no direction to normalise.
        const Vector3 side = content::RightOf(v.Magnitude() > 1e-4f ? v.Normalized() : Vector3::Forward()) * 0.9f;
        for (const Vector3 q : {p, p + side, p - side}) {
          lk::RaycastHit hit;
          ++rays;
          // The order matters: the hit is read only after the cast has succeeded. The name test is
          // a prefix match, so any object whose name starts with "Roads" will do.
          const bool ok = w.rt.Physics().Raycast(q + Vector3(0, 5, 0), Vector3::Down(), hit, 10, lk::LayerMask::Of(lk::layer::kRoad)) &&
                          std::fabs(hit.point.y - q.y) < 0.05f && hit.collider->GetObject().Name().rfind("Roads", 0) == 0;
          // The counter goes up on every miss, but only the first one sees it at 0 and writes the
          // message.
          if (!ok && misses++ == 0)
            firstMiss = "road " + std::to_string(lane.RoadID) + " at " + std::to_string(q.x) + ", " + std::to_string(q.z);
        }
      }
    }
  EXPECT_GT(connectors, 100);
  EXPECT_EQ(misses, 0) << "of " << rays << "; first: " << firstMiss;
}

TEST(CityBuildTest, StaticGeometryIsBatchedIntoFewChunks) {
  CityWorld w;
  int cityMeshes = 0, triangles = 0;
  for (const auto& o : w.rt.ActiveScene()->Objects()) {
    const lk::SceneObject* parent = o->transform.Parent() ? &o->transform.Parent()->Object() : nullptr;
    // Looks at direct children of the "City" object only; deeper descendants and other roots are
    // not counted.
    if (!parent || parent->Name() != "City") continue;
    const auto* r = o->GetComponent<lk::MeshRenderer>();
    ASSERT_NE(r, nullptr);
    ++cityMeshes;
    // Three indices make one triangle.
    triangles += static_cast<int>(r->mesh->indices.size() / 3);
    Vector3 lo, hi;
    r->mesh->Bounds(lo, hi);
    // One chunk, plus what a building or lamp reaches over its edge.
    EXPECT_LT(hi.x - lo.x, 240.0f) << o->Name();
    EXPECT_LT(hi.z - lo.z, 240.0f) << o->Name();
  }
  // The lower bound keeps the chunk limit meaningful, since a city that built almost nothing would
  // also have few meshes.
  EXPECT_GT(triangles, 50000);
  EXPECT_LT(cityMeshes, 500);
}

TEST(CityBuildTest, FallingIntoTheHarbourRespawnsBesideIt) {
  CityWorld w;
  GameManager& gm = *GameManager::Instance;
  gm.CallGarage();
  gm.Play();
  w.rt.RunFor(2.5);
  ASSERT_TRUE(gm.Player);
  std::vector<std::string> errors;
  const CityPlan& plan = content::LoadedCityPlan(errors);
  gm.Player->transform.SetPosition({2.0f, 3.0f, plan.quayZ + 15.0f});
  w.rt.RunFor(5.0);
  EXPECT_EQ(gm.bikeScript->stats.waterRespawns, 1);
  const Vector3 at = gm.Player->transform.Position();
  EXPECT_LT(plan.quayZ - at.z, 30.0f);
  EXPECT_GT(at.y, -0.5f);
  // It faces inland in first gear: a held throttle rides it away from the water, not back in.
  EXPECT_LT(gm.Player->transform.Forward().z, -0.99f);
  EXPECT_EQ(gm.bikeScript->currentGear, 1);
  gm.Accelration(1);
  w.rt.RunFor(8.0);
  gm.Accelration(0);
  EXPECT_EQ(gm.bikeScript->stats.waterRespawns, 1);
  EXPECT_LT(gm.Player->transform.Position().z, at.z - 20.0f);
  // The ride's traffic filled up without tripping over the city.
  ASSERT_TRUE(TrafficLaneManager::Instance);
  EXPECT_EQ(TrafficLaneManager::Instance->TotalAIVehicles(), 30);
}

// The quay's edge is a barrier a bike meets (and a player sees), open where each street runs up
// to the water.
TEST(CityBuildTest, TheQuayEdgeStopsTheBikeExceptAtTheStreetEnds) {
  CityWorld w;
  std::vector<std::string> errors;
  const CityPlan& plan = content::LoadedCityPlan(errors);
  auto blocked = [&](float x) {
    lk::RaycastHit hit;
    return w.rt.Physics().Raycast({x, 0.25f, plan.quayZ - 6.0f}, Vector3::Forward(), hit, 8.0f, lk::kDefaultRaycastLayers) &&
           hit.distance > 5.0f;
  };
  int gaps = 0, walls = 0;
  for (int k = 0; k < plan.columns; ++k) {
    const float street = plan.x0 + plan.spacing * static_cast<float>(k);
    EXPECT_FALSE(blocked(street)) << "the end of street column " << k;
    gaps += !blocked(street);
    if (k + 1 < plan.columns) {
      EXPECT_TRUE(blocked(street + plan.spacing * 0.5f)) << "between columns " << k << " and " << k + 1;
      walls += blocked(street + plan.spacing * 0.5f);
    }
  }
  EXPECT_EQ(gaps, plan.columns);
  EXPECT_EQ(walls, plan.columns - 1);
}

// Over West Avenue's east pavement beside the park, slowly and at a slant, both ways: up the
// kerb from the road, over the pavement and off its back onto the block's ground, then back. A
// square edge there catches the body between the wheels and holds the bike.
TEST(CityBuildTest, TheBikeRollsOverKerbsAndOffThePavementBothWays) {
  CityWorld w;
  GameManager& gm = *GameManager::Instance;
  gm.CallGarage();
  gm.Play();
  w.rt.RunFor(2.5);
  ASSERT_TRUE(gm.Player);
  TrafficLaneManager::Instance->ClearMonitoredTransforms();
  auto& body = lk::test::Require<lk::RigidBody>(*gm.Player);
  // The avenue (x = -270, two lanes a way) has its east kerb at x = -263, the pavement to
  // -258.5, the block's ground beyond and the park's lawn from -254. A stretch with no lamp.
  constexpr float kRoadX = -266.0f, kBlockX = -255.5f;
  auto clear = [&](float z) {
    for (float x = kRoadX; x <= kBlockX + 1.0f; x += 0.5f)
      for (float dz = -20.0f; dz <= 20.0f; dz += 0.5f) {
        lk::RaycastHit hit;
        if (!w.rt.Physics().Raycast({x, 8.0f, z + dz}, Vector3::Down(), hit, 20.0f) || hit.point.y > 0.3f) return false;
      }
    return true;
  };
  float z = -165.0f;
  while (z < -105.0f && !clear(z)) z += 1.0f;
  ASSERT_LT(z, -105.0f) << "a clear stretch of pavement";
  struct Leg {
    const char* name;
    float fromX, toX;
  };
  // From the road, from the block and from standing across the back edge. (The legs together
  // stay well inside one tank of fuel.)
  for (const float slant : {0.0f, 60.0f})
    for (const Leg& leg : {Leg{"road to block", kRoadX, kBlockX}, Leg{"block to road", kBlockX, kRoadX}, Leg{"edge to block", -259.0f, kBlockX}, Leg{"edge to road", -258.0f, kRoadX}}) {
      SCOPED_TRACE(std::string(leg.name) + ", " + std::to_string(slant) + " deg off square");
      const Vector3 across = leg.toX > leg.fromX ? Vector3::Right() : Vector3::Left();
      const Vector3 dir = lk::Quaternion::Euler(0, slant, 0) * across;
      body.Teleport({leg.fromX, 0.7f, z - dir.z * 4.0f * std::fabs(leg.toX - leg.fromX) / 10.5f}, lk::Quaternion::LookRotation(dir));
      body.SetVelocity(Vector3::Zero());
      w.rt.RunFor(0.5);
      gm.Accelration(0.12f);
      float stood = 0.0f;
      for (int i = 0; i < 1000 && (gm.Player->transform.Position().x - leg.toX) * across.x < 0.0f && stood < 1.0f; ++i) {
        w.rt.Frame(0.02);
        stood = gm.bikeScript->speed < 1.0f && i > 50 ? stood + 0.02f : 0.0f;
      }
      gm.Accelration(0.0f);
      EXPECT_LT(stood, 1.0f) << "stuck at x " << gm.Player->transform.Position().x;
      EXPECT_GE((gm.Player->transform.Position().x - leg.toX) * across.x, 0.0f);
      EXPECT_FALSE(gm.bikeScript->crash);
    }
}

// The bike stopped with its back to a house front: the chase camera, which would sit 5 m behind
// it, inside the house, stays in front of the wall.
TEST(CityBuildTest, TheChaseCameraStaysOutOfHouses) {
  CityWorld w;
  GameManager& gm = *GameManager::Instance;
  gm.CallGarage();
  gm.Play();
  w.rt.RunFor(2.5);
  ASSERT_TRUE(gm.Player && gm.mainCamera);
  TrafficLaneManager::Instance->ClearMonitoredTransforms();
  // A house whose south face stands on open ground (nothing within 3 m in front of it).
  const lk::BoxCollider* house = nullptr;
  for (const auto& o : w.rt.ActiveScene()->Objects()) {
    const auto* box = o->GetComponent<lk::BoxCollider>();
    if (o->Name() != "Building" || !box || box->size.y < 8.0f) continue;
    const Vector3 front = o->transform.Position() + Vector3(0, -box->size.y * 0.5f + 1.6f, -box->size.z * 0.5f - 1.0f);
    std::vector<lk::Collider*> near;
    if (w.rt.Physics().OverlapSphere(front, 0.9f, near, lk::kDefaultRaycastLayers) == 0) {
      house = box;
      break;
    }
  }
  ASSERT_NE(house, nullptr);
  const Vector3 c = house->GetObject().transform.Position();
  const float face = c.z - house->size.z * 0.5f;
  auto& body = lk::test::Require<lk::RigidBody>(*gm.Player);
  body.Teleport({c.x, c.y - house->size.y * 0.5f + 0.7f, face - 1.2f}, lk::Quaternion::LookRotation(Vector3::Back()));
  body.SetVelocity(Vector3::Zero());
  w.rt.RunFor(1.5);
  const Vector3 cam = gm.mainCamera->transform.Position();
  std::vector<lk::Collider*> inside;
  EXPECT_EQ(w.rt.Physics().OverlapSphere(cam, 0.05f, inside, lk::LayerMask::Of(lk::layer::kDefault)), 0) << "in a house";
  EXPECT_LT(cam.z, face) << "in front of the wall";
}

// The bike riding into a car on its lane: the manager's hit source plays the crash and a spark of
// the pool flies at the contact.
TEST(CityBuildTest, TheBikeHittingACarSoundsAndSparks) {
  CityWorld w;
  GameManager& gm = *GameManager::Instance;
  gm.CallGarage();
  gm.Play();
  w.rt.RunFor(2.5);
  ASSERT_TRUE(gm.Player);
  TrafficLaneManager& traffic = *TrafficLaneManager::Instance;
  ASSERT_EQ(traffic.TotalAIVehicles(), 30);
  // The nearest car to the bike, wherever it is: the bike is put behind it on its lane.
  VehicleTrafficData* target = nullptr;
  // Cars lower than -100 are passed over, so a car held far below the city is never picked as the
  // target.
  for (VehicleTrafficData& car : traffic.GetCarData())
    if (car.VehicleObj && car.VehicleObj->transform.Position().y > -100 &&
        (!target || Vector3::Distance(car.VehicleObj->transform.Position(), gm.Player->transform.Position()) <
                        Vector3::Distance(target->VehicleObj->transform.Position(), gm.Player->transform.Position())))
      target = &car;
  ASSERT_NE(target, nullptr);
  traffic.ClearMonitoredTransforms();  // the car keeps its place instead of waiting for the bike
  traffic.AddMonitoredTransform(*target->VehicleObj);
  // The pose is read after this frame, not before, because the car may have moved in it and the
  // bike is placed relative to where the car is now.
  w.rt.Frame(0.02);
  const Vector3 at = target->VehicleObj->transform.Position();
  const Vector3 ahead = target->VehicleObj->transform.Forward();
  auto& body = lk::test::Require<lk::RigidBody>(*gm.Player);
  body.Teleport(at - ahead * 7.0f + Vector3(0, 0.6f, 0), lk::Quaternion::LookRotation(ahead));
  // Well above the car's 15 m/s: the bike closes the gap and meets it at more than the 10 m/s a
  // spark needs.
  body.SetVelocity(ahead * 30.0f);
  // Earlier sounds may already be in the list, so the crash is recognised by the list growing, not
  // by it being filled.
  const std::size_t before = traffic.HitSource->OneShots().size();
  std::uint64_t sparks = 0;
  // Stops at the first new sound, or after 50 frames, which is 1 second. Closing 7 m at about 30 -
  // 15 = 15 m/s takes roughly half of that, so the limit leaves room for a car that speeds up.
  for (int i = 0; i < 50 && traffic.HitSource->OneShots().size() == before; ++i) w.rt.Frame(0.02);
  ASSERT_GT(traffic.HitSource->OneShots().size(), before) << "no crash sound";
  EXPECT_EQ(traffic.HitSource->OneShots().back().clip, "crash");
  for (const SparkData& s : traffic.SparkPool)
    if (s.Particle) sparks += s.Particle->SpawnedCount();
  // One more frame, as a spark triggered by the hit may only emit on the next update. The second
  // sum can count the same particles again, which does not matter because only a total above zero
  // is tested.
  w.rt.Frame(0.02);
  for (const SparkData& s : traffic.SparkPool)
    if (s.Particle) sparks += s.Particle->SpawnedCount();
  EXPECT_GT(sparks, 0u) << "no spark at a hit of about 15 m/s";
  EXPECT_EQ(traffic.SparkPool.size(), 5u);
}

TEST(CarTemplatesTest, EveryKindHasWhatTheTrafficManagerNeeds) {
  lk::Runtime rt;
  // An empty scene is enough: it only gives the instantiated cars somewhere to live. No frame is
  // run, so the test sees the cars as the template built them.
  rt.RegisterScene("Cars", [](lk::Scene&) {});
  rt.LoadSceneNow("Cars");
  // Collects the names across all kinds; the size check at the end fails if two kinds share a
  // name.
  std::set<std::string> names;
  for (content::CarKind kind : content::kCarKinds) {
    const lk::TemplateRef t = content::CarTemplate(kind);
    lk::SceneObject& car = rt.Instantiate(*t, {0, 0, 0}, lk::Quaternion::Identity());
    SCOPED_TRACE(car.Name());
    names.insert(car.Name());
    EXPECT_EQ(car.Layer(), lk::layer::kTraffic);
    auto* ref = car.GetComponent<VehicleRefData>();
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->Wheels.size(), 4u);
    for (const auto& wheel : ref->Wheels) {
      ASSERT_TRUE(wheel);
      EXPECT_NE(wheel->GetComponent<lk::MeshRenderer>(), nullptr);
    }
    ASSERT_TRUE(ref->HazardLightsOff && ref->HazardLightsOn);
    EXPECT_LT(ref->HazardLightsOn->transform.LocalPosition().y, -1000.0f) << "the lit model starts hidden away";
    ASSERT_TRUE(ref->HornAudio);
    ASSERT_TRUE(ref->HornAudio->clip);
    EXPECT_EQ(ref->HornAudio->clip->name, "horn");
    EXPECT_GT(ref->HornAudio->clip->length, 0.1f);
    ASSERT_TRUE(ref->Rigidbody);
    // Kinematic means that code sets the car's motion, and forces and collisions do not push it
    // off its lane.
    EXPECT_TRUE(ref->Rigidbody->IsKinematic());
    ASSERT_TRUE(ref->CarHandlerScript);
    AICarHandler& driver = *ref->CarHandlerScript;
    EXPECT_EQ(driver.Config.FrontWheels.size(), 2u);
    EXPECT_EQ(driver.Config.RearWheels.size(), 2u);
    EXPECT_EQ(driver.Config.WheelTransforms.size(), 4u);
    EXPECT_TRUE(driver.VehicleBodyRenderer);
    EXPECT_NE(car.GetComponent<lk::BoxCollider>(), nullptr);
    // Each flag stays set once a direct child with that exact name has been seen, whatever the
    // order of the children.
    bool head = false, tail = false;
    for (const auto* c : car.transform.Children()) {
      head |= c->Object().Name() == "Head Lights";
      tail |= c->Object().Name() == "Tail Lights";
    }
    EXPECT_TRUE(head && tail);
  }
  EXPECT_EQ(names.size(), 5u);
}

}  // namespace

namespace {

TEST(CarTemplatesTest, CarsOfAKindShareTheirGeometryButEachHasItsOwnMaterials) {
  lk::Runtime rt;
  rt.RegisterScene("Cars", [](lk::Scene&) {});
  rt.LoadSceneNow("Cars");
  const lk::TemplateRef t = content::CarTemplate(content::CarKind::Saloon);
  // The sets hold addresses, so their sizes count distinct objects, not equal contents. The cars
  // stay in the scene until the end of the test, so no address can be freed and reused between two
  // of them.
  std::set<const lk::Mesh*> bodies, wheels;
  std::set<const lk::Material*> bodyMaterials;
  constexpr int kCars = 24;
  for (int i = 0; i < kCars; ++i) {
    lk::SceneObject& car = rt.Instantiate(*t, {0, 0, 10.0f * static_cast<float>(i)}, lk::Quaternion::Identity());
    AICarHandler& driver = lk::test::Require<AICarHandler>(car);
    ASSERT_TRUE(driver.VehicleBodyRenderer);
    bodies.insert(driver.VehicleBodyRenderer->mesh.get());
    bodyMaterials.insert(driver.VehicleBodyRenderer->material.get());
    for (const auto& wheel : lk::test::Require<VehicleRefData>(car).Wheels)
      wheels.insert(lk::test::Require<lk::MeshRenderer>(*wheel).mesh.get());
  }
  EXPECT_EQ(wheels.size(), 1u) << "one wheel model for the kind";
  // Four paints, drawn at random for each car: with 24 cars every one shows, each one mesh.
  EXPECT_EQ(bodies.size(), 4u);
  // A burnt car swaps its body material; the others keep theirs.
  EXPECT_EQ(bodyMaterials.size(), static_cast<std::size_t>(kCars));
}

}  // namespace
