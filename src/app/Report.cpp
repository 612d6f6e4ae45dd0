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

#include "ads/AdmobManager.h"
#include "app/RideTrace.h"
#include "ads/AdsPersonlize.h"
#include "bike/BikeControl.h"
#include "engine/services/Analytics.h"
#include "crosspromo/IAS_Manager.h"
#include "engine/services/Files.h"
#include "engine/services/NetServices.h"
#include "engine/core/Log.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"
#include "traffic/AICarHandler.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficRecycler.h"
#include "traffic/SirenYield.h"
#include "pursuit/PursuitManager.h"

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
void SceneSection(Runtime& rt, const RideMonitor*, json& out) {
  const Time& t = rt.GetTime();
  out["scene"] = rt.ActiveSceneName();
  out["gameTime"] = t.GameTime();
  out["realTime"] = t.RealTime();
  out["frames"] = t.FrameCount();
  out["timeScale"] = Tidy(t.TimeScale());
  out["listenerVolume"] = Tidy(rt.Audio().ListenerVolume());
}

void PanelsSection(Runtime&, const RideMonitor*, json& out) {
  json panels = json::array();
  if (GameManager::Instance)
    for (const std::string& name : GameManager::Instance->ShownPanelNames()) panels.push_back(name);
  out["panelsShown"] = std::move(panels);
}

void PreferencesSection(Runtime& rt, const RideMonitor*, json& out) {
  // The store's keys are unique and sorted already: appending them skips the ordered object's
  // search for an existing key, which made a large store quadratic.
  const auto all = rt.Prefs().All();
  json::object_t prefs;
  prefs.reserve(all.size());
  for (const auto& [key, value] : all) prefs.emplace_back(key, value);
  out["preferences"] = std::move(prefs);
}

void LogSection(Runtime& rt, const RideMonitor*, json& out) {
  json lines = json::array();
  for (const LogLine& l : rt.GetLog().Lines()) lines.push_back({{"level", LogLevelName(l.level)}, {"text", l.text}});
  out["log"] = std::move(lines);
}

// The ride's bike: null before a ride starts.
void BikeSection(Runtime&, const RideMonitor* monitor, json& out) {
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
  // Over the whole run (a restart's new bike included) when the run is monitored.
  out["bike"]["maxSpeed"] = Tidy(monitor ? std::max(monitor->MaxSpeed(), s.topSpeed) : s.topSpeed);
}

// The chase camera over the run: samples taken at the trace interval, and of them those with the
// camera inside static geometry.
void CameraSection(Runtime&, const RideMonitor* monitor, json& out) {
  out["camera"] = {{"samples", monitor ? monitor->Samples() : 0}, {"insideSamples", monitor ? monitor->InsideSamples() : 0}};
}

// Adverts: every request the ad manager made, what was shown and paid, the banner and consent
// state, and the analytics events recorded.
void AdsSection(Runtime& rt, const RideMonitor*, json& out) {
  json ads = json::object();
  const AdmobManager* m = AdmobManager::instance.Get();
  json requests = json::array();
  if (m)
    for (const AdmobManager::RequestRecord& r : m->requests)
      requests.push_back({{"kind", r.kind}, {"slot", r.slot}, {"unit", r.unit}, {"npa", r.npa ? json(*r.npa) : json(nullptr)}});
  ads["requests"] = std::move(requests);
  ads["shown"] = {{"interstitial", m ? m->shown.interstitial : 0},
                  {"rewarded", m ? m->shown.rewarded : 0},
                  {"rewardedInterstitial", m ? m->shown.rewardedInterstitial : 0}};
  ads["failedToShow"] = {{"interstitial", m ? m->failedToShow.interstitial : 0},
                         {"rewarded", m ? m->failedToShow.rewarded : 0},
                         {"rewardedInterstitial", m ? m->failedToShow.rewardedInterstitial : 0}};
  ads["rewards"] = {{"fuel", m ? m->rewards.fuel : 0}, {"car", m ? m->rewards.car : 0}};
  ads["bannerVisible"] = m && m->BannerVisible();
  ads["consentShown"] = m && m->consentShown;
  const AdsPersonlize* screen = rt.FindObjectOfType<AdsPersonlize>();
  ads["consentOnScreen"] = screen != nullptr;
  const analytics::AnalyticsSdk* a = analytics::AnalyticsOf(rt);
  ads["analyticsEvents"] = a ? a->EventsRecorded() : 0;
  ads["npa"] = m ? json(m->NpaValue) : json(nullptr);
  out["ads"] = std::move(ads);
}

