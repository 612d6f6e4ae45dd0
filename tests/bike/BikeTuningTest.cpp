// The ten bikes' tuning file: the shipped table reads clean and climbs from the starter to the top
// bike; broken files and values fall back to the built-in tuning with a line that says why.
#include <gtest/gtest.h>

#include <string>

#include "content/BikeTuning.h"

namespace {

using content::BikeTuningTable;
using content::ParseBikeTuning;

TEST(BikeTuningTest, TheShippedTableIsCleanAndClimbsFromStarterToTopBike) {
  const BikeTuningTable& t = content::LoadedBikeTuning();
  EXPECT_TRUE(t.errors.empty()) << t.errors.front();
  for (int i = 1; i < content::kBikeCount; ++i) {
    const auto& a = t.bikes[static_cast<std::size_t>(i - 1)];
    const auto& b = t.bikes[static_cast<std::size_t>(i)];
    SCOPED_TRACE(b.name);
    EXPECT_GE(b.bikePower, a.bikePower);
    EXPECT_GE(b.LimitForwardSpeed, a.LimitForwardSpeed);
    EXPECT_NE(a.name, b.name);
  }
  EXPECT_LT(t.bikes.front().bikePower * 1.5f, t.bikes.back().bikePower);
}

TEST(BikeTuningTest, BrokenInputFallsBackWithALineNamingTheProblem) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // a fragment of the first error line; empty for none
  };
  const Case cases[] = {
      {"not JSON", "{\"bikes\": [", "is not valid JSON"},
      {"no list", "{\"cars\": []}", "has no \"bikes\" list"},
      {"short list", "{\"bikes\": [{\"bikePower\": 33}]}", "lists 1 bikes, not 10"},
      {"wrong kind", "{\"bikes\": [{\"mass\": \"heavy\"}]}", "\"mass\" is not a number"},
      {"out of range", "{\"bikes\": [{\"maxSteerAngle\": 200}]}", "\"maxSteerAngle\" = 200 is outside 1..80"},
      {"bad gears", "{\"bikes\": [{\"gears\": [9, 6]}]}", "\"gears\" must list"},
      {"no power", "{\"bikes\": [{\"bikePower\": 0}]}", "\"bikePower\" = 0 is outside 1..10000"},
      {"no forward speed", "{\"bikes\": [{\"LimitForwardSpeed\": 0}]}", "\"LimitForwardSpeed\" = 0 is outside"},
      {"a bike that says nothing", "{\"bikes\": [{\"bikepower\": 300}]}", "bike 0 names none of a bike's fields"},
      {"shift points crossed", "{\"bikes\": [{\"shiftUpRPM\": 1000, \"shiftDownRPM\": 2000}]}", "not below"},
  };
  const content::BikeTuning builtIn = content::BuiltInBikeTuning(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BikeTuningTable t = ParseBikeTuning(c.text, "bikes.json");
    bool named = false;
    for (const std::string& e : t.errors) named |= e.find(c.error) != std::string::npos;
    EXPECT_TRUE(named) << (t.errors.empty() ? "no error line" : t.errors.back());
    EXPECT_EQ(t.bikes[0].mass, builtIn.mass);
    EXPECT_EQ(t.bikes[0].gears, builtIn.gears);
    EXPECT_EQ(t.bikes[0].shiftUpRPM, builtIn.shiftUpRPM);
    EXPECT_EQ(t.bikes[9].bikePower, content::BuiltInBikeTuning(9).bikePower);
  }
  // A good value next to a bad one is still taken.
  const BikeTuningTable t = ParseBikeTuning("{\"bikes\": [{\"bikePower\": 33, \"mass\": -1}]}", "bikes.json");
  EXPECT_EQ(t.bikes[0].bikePower, 33.0f);
}

}  // namespace
