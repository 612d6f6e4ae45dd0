// The living city over a long ride: the real program rides the city by its autopilot, with the
// city's props and hits, and writes a trace; every sample of the trace is checked against what a
// player must never meet. The hour runs in the long tier (LARKSPAN_SOAK=1, e.g.
// `LARKSPAN_SOAK=1 ctest -R CitySoak`); a few minutes of it run in the default suite. Reading the
// invariants off the trace also proves the trace itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "content/CityGeometry.h"
#include "content/CityPlan.h"
#include "support/TempFolder.h"

namespace {

using json = nlohmann::json;

// -- the invariants, sample by sample --

/// Fastest a car of the city may move (the fastest kind's top speed, with room). [m/s]
constexpr double kMaxCarSpeed = 40.0;
/// Longest a car may stand with the bike away (more than kAway from it). [s] [m]
constexpr double kMaxStandstill = 60.0;
constexpr double kAway = 50.0;
/// Below this a car in play is under the road. [m]
constexpr double kBelowRoad = -2.0;
/// A car in play this far beyond the land is outside the city. [m]
constexpr double kOutsideMargin = 5.0;

struct Breach {
  double t = 0;
  std::string what;
};

class CityInvariants {
 public:
  explicit CityInvariants(const content::CityPlan& plan)
      : minX_(plan.landMinX), maxX_(plan.landMaxX), minZ_(plan.landMinZ), maxZ_(plan.quayZ) {}

  /// Checks one trace sample (a parsed line), in time order.
  void Check(const json& s) {
    ++samples_;
    const double t = s.at("t").get<double>();
    const json& bike = s.at("bike");
    const json& camera = s.at("camera");
    std::vector<double> bikePos;
    if (bike.is_object()) {
      bikePos = bike.at("pos").get<std::vector<double>>();
      const double speed = Num(bike.at("speed")), top = Num(bike.at("top"));
      maxBike_ = std::max(maxBike_, speed);
      top_ = top;
      if (!(speed <= top * 1.1)) Note(t, "bike at " + std::to_string(speed) + " km/h, top " + std::to_string(top));
    }
    if (camera.at("inside").get<bool>()) {
      ++inside_;
      Note(t, "camera inside static geometry at " + camera.at("pos").dump());
    }
    for (const json& c : s.at("cars")) {
      const int id = c.at("id").get<int>();
      const std::vector<double> p = {Num(c.at("pos")[0]), Num(c.at("pos")[1]), Num(c.at("pos")[2])};
      const double speed = Num(c.at("speed"));
      const bool inPlay = c.value("band", 0) < 3;  // band 3 is parked out of play, under the world
      const double travelled = Num(c.value("travelled", json(0.0)));
      maxCar_ = std::max(maxCar_, speed);
      if (!(speed < kMaxCarSpeed)) Note(t, "car " + std::to_string(id) + " at " + std::to_string(speed) + " m/s");
      if (inPlay && !(p[1] > kBelowRoad)) Note(t, "car " + std::to_string(id) + " below the road at y " + std::to_string(p[1]));
      if (inPlay && !(p[0] >= minX_ - kOutsideMargin && p[0] <= maxX_ + kOutsideMargin && p[2] >= minZ_ - kOutsideMargin &&
                      p[2] <= maxZ_ + kOutsideMargin))
        Note(t, "car " + std::to_string(id) + " outside the city at " + c.at("pos").dump());
      // Standing: neither its lane place nor (in play) its body has moved since it stopped.
      Still& st = still_[id];
      const bool near = inPlay && !bikePos.empty() && Distance(bikePos, p) <= kAway;
      const bool moved = !st.seen || std::fabs(travelled - st.travelled) > 0.5 ||
                         (inPlay && st.inPlay && Distance(p, st.pos) > 0.5);
      if (moved || near) {
        st = {true, t, travelled, p, inPlay};
      } else {
        const double standing = t - st.since;
        if (standing > longest_) longest_ = standing;
        if (standing > kMaxStandstill && !st.reported) {
          st.reported = true;
          Note(t, "car " + std::to_string(id) + " standing " + std::to_string(standing) + " s with the bike away, at " +
                      c.at("pos").dump());
        }
      }
    }
  }

