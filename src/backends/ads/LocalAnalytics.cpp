#include "backends/ads/LocalAnalytics.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/core/Log.h"

namespace lk {

using analytics::DependencyStatus;

LocalAnalytics::LocalAnalytics(Runtime& rt, std::filesystem::path file, std::uintmax_t capBytes)
    : rt_(&rt), file_(std::move(file)), cap_(std::max<std::uintmax_t>(capBytes, 256)) {}

LocalAnalytics::~LocalAnalytics() {
  Detach();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
}

void LocalAnalytics::Attach() {
  if (attached_) return;
  rt_->AddSystem(*this);
  analytics::InstallAnalytics(*rt_, this);
  attached_ = true;
}

void LocalAnalytics::Detach() {
  if (!attached_) return;
  if (analytics::AnalyticsOf(*rt_) == this) analytics::InstallAnalytics(*rt_, nullptr);
  rt_->RemoveSystem(*this);
  attached_ = false;
}

void LocalAnalytics::CheckAndFixDependencies(std::function<void(DependencyStatus)> done) {
  const std::filesystem::path file = file_;
  const std::optional<DependencyStatus> forced = forced_;
  workers_.emplace_back([this, file, forced, done = std::move(done)] {
    DependencyStatus status = DependencyStatus::Available;
    if (forced) {
      status = *forced;
    } else if (file.empty()) {
      status = DependencyStatus::UnavailableMissing;
    } else {
      // The service needs a folder it can append its events to.
      std::error_code ec;
      std::filesystem::create_directories(file.parent_path(), ec);
      std::ofstream probe(file, std::ios::app | std::ios::binary);
      if (!probe) status = DependencyStatus::UnavailableInvalid;
    }
    // The completion runs on the main thread: the log and the game are not thread-safe.
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.emplace_back(status, done);
  });
}

void LocalAnalytics::SetAnalyticsCollectionEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled && !sessionStarted_) {
    sessionStarted_ = true;
    LogEvent("session_start", {});
  }
}

void LocalAnalytics::BeginFrame(double) {
  // A check asked for in one frame completes at the start of the next, whatever the worker's
  // timing, so runs replay the same way. The check is one small file probe done at start-up;
  // waiting for it costs well under a millisecond.
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
  std::vector<std::pair<DependencyStatus, std::function<void(DependencyStatus)>>> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished.swap(finished_);
  }
  for (auto& [status, done] : finished) {
    if (status == DependencyStatus::Available) app_ = reinterpret_cast<std::uintptr_t>(this);
    if (done) done(status);
  }
}

namespace {
std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}
}  // namespace

void LocalAnalytics::LogEvent(const std::string& name, const std::vector<analytics::Parameter>& parameters) {
  if (!enabled_) return;
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["time"] = UtcNow();
  line["realTime"] = rt_->GetTime().RealTime();
  line["event"] = name;
  nlohmann::ordered_json params = nlohmann::ordered_json::array();
  for (const auto& [k, v] : parameters) params.push_back({k, v});
  line["parameters"] = std::move(params);
  ++recorded_;
  Write(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

void LocalAnalytics::Write(const std::string& line) {
  if (file_.empty()) return;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::exists(file_, ec) ? std::filesystem::file_size(file_, ec) : 0;
  if (!ec && size > 0 && size + line.size() > cap_) {
    std::filesystem::rename(file_, RotatedFile(), ec);
    if (ec) rt_->GetLog().Error("Analytics: cannot rotate " + file_.string() + ": " + ec.message());
  }
  std::ofstream out(file_, std::ios::app | std::ios::binary);
  out << line;
  out.close();
  if (!out && !writeErrorLogged_) {
    writeErrorLogged_ = true;
    rt_->GetLog().Error("Analytics: cannot write " + file_.string() + "; events are counted but not kept");
  }
}

}  // namespace lk
