#include "backends/ads/LocalAnalytics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/core/Log.h"

namespace lk {

using analytics::DependencyStatus;

namespace {

// Opens the event file for appending without ever blocking: a FIFO or a device in its place
// would hold the opening thread (and the frame that waits for it) until something reads it.
// Anything but a regular file is refused with `why` set; -1 then, or on any failure.
int OpenEventFile(const std::filesystem::path& file, std::string& why) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    // A FIFO nobody reads refuses a non-blocking writer with ENXIO.
    why = errno == ENXIO ? "not a regular file" : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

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
    std::string refused;
    if (forced) {
      status = *forced;
    } else if (file.empty()) {
      status = DependencyStatus::UnavailableMissing;
    } else {
      // The service needs a folder it can append its events to.
      std::error_code ec;
      std::filesystem::create_directories(file.parent_path(), ec);
      std::string why;
      const int fd = OpenEventFile(file, why);
      if (fd >= 0) {
        ::close(fd);
      } else if (why == "not a regular file") {
        // The service still runs; its events are only counted.
        refused = why;
      } else {
        status = DependencyStatus::UnavailableInvalid;
      }
    }
    // The completion runs on the main thread: the log and the game are not thread-safe.
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back({status, done, refused});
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
  std::vector<Finished> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished.swap(finished_);
  }
  for (auto& [status, done, refused] : finished) {
    if (!refused.empty()) RefuseFile(refused);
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

void LocalAnalytics::RefuseFile(const std::string& why) {
  if (fileRefused_) return;
  fileRefused_ = true;
  rt_->GetLog().Warning("Analytics: " + file_.string() + " refused (" + why +
                        "); events are counted in memory and not written");
}

void LocalAnalytics::Write(const std::string& line) {
  if (file_.empty() || fileRefused_) return;
  std::string why;
  int fd = OpenEventFile(file_, why);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) + line.size() > cap_) {
    ::close(fd);
    std::error_code ec;
    std::filesystem::rename(file_, RotatedFile(), ec);
    if (ec) rt_->GetLog().Error("Analytics: cannot rotate " + file_.string() + ": " + ec.message());
    fd = OpenEventFile(file_, why);
  }
  if (fd < 0 && why == "not a regular file") {
    RefuseFile(why);
    return;
  }
  bool ok = fd >= 0;
  for (std::size_t done = 0; ok && done < line.size();) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = std::strerror(errno);
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (fd >= 0) ::close(fd);
  if (!ok && !writeErrorLogged_) {
    writeErrorLogged_ = true;
    rt_->GetLog().Error("Analytics: cannot write " + file_.string() + " (" + why +
                        "); events are counted but not kept");
  }
}

}  // namespace lk