  int Samples() const { return samples_; }
  double MaxCarSpeed() const { return maxCar_; }
  double LongestStandstill() const { return longest_; }
  double MaxBikeSpeed() const { return maxBike_; }
  /// The top speed of the bike of the last sample with a bike. [km/h]
  double TopSpeed() const { return top_; }
  int InsideSamples() const { return inside_; }
  /// The first breaches (a handful is enough to see a fault), and how many there were.
  const std::vector<Breach>& Breaches() const { return breaches_; }
  int BreachCount() const { return breachCount_; }
  std::string Summary() const {
    std::ostringstream out;
    out << samples_ << " samples, " << breachCount_ << " breaches; maxCarSpeed " << maxCar_ << " m/s, longest standstill "
        << longest_ << " s, bike max " << maxBike_ << " km/h, camera inside " << inside_;
    for (const Breach& b : breaches_) out << "\n  t " << b.t << ": " << b.what;
    return out.str();
  }

 private:
  struct Still {
    bool seen = false;
    double since = 0, travelled = 0;
    std::vector<double> pos;
    bool inPlay = false;
    bool reported = false;
  };
  static double Num(const json& v) { return v.is_number() ? v.get<double>() : std::nan(""); }
  static double Distance(const std::vector<double>& a, const std::vector<double>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  }
  void Note(double t, std::string what) {
    if (++breachCount_ <= 12) breaches_.push_back({t, std::move(what)});
  }

  double minX_, maxX_, minZ_, maxZ_;
  int samples_ = 0, inside_ = 0, breachCount_ = 0;
  double maxCar_ = 0, longest_ = 0, maxBike_ = 0, top_ = 0;
  std::map<int, Still> still_;
  std::vector<Breach> breaches_;
};

// -- the real program --

struct Ride {
  std::string report;
  json reportJson;
  std::filesystem::path trace;
};

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An autopilot ride of `seconds` game seconds at `seed`, with fresh data and cache folders at the
// same paths each time (so even the paths in the log agree between two rides).
Ride RunAutopilot(const std::filesystem::path& home, int seconds, int seed, bool trace) {
  std::filesystem::remove_all(home / "data");
  std::filesystem::remove_all(home / "cache");
  Ride r;
  const std::filesystem::path report = home / "report.json";
  r.trace = home / "trace.jsonl";
  std::filesystem::remove(r.trace);
  const std::string cmd = "HOME=" + home.string() + " XDG_DATA_HOME=" + (home / "data").string() +
                          " XDG_CACHE_HOME=" + (home / "cache").string() + " '" LARKSPAN_BINARY
                          "' --headless --autopilot --seed " + std::to_string(seed) + " --seconds " + std::to_string(seconds) +
                          " --report '" + report.string() + "'" + (trace ? " --trace '" + r.trace.string() + "'" : "") +
                          " >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  r.report = ReadFile(report);
  r.reportJson = json::parse(r.report, nullptr, false);
  return r;
}

// Checks every line of the trace; false when a line is not a sample.
bool CheckTrace(const std::filesystem::path& trace, CityInvariants& inv) {
  std::ifstream in(trace);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    const json s = json::parse(line, nullptr, false);
    if (s.is_discarded() || !s.contains("t") || !s.contains("bike") || !s.contains("camera") || !s.contains("cars")) {
      ADD_FAILURE() << "trace line " << n << " is not a sample: " << line.substr(0, 200);
      return false;
    }
    inv.Check(s);
  }
  return true;
}

const content::CityPlan& City() {
  std::vector<std::string> errors;
  return content::LoadedCityPlan(errors);
}

