/*
 * Turns the state of a runtime into one JSON document and writes such text to a file or to stdout.
 * BuildReport passes a single ordered object through the functions in kSections, and each adds its
 * own top-level keys, so the order of that table is the order of the output. The panel, bike and
 * traffic sections read the game through the GameManager and TrafficLaneManager instances and
 * still write their keys when these are missing.
 */
#include "app/Report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "bike/BikeControl.h"
#include "platform/Log.h"
#include "platform/Runtime.h"
#include "session/GameManager.h"
#include "traffic/TrafficLaneManager.h"

namespace lk::app {

namespace {

// Ordered, so the report reads in section order.
using json = nlohmann::ordered_json;

// A float as the double of its shortest decimal form, so 0.8f reads 0.8 in the report and not
// 0.800000011920929.
double Tidy(float v) {
  // Without a precision, to_chars writes the shortest text that reads back as the same float,
  // which fits easily in 32 bytes.
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc{}) return v;
  // Preset to v because from_chars leaves its output untouched on failure; the plain widened value
  // is then returned.
  double d = v;
  std::from_chars(buf, p, d);
  return d;
}

// Each section adds its keys to the report; a new section is one function and one line in
// kSections.
void SceneSection(Runtime& rt, json& out) {
  const Time& t = rt.GetTime();
  out["scene"] = rt.ActiveSceneName();
  out["gameTime"] = t.GameTime();
  out["realTime"] = t.RealTime();
  out["frames"] = t.FrameCount();
  out["timeScale"] = Tidy(t.TimeScale());
  out["listenerVolume"] = Tidy(rt.Audio().ListenerVolume());
}

void PanelsSection(Runtime&, json& out) {
  // Without a GameManager this stays an empty array, so the key is still written.
  json panels = json::array();
  if (GameManager::Instance)
    for (const std::string& name : GameManager::Instance->ShownPanelNames()) panels.push_back(name);
  out["panelsShown"] = std::move(panels);
}

void PreferencesSection(Runtime& rt, json& out) {
  json prefs = json::object();
  for (const auto& [key, value] : rt.Prefs().All()) prefs[key] = value;
  out["preferences"] = std::move(prefs);
}

void LogSection(Runtime& rt, json& out) {
  json lines = json::array();
  for (const LogLine& l : rt.GetLog().Lines()) lines.push_back({{"level", LogLevelName(l.level)}, {"text", l.text}});
  out["log"] = std::move(lines);
}

// The ride's bike: null before a ride starts.
void BikeSection(Runtime&, json& out) {
  // A missing manager and an empty bikeScript lead to the same null entry.
  const BikeControl* bike = GameManager::Instance ? GameManager::Instance->bikeScript.Get() : nullptr;
  if (!bike) {
    out["bike"] = nullptr;
    return;
  }
  const Vector3 p = bike->GetTransform().Position();
  const BikeControl::RideStats& s = bike->stats;
  // The JSON library takes a braced list as an object when every element is a pair starting with a
  // string. The three numbers of position do not fit that, so they become an array.
  out["bike"] = {{"name", bike->GetObject().Name()},
                 {"speed", Tidy(bike->speed)},
                 {"topSpeed", Tidy(s.topSpeed)},
                 {"gear", bike->currentGear},
                 {"topGear", s.topGear},
                 {"motorRPM", Tidy(bike->motorRPM)},
                 {"powerShift", Tidy(bike->powerShift)},
                 {"position", {Tidy(p.x), Tidy(p.y), Tidy(p.z)}},
                 {"crash", bike->crash},
                 {"grounded", bike->grounded},
                 {"crashes", s.crashes},
                 {"lastCrashSpeed", Tidy(s.lastCrashSpeed)},
                 {"recoveries", s.recoveries},
                 {"waterRespawns", s.waterRespawns}};
}

// The city's traffic: the population, its bands and how the lane logic has behaved since the
// ride started (all zero while no traffic manager is in the scene).
void TrafficSection(Runtime&, json& out) {
  const TrafficLaneManager* t = TrafficLaneManager::Instance.Get();
  // These defaults stand in when there is no manager, so the output code below is the same for
  // both cases.
  TrafficLaneManager::Stats s;
  std::vector<float> travelled;
  json bands = {0, 0, 0, 0};
  int roads = 0, lanes = 0;
  if (t) {
    s = t->GetStats();
    travelled = t->Travelled();
    bands = {t->CalcMode0Count, t->CalcMode1Count, t->CalcMode2Count, t->CalcMode3Count};
    if (const MapTrafficData* m = t->ActiveMapData()) {
      roads = m->RoadCount;
      for (const auto& r : m->RoadData) lanes += r.LaneCount;
    }
  }
  // Sorted so that min, median and max can be read by index. With an even count the median is the
  // upper of the two middle values: four entries give index 2, the third smallest.
  std::sort(travelled.begin(), travelled.end());
  json travel = {{"min", travelled.empty() ? 0.0 : Tidy(travelled.front())},
                 {"median", travelled.empty() ? 0.0 : Tidy(travelled[travelled.size() / 2])},
                 {"max", travelled.empty() ? 0.0 : Tidy(travelled.back())}};
  // JSON has no infinity, so a minGap that is not finite is written as null. Without a manager,
  // map is -1.
  out["traffic"] = {{"cars", t ? t->TotalAIVehicles() : 0},
                    {"bands", std::move(bands)},
                    {"laneChanges", s.laneChanges},
                    {"blockedByPlayer", s.blockedByPlayer},
                    {"blockedByAI", s.blockedByAI},
                    {"horns", s.horns},
                    {"raysLastFrame", s.raysLastFrame},
                    {"minGap", std::isfinite(s.minGap) ? json(Tidy(s.minGap)) : json(nullptr)},
                    {"intersectionConflicts", s.intersectionConflicts},
                    {"belowRoad", s.belowRoad},
                    {"travelled", std::move(travel)},
                    {"map", t ? t->ActiveMap() : -1},
                    {"roads", roads},
                    {"lanes", lanes},
                    {"raysTotal", s.raysTotal},
                    {"samples", s.samples}};
}

using Section = void (*)(Runtime&, json&);
constexpr Section kSections[] = {SceneSection, PanelsSection, BikeSection, TrafficSection, PreferencesSection, LogSection};

}  // namespace

std::string BuildReport(Runtime& rt) {
  json report = json::object();
  for (Section s : kSections) s(rt, report);
  // Log lines and keys may carry bytes that are not UTF-8 (file names, feed text): replace
  // them rather than throw.
  return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool WriteReport(const std::string& text, const std::string& destination, std::string& error) {
  if (destination == "-") {
    // Flushed before the check, because a failure to write buffered text would otherwise not show
    // in the stream's state yet.
    std::cout << text << std::flush;
    if (!std::cout) {
      error = "cannot write to stdout";
      return false;
    }
    return true;
  }
  // Cleared so that a value left by an earlier call is not reported as the reason. If opening
  // fails and errno is still 0, the message falls back to "open failed".
  errno = 0;
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot open " + destination + " (" + (errno ? std::strerror(errno) : "open failed") + ")";
    return false;
  }
  out << text;
  // Closing writes out what is still buffered, so an error that appears only then, such as a full
  // disk, is caught by the check that follows.
  out.close();
  if (!out) {
    error = "cannot write " + destination;
    return false;
  }
  return true;
}

}  // namespace lk::app
