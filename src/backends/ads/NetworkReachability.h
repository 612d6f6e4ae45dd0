// Network reachability for the adverts: the machine has a network interface that is up (not the
// loopback) with a route through it. The application wrapper answers InternetReachable from it,
// or always true / always false (headless runs, --offline).
#pragma once

#include <chrono>
#include <memory>

#include "engine/scene/Application.h"

namespace lk {

/// True when some non-loopback interface is up and running with a route (IPv4 or IPv6) through
/// it. Reads the kernel's interface and route tables; sends nothing.
bool MachineHasRoute();

class ReachabilityApplication final : public Application {
 public:
  enum class Mode { Machine, Always, Never };
  ReachabilityApplication(std::unique_ptr<Application> inner, Mode mode) : inner_(std::move(inner)), mode_(mode) {}

  void Quit() override {
    Application::Quit();
    inner_->Quit();
  }
  void SetScreenAwake(bool awake) override {
    Application::SetScreenAwake(awake);
    inner_->SetScreenAwake(awake);
  }
  bool OpenURL(std::string_view url) override { return inner_->OpenURL(url); }
  /// Cached for 2 s in Machine mode.
  bool InternetReachable() const override;
  const std::filesystem::path& DataFolder() const override { return inner_->DataFolder(); }
  Application& Inner() { return *inner_; }

 private:
  std::unique_ptr<Application> inner_;
  Mode mode_;
  mutable bool reachable_ = false;
  mutable bool checked_ = false;
  mutable std::chrono::steady_clock::time_point checkedAt_{};
};

}  // namespace lk