void Soak(int seconds, int seed) {
  const lk::test::TempFolder home("lk-citysoak");
  const Ride r = RunAutopilot(home.Path(), seconds, seed, true);
  ASSERT_FALSE(r.reportJson.is_discarded()) << "no report";
  CityInvariants inv(City());
  ASSERT_TRUE(CheckTrace(r.trace, inv));
  // A sample every half second of game time, all of them written (a full-screen advert holds game
  // time still, so the ride's game time, not its length, says how many).
  const double gameTime = r.reportJson["gameTime"].get<double>();
  EXPECT_GT(gameTime, seconds * 0.5) << "seed " << seed;
  EXPECT_EQ(inv.Samples(), static_cast<int>(gameTime / 0.5 + 1e-6));
  EXPECT_EQ(r.reportJson["camera"]["samples"].get<int>(), inv.Samples());
  EXPECT_EQ(r.reportJson["camera"]["insideSamples"].get<int>(), inv.InsideSamples());
  EXPECT_GE(r.reportJson["bike"]["maxSpeed"].get<double>(), inv.MaxBikeSpeed() - 1e-3);
  EXPECT_EQ(inv.BreachCount(), 0) << "seed " << seed << ": " << inv.Summary();
  // The report's own figures over the ride say the same.
  const json& traffic = r.reportJson["traffic"];
  EXPECT_EQ(traffic["belowRoad"].get<int>(), 0) << "seed " << seed;
  if (traffic.contains("maxCarSpeed")) {
    EXPECT_LT(traffic["maxCarSpeed"].get<double>(), kMaxCarSpeed) << "seed " << seed;
  }
  if (traffic.contains("longestStandstill")) {
    EXPECT_LT(traffic["longestStandstill"].get<double>(), kMaxStandstill) << "seed " << seed;
  }
  EXPECT_EQ(r.reportJson["camera"]["insideSamples"].get<int>(), 0) << "seed " << seed;
  EXPECT_LE(r.reportJson["bike"]["maxSpeed"].get<double>(), inv.TopSpeed() * 1.1) << "seed " << seed;
}

// -- the invariants themselves, on hand-made samples --

json Sample(double t, std::vector<double> bike, std::vector<double> car, double carSpeed = 10, double travelled = 0,
            int band = 0, bool inside = false) {
  return {{"t", t},
          {"bike", {{"pos", bike}, {"speed", 50.0}, {"top", 150.0}, {"grounded", true}, {"gear", 3}}},
          {"camera", {{"pos", bike}, {"inside", inside}}},
          {"cars", json::array({{{"id", 0}, {"pos", car}, {"speed", carSpeed}, {"onLane", true}, {"health", 1.0},
                                 {"burning", false}, {"band", band}, {"travelled", travelled}}})}};
}

TEST(CitySoak, TheInvariantsCatchEachBreach) {
  const content::CityPlan& plan = City();
  struct Case {
    const char* name;
    std::vector<json> samples;
    const char* breach;  // nullptr: none
  };
  std::vector<json> standing, standingNear, parkedMoving;
  for (int i = 0; i <= 130; ++i) {
    standing.push_back(Sample(i * 0.5, {0, 0, 0}, {100, 0, 0}));
    standingNear.push_back(Sample(i * 0.5, {0, 0, 0}, {20, 0, 0}));
    parkedMoving.push_back(Sample(i * 0.5, {0, 0, 0}, {0, -10000, 0}, 0, i * 3.0, 3));
  }
  const Case cases[] = {
      {"a car driving along", {Sample(0, {0, 0, 0}, {10, 0, 0}, 12, 0), Sample(0.5, {0, 0, 0}, {16, 0, 0}, 12, 6)}, nullptr},
      {"a flying car", {Sample(0, {0, 0, 0}, {10, 0, 0}, 500000)}, "m/s"},
      {"a car under the road", {Sample(0, {0, 0, 0}, {10, -22, 0})}, "below the road"},
      {"a car out at sea", {Sample(0, {0, 0, 0}, {0, 0, plan.quayZ + 400})}, "outside the city"},
      {"a parked car under the world", {Sample(0, {0, 0, 0}, {0, -10000, 0}, 0, 0, 3)}, nullptr},
      {"the camera in a wall", {Sample(0, {0, 0, 0}, {10, 0, 0}, 10, 0, 0, true)}, "camera inside"},
      {"a car standing 65 s with the bike away", standing, "standing"},
      {"a car standing by the bike", standingNear, nullptr},
      {"a parked car whose place drives on", parkedMoving, nullptr},
  };
  for (const Case& c : cases) {
    CityInvariants inv(plan);
    for (const json& s : c.samples) inv.Check(s);
    if (!c.breach) {
      EXPECT_EQ(inv.BreachCount(), 0) << c.name << ": " << inv.Summary();
    } else {
      ASSERT_GT(inv.BreachCount(), 0) << c.name;
      EXPECT_NE(inv.Breaches().front().what.find(c.breach), std::string::npos) << c.name << ": " << inv.Summary();
    }
  }
  json fast = Sample(0, {0, 0, 0}, {10, 0, 0});
  fast["bike"]["speed"] = 330.0;
  CityInvariants inv(plan);
  inv.Check(fast);
  EXPECT_EQ(inv.BreachCount(), 1) << "a bike at 330 km/h on a 150 km/h bike";
}

