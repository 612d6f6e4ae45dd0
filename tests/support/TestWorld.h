// A small test world: one runtime with one scene, stepped at a fixed frame time, and a recording
// behaviour that writes every hook it gets into a shared event list.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Runtime.h"

namespace lk::test {

/// Frame time of every stepped test. [s]
inline constexpr double kFrame = 0.02;

class TestWorld {
 public:
  /// Registers scene `name` built by `build` (empty when none) and loads it.
  explicit TestWorld(std::function<void(Scene&)> build = {}, std::string name = "Test") {
    if (!build) build = [](Scene&) {};
    runtime.RegisterScene(name, std::move(build));
    runtime.LoadSceneNow(name);
  }

  Runtime runtime;

  Scene& ActiveScene() { return *runtime.ActiveScene(); }
  Log& GetLog() { return runtime.GetLog(); }
  /// Runs `frames` frames of kFrame.
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) runtime.Frame(kFrame);
  }
  /// Runs whole frames of kFrame covering `seconds`. [s]
  void StepFor(double seconds) { Step(static_cast<int>(std::lround(seconds / kFrame))); }
  /// True when some captured log line contains `fragment`.
  bool Logged(std::string_view fragment) { return GetLog().ContainsFragment(fragment); }
};

using Events = std::vector<std::string>;

/// Records "<name>.<Hook>" for every lifecycle hook. Takes its event list in the constructor so
/// hooks that fire inside AddComponent (outside a build) are recorded too.
class Recorder : public Behaviour {
 public:
  Recorder(Events* events, std::string name) : events_(events), name_(std::move(name)) {}
  std::string_view ClassName() const override { return "Recorder"; }
  void Record(std::string_view what) { events_->push_back(name_ + "." + std::string(what)); }

 protected:
  void OnCreate() override { Record("OnCreate"); }
  void OnEnable() override { Record("OnEnable"); }
  void Start() override { Record("Start"); }
  void FixedUpdate() override { Record("FixedUpdate"); }
  void Update() override { Record("Update"); }
  void OnIK() override { Record("OnIK"); }
  void LateUpdate() override { Record("LateUpdate"); }
  void OnDisable() override { Record("OnDisable"); }
  void OnDestroy() override { Record("OnDestroy"); }

  Events* events_;
  std::string name_;
};

/// The events of `all` that start with `prefix`, in order.
inline Events Only(const Events& all, std::string_view prefix) {
  Events out;
  for (const auto& e : all)
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

}  // namespace lk::test
