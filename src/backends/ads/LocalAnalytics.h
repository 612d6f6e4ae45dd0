// The local analytics service: its dependency check runs on a worker thread (it makes sure the
// event file can be written) and its result is handed back on the main thread at the start of a
// later frame; events are appended as JSON lines to a file in the data folder, which is rotated
// (one older file kept) when it would pass its size cap. Nothing leaves the machine. Only a
// regular file is written, and it is opened without blocking: a FIFO, a device or a socket under
// the file's name is refused with one line, and the events are then only counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/Analytics.h"
#include "engine/scene/Runtime.h"

namespace lk {

class LocalAnalytics final : public analytics::AnalyticsSdk, public RuntimeSystem {
 public:
  /// Default cap of the event file. [bytes]
  static constexpr std::uintmax_t kDefaultCap = 256 * 1024;

  /// Events go to `file` (empty: counted, not written). `rt` must outlive the service.
  LocalAnalytics(Runtime& rt, std::filesystem::path file, std::uintmax_t capBytes = kDefaultCap);
  ~LocalAnalytics() override;
  LocalAnalytics(const LocalAnalytics&) = delete;
  LocalAnalytics& operator=(const LocalAnalytics&) = delete;

  /// Hooks into the frame and installs the service; Detach (also in the destructor) undoes it.
  void Attach();
  void Detach();

  void CheckAndFixDependencies(std::function<void(analytics::DependencyStatus)> done) override;
  /// Switching it on for the first time records the service's own "session_start".
  void SetAnalyticsCollectionEnabled(bool enabled) override;
  std::uintptr_t DefaultApp() const override { return app_; }
  void LogEvent(const std::string& name, const std::vector<analytics::Parameter>& parameters) override;
  std::size_t EventsRecorded() const override { return recorded_; }

  void BeginFrame(double realDt) override;

  bool CollectionEnabled() const { return enabled_; }
  const std::filesystem::path& File() const { return file_; }
  /// The file that takes the older events at rotation.
  std::filesystem::path RotatedFile() const { return file_.string() + ".1"; }
  /// Makes the next dependency check report `status` (tests).
  void ForceStatus(analytics::DependencyStatus status) { forced_ = status; }

 private:
  struct Finished {
    analytics::DependencyStatus status;
    std::function<void(analytics::DependencyStatus)> done;
    std::string refused;  // why the probe refused the file, or empty
  };
  void Write(const std::string& line);
  void RefuseFile(const std::string& why);

  Runtime* rt_;
  std::filesystem::path file_;
  std::uintmax_t cap_;
  bool enabled_ = false;
  std::uintptr_t app_ = 0;
  std::size_t recorded_ = 0;
  bool writeErrorLogged_ = false;
  bool fileRefused_ = false;
  bool sessionStarted_ = false;
  bool attached_ = false;
  std::optional<analytics::DependencyStatus> forced_;

  std::vector<std::thread> workers_;
  std::mutex mutex_;  // guards finished_
  std::vector<Finished> finished_;
};

}  // namespace lk