// The trace watches and changes nothing: the same ride writes the same report with and without
// it, and the trace keeps its field names.
TEST(CitySoak, TheTraceLeavesTheReportAlone) {
  const lk::test::TempFolder home("lk-citytrace");
  const Ride with = RunAutopilot(home.Path(), 90, 5, true);
  const std::string trace = ReadFile(with.trace);
  const Ride without = RunAutopilot(home.Path(), 90, 5, false);
  ASSERT_FALSE(with.reportJson.is_discarded());
  EXPECT_EQ(with.report, without.report);
  EXPECT_FALSE(std::filesystem::exists(without.trace));
  ASSERT_TRUE(with.reportJson["bike"].is_object()) << "the autopilot started a ride";
  // One sample per half second of game time (a full-screen advert holds game time still).
  const int samples = static_cast<int>(with.reportJson["gameTime"].get<double>() / 0.5 + 1e-6);
  EXPECT_GT(samples, 100);
  EXPECT_EQ(with.reportJson["camera"]["samples"].get<int>(), samples);

  std::istringstream lines(trace);
  std::string line;
  int n = 0;
  bool sawCars = false;
  while (std::getline(lines, line)) {
    const json s = json::parse(line, nullptr, false);
    ASSERT_FALSE(s.is_discarded()) << line;
    ++n;
    EXPECT_DOUBLE_EQ(s["t"].get<double>(), n * 0.5);
    for (const char* k : {"t", "bike", "camera", "cars"}) EXPECT_TRUE(s.contains(k)) << k;
    EXPECT_TRUE(s["camera"].contains("pos") && s["camera"].contains("inside"));
    if (s["bike"].is_object()) {
      for (const char* k : {"pos", "speed", "top", "grounded", "gear"}) EXPECT_TRUE(s["bike"].contains(k)) << k;
    }
    for (const json& c : s["cars"]) {
      sawCars = true;
      for (const char* k : {"id", "pos", "speed", "onLane", "health", "burning"}) ASSERT_TRUE(c.contains(k)) << k;
    }
  }
  EXPECT_EQ(n, samples);
  EXPECT_TRUE(sawCars);
}

