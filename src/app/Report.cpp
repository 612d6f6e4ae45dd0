#include "app/Report.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "bike/BikeControl.h"
#include "crosspromo/IAS_Manager.h"
#include "platform/Files.h"
#include "platform/NetServices.h"
#include "platform/Log.h"
#include "platform/Runtime.h"
#include "session/GameManager.h"

namespace lk::app {

namespace {

// Ordered, so the report reads in section order.
using json = nlohmann::ordered_json;

// A float as the double of its shortest decimal form, so 0.8f reads 0.8 in the report and not
// 0.800000011920929.
double Tidy(float v) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc{}) return v;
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
  const BikeControl* bike = GameManager::Instance ? GameManager::Instance->bikeScript.Get() : nullptr;
  if (!bike) {
    out["bike"] = nullptr;
    return;
  }
  const Vector3 p = bike->GetTransform().Position();
  const BikeControl::RideStats& s = bike->stats;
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

// Cross-promotion: the two families, what was fetched and what the cache folder holds.
void CrossPromoSection(Runtime& rt, json& out) {
  json c = json::object();
  const IAS_Manager* m = IAS_Manager::Instance.Get();
  c["mainReady"] = m && m->Main_IASReady;
  c["backscreenReady"] = m && m->Backscreen_IASReady;
  json main = json::array(), back = json::array(), installed = json::array();
  if (m) {
    for (std::size_t i = 0; i < m->Main_BannerURLs.size(); ++i)
      main.push_back({{"screen", i + 1},
                      {"adurl", m->Main_BannerURLs[i]},
                      {"image", i < m->Main_BannerTextures.size() && !m->IsBlank(m->Main_BannerTextures[i]) ? "loaded" : "blank"}});
    for (const std::string& url : m->Backscreen_BannerURLs) back.push_back(url);
    for (const std::string& app : m->InstalledApps) installed.push_back(app);
  }
  c["main"] = std::move(main);
  c["backscreen"] = std::move(back);
  c["downloads"] = m ? m->downloads : 0;
  c["imageDownloads"] = m ? m->imageDownloads : 0;
  c["cacheLoads"] = m ? m->cacheLoads : 0;
  json files = json::array();
  const NetServices* services = NetServices::Find(rt);
  if (services && !services->bannerCache.empty()) {
    std::vector<std::string> names;
    for (const FolderEntry& e : ListFolder(services->bannerCache)) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    for (auto& n : names) files.push_back(n);
    c["cacheFolder"] = services->bannerCache.string();
  }
  c["cacheFiles"] = std::move(files);
  c["installed"] = std::move(installed);
  out["crosspromo"] = std::move(c);
}

using Section = void (*)(Runtime&, json&);
constexpr Section kSections[] = {SceneSection, PanelsSection, BikeSection, CrossPromoSection, PreferencesSection, LogSection};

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
    std::cout << text << std::flush;
    if (!std::cout) {
      error = "cannot write to stdout";
      return false;
    }
    return true;
  }
  errno = 0;
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot open " + destination + " (" + (errno ? std::strerror(errno) : "open failed") + ")";
    return false;
  }
  out << text;
  out.close();
  if (!out) {
    error = "cannot write " + destination;
    return false;
  }
  return true;
}

}  // namespace lk::app