// The city's traffic: the population, its bands and how the lane logic has behaved since the
// ride started (all zero while no traffic manager is in the scene).
void TrafficSection(Runtime&, const RideMonitor*, json& out) {
  const TrafficLaneManager* t = TrafficLaneManager::Instance.Get();
  TrafficLaneManager::Stats s;
  std::vector<float> travelled;
  json bands = {0, 0, 0, 0};
  int roads = 0, lanes = 0, offLane = 0;
  if (t) {
    for (const VehicleTrafficData& car : t->GetCarData()) offLane += car.IsOnRoad ? 0 : 1;
    s = t->GetStats();
    travelled = t->Travelled();
    bands = {t->CalcMode0Count, t->CalcMode1Count, t->CalcMode2Count, t->CalcMode3Count};
    if (const MapTrafficData* m = t->ActiveMapData()) {
      roads = m->RoadCount;
      for (const auto& r : m->RoadData) lanes += r.LaneCount;
    }
  }
  std::sort(travelled.begin(), travelled.end());
  json travel = {{"min", travelled.empty() ? 0.0 : Tidy(travelled.front())},
                 {"median", travelled.empty() ? 0.0 : Tidy(travelled[travelled.size() / 2])},
                 {"max", travelled.empty() ? 0.0 : Tidy(travelled.back())}};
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
                    {"samples", s.samples},
                    // Hit cars: events counted since the program started, offLane at the end.
                    {"hits", AICarHandler::Hits},
                    {"hitsByPlayer", AICarHandler::HitsByPlayer},
                    {"offLane", offLane},
                    {"rejoined", AICarHandler::Rejoined},
                    {"routes", AICarHandler::RoutesGenerated},
                    {"routeFailures", AICarHandler::RouteFailures},
                    {"burning", AICarHandler::Fires},
                    {"exploded", AICarHandler::Explosions},
                    // The living city over every ride of the run: how fast any car body moved, the
                    // longest any car stood with the bike away or stayed off its lane, and cars'
                    // contacts with props.
                    {"maxCarSpeed", Tidy(std::max(s.maxCarSpeed, TrafficLaneManager::Earlier.maxCarSpeed))},
                    {"longestStandstill", Tidy(std::max(s.longestStandstill, TrafficLaneManager::Earlier.longestStandstill))},
                    {"offLaneLongest", Tidy(std::max(s.offLaneLongest, TrafficLaneManager::Earlier.offLaneLongest))},
                    {"propHits", AICarHandler::PropHits}};
  // The city around the player: the median of the cars near the bike over the ride, and the
  // far cars brought back ahead of it.
  const TrafficRecycler* recycler = TrafficRecycler::Instance.Get();
  out["traffic"]["nearPlayer"] = recycler ? recycler->NearPlayerMedian() : 0;
  out["traffic"]["recycled"] = recycler ? recycler->Recycled() : 0;
  // Cars that moved over, slowed or waited at a junction for the siren.
  const SirenYield* yield = SirenYield::Instance.Get();
  out["traffic"]["yieldedToSiren"] = yield ? yield->Yielded() : 0;
  out["traffic"]["yieldingNow"] = yield ? yield->YieldingNow() : 0;
}

// Pursuits over the run (counted since the program started, as the hit cars): started, stopped (rams among them), got away, and the one running.
void PursuitSection(Runtime&, const RideMonitor*, json& out) {
  const PursuitManager* p = PursuitManager::Instance.Get();
  const PursuitManager::Counts& c = PursuitManager::GetCounts();
  out["pursuit"] = {{"started", c.started},
                    {"arrests", c.arrests},
                    {"rams", c.rams},
                    {"escapes", c.escapes},
                    {"active", p && p->Active()},
                    {"suspectDistance", p && p->Active() ? json(Tidy(p->SuspectDistance())) : json(nullptr)}};
}

// Cross-promotion: the two families, what was fetched and what the cache folder holds.
void CrossPromoSection(Runtime& rt, const RideMonitor*, json& out) {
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

using Section = void (*)(Runtime&, const RideMonitor*, json&);
constexpr Section kSections[] = {SceneSection, PanelsSection, BikeSection, CameraSection, TrafficSection, PursuitSection, AdsSection, CrossPromoSection, PreferencesSection, LogSection};

}  // namespace

std::string BuildReport(Runtime& rt, const RideMonitor* monitor) {
  json report = json::object();
  for (Section s : kSections) s(rt, monitor, report);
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
