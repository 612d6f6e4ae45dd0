// The ten bikes' tuning file: the shipped table reads clean and climbs from the starter to the top
// bike; broken files and values are refused with a line that says why.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "content/BikeTuning.h"

namespace {

using content::BikeTuningTable;
using content::ParseBikeTuning;

TEST(BikeTuningTest, TheShippedTableIsCleanAndClimbsFromStarterToTopBike) {
  const BikeTuningTable& t = content::LoadedBikeTuning();
  EXPECT_TRUE(t.ok);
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

// Every figure comes from the file: anything missing or unusable refuses the whole table, with a
// line naming the file, the bike and the field.
TEST(BikeTuningTest, BrokenInputIsRefusedWithALineNamingTheProblem) {
  std::ifstream in(LARKSPAN_SOURCE_DIR "/data/bikes.json");
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json shipped = nlohmann::json::parse(text.str());
  // The shipped table with bike 3 changed by `edit`.
  auto with = [&](const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json doc = shipped;
    edit(doc["bikes"][3]);
    return doc.dump();
  };
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // a fragment of one of the error lines
  };
  const Case cases[] = {
      {"not JSON", "{\"bikes\": [", "bikes.json is not valid JSON"},
      {"no list", "{\"cars\": []}", "bikes.json has no \"bikes\" list"},
      {"short list", "{\"bikes\": [{\"bikePower\": 33}]}", "lists 1 bikes, not 10"},
      {"a field left out", with([](nlohmann::json& b) { b.erase("bikePower"); }), "bike 3: \"bikePower\" is missing"},
      {"no name", with([](nlohmann::json& b) { b.erase("name"); }), "bike 3: \"name\""},
      {"no gears", with([](nlohmann::json& b) { b.erase("gears"); }), "bike 3: \"gears\" must list"},
      {"wrong kind", with([](nlohmann::json& b) { b["mass"] = "heavy"; }), "bike 3: \"mass\" is not a number"},
      {"out of range", with([](nlohmann::json& b) { b["maxSteerAngle"] = 200; }), "\"maxSteerAngle\" = 200 is outside 1..80"},
      {"bad gears", with([](nlohmann::json& b) { b["gears"] = {9, 6}; }), "\"gears\" must list"},
      {"shift points crossed", with([](nlohmann::json& b) { b["shiftUpRPM"] = 1000; b["shiftDownRPM"] = 2000; }), "not below"},
      {"no power", with([](nlohmann::json& b) { b["bikePower"] = 0; }), "bike 3: \"bikePower\" = 0 is outside 1..10000"},
      {"no forward speed", with([](nlohmann::json& b) { b["LimitForwardSpeed"] = 0; }), "\"LimitForwardSpeed\" = 0 is outside"},
      {"a bike that says nothing", with([](nlohmann::json& b) { b = {{"bikepower", 300}}; }), "bike 3 names none of a bike's fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BikeTuningTable t = ParseBikeTuning(c.text, "bikes.json");
    EXPECT_FALSE(t.ok);
    bool named = false;
    for (const std::string& e : t.errors) named |= e.find(c.error) != std::string::npos;
    EXPECT_TRUE(named) << (t.errors.empty() ? "no error line" : t.errors.back());
  }
  const BikeTuningTable clean = ParseBikeTuning(shipped.dump(), "bikes.json");
  EXPECT_TRUE(clean.ok);
  EXPECT_TRUE(clean.errors.empty());
}

}  // namespace
