// The desktop application: hands outside addresses to the desktop's opener (xdg-open), answers
// network reachability from the local interfaces, and owns the data folder chosen at start-up.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/Application.h"
#include "engine/core/Log.h"

namespace lk {

class DesktopApplication final : public Application {
 public:
  /// `log` must outlive the application.
  DesktopApplication(Log& log, std::filesystem::path dataFolder);
  ~DesktopApplication() override;
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;

  /// Starts `xdg-open url` without a shell and returns at once; false when refused or not started.
  bool OpenURL(std::string_view url) override;
  /// True while some non-loopback interface is up with an address (no traffic; cached for 2 s).
  bool InternetReachable() const override;
  const std::filesystem::path& DataFolder() const override { return dataFolder_; }

  /// Collects openers that have finished and logs those that failed (also done by OpenURL).
  void ReapFinished();
  /// Openers started and not yet collected.
  std::size_t RunningOpeners() const { return children_.size(); }

 private:
  struct Child {
    pid_t pid;
    std::string url;
  };

  Log* log_;
  std::filesystem::path dataFolder_;
  std::vector<Child> children_;
  mutable bool reachable_ = false;
  mutable std::chrono::steady_clock::time_point checkedAt_{};
  mutable bool checked_ = false;
};

}  // namespace lk