// The pilot rides as a player does: on the streets, a good way and briskly (near the bike's top
// speed somewhere, with its bends taken so that it seldom ends against something and backs off),
// with the siren and nitro, and another way at another seed.
TEST(CitySoak, TheAutopilotRidesTheStreets) {
  const lk::test::TempFolder home("lk-citypilot");
  const content::CityPlan& plan = City();
  std::vector<lk::Vector3> street;  // carriageway and junction points with their reach
  std::vector<float> reach;
  for (const city::CityStreet& st : plan.layout.streets)
    for (const content::StreetSample& p : content::SampleCarriageway(plan.layout, st, 3.0f)) {
      street.push_back(p.position);
      reach.push_back(std::max(-content::LeftEdge(st), content::RightEdge(st)) + content::kPavementWidth + 1.5f);
    }
  for (const city::CityNode& n : plan.layout.nodes) {
    street.push_back(n.position);
    reach.push_back(n.radius + content::kPavementWidth + 4.0f);
  }
  // The plaza (its ramps) and the quay (the water jump) are the pilot's to ride too.
  const double spacing = static_cast<double>(plan.spacing);
  const double px = static_cast<double>(plan.x0) + spacing * plan.plaza.first;
  const double pz = static_cast<double>(plan.z0) + spacing * plan.plaza.second;
  const double harbourRoad = static_cast<double>(plan.z0) + spacing * (plan.rows - 1);
  auto onStreet = [&](const std::vector<double>& p) {
    if (p[0] > px && p[0] < px + spacing && p[2] > pz && p[2] < pz + spacing) return true;
    if (p[2] > harbourRoad) return true;
    for (std::size_t i = 0; i < street.size(); ++i) {
      const double dx = p[0] - static_cast<double>(street[i].x), dz = p[2] - static_cast<double>(street[i].z);
      const double r = static_cast<double>(reach[i]);
      if (dx * dx + dz * dz < r * r) return true;
    }
    return false;
  };
  std::vector<std::vector<double>> firstPath;
  for (int seed : {3, 4}) {
    const Ride r = RunAutopilot(home.Path(), 240, seed, true);
    std::ifstream in(r.trace);
    std::string line;
    int riding = 0, on = 0;
    double metres = 0, fastest = 0, top = 0;
    std::vector<double> last;
    std::vector<std::vector<double>> path;
    while (std::getline(in, line)) {
      const json s = json::parse(line);
      if (!s["bike"].is_object()) continue;
      const std::vector<double> p = s["bike"]["pos"].get<std::vector<double>>();
      ++riding;
      on += onStreet(p) ? 1 : 0;
      fastest = std::max(fastest, s["bike"]["speed"].get<double>());
      top = s["bike"]["top"].get<double>();
      if (!last.empty()) metres += std::hypot(p[0] - last[0], p[2] - last[2]);
      last = p;
      path.push_back(p);
    }
    ASSERT_GT(riding, 400) << "seed " << seed << ": a ride most of the time";
    EXPECT_GT(metres, 2000.0) << "seed " << seed;
    EXPECT_GT(fastest, top * 0.6) << "seed " << seed << ": the bike's top speed is " << top;
    EXPECT_GT(on, riding * 85 / 100) << "seed " << seed << ": on the streets";
    std::string summary;
    for (const json& l : r.reportJson["log"])
      if (l["text"].get<std::string>().starts_with("Autopilot: ")) summary = l["text"];
    EXPECT_EQ(summary.find(" 0 siren switches"), std::string::npos) << summary;
    EXPECT_EQ(summary.find(" 0 nitro bursts"), std::string::npos) << summary;
    const std::size_t reverses = summary.find(" reverses");
    ASSERT_NE(reverses, std::string::npos) << summary;
    const std::size_t from = summary.rfind(' ', reverses - 1) + 1;
    EXPECT_LE(std::stoi(summary.substr(from, reverses - from)), 4) << "seed " << seed << ": " << summary;
    if (firstPath.empty())
      firstPath = path;
    else
      EXPECT_NE(firstPath, path) << "another seed, another ride";
  }
}

// A few minutes of the autopilot in the city.
TEST(CitySoak, AFewMinutesOfTheCityKeepEveryInvariant) { Soak(240, 1); }

TEST(CitySoak, AnHourOfTheCityKeepsEveryInvariant) {
  if (!std::getenv("LARKSPAN_SOAK")) GTEST_SKIP() << "set LARKSPAN_SOAK=1 for the hour in the city";
  for (int seed : {1, 2, 3}) Soak(3600, seed);
}

// Ten minutes of police work as a player does it: the cars stay around, the siren clears the way
// without a junction conflict, and the pilot runs a suspect down (seeds where it once lost them all).
class CityPatrol : public testing::TestWithParam<int> {};

TEST_P(CityPatrol, TenMinutesOfPatrolEndInAnArrest) {
  const int seed = GetParam();
  const lk::test::TempFolder home("lk-citypatrol");
  const Ride r = RunAutopilot(home.Path(), 600, seed, false);
  ASSERT_FALSE(r.reportJson.is_discarded()) << "no report";
  const json& traffic = r.reportJson["traffic"];
  const json& pursuit = r.reportJson["pursuit"];
  EXPECT_GE(traffic["nearPlayer"].get<int>(), 5) << "seed " << seed;
  EXPECT_GT(traffic["yieldedToSiren"].get<int>(), 0) << "seed " << seed;
  EXPECT_EQ(traffic["intersectionConflicts"].get<int>(), 0) << "seed " << seed;
  EXPECT_GE(pursuit["arrests"].get<int>(), 1) << "seed " << seed << ": " << pursuit.dump();
}

INSTANTIATE_TEST_SUITE_P(Seeds, CityPatrol, testing::Values(3, 5, 8));

}  // namespace
