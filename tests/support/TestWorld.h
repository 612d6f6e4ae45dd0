// The one test world: a runtime with one scene, stepped at a fixed frame time, with the Bullet
// world installed or not and the test's own scene or the game's; and a recording behaviour that
// writes every hook it gets into a shared event list. The session, bike and physics fixtures are
// thin layers over it.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/Scenes.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/scene/Runtime.h"

namespace lk::test {

/// Frame time of every stepped test. [s]
inline constexpr double kFrame = 0.02;

/// How a test world is set up: `TestWorld world(WorldOptions().Physics().GameScene("Garage"));`
struct WorldOptions {
  /// Installs the Bullet world into the runtime before the scene is built.
  bool physics = false;
  /// Builds the test scene (empty when not set); ignored with `gameScene`.
  std::function<void(Scene&)> scene;
  std::string sceneName = "Test";
  /// Registers the game's scenes and loads this one instead of the test scene ("" = none).
  std::string gameScene;
  /// Stored before the scene is built.
  std::vector<std::pair<std::string, std::int32_t>> prefs;
  /// Length of every stepped frame. [s]
  double frameTime = kFrame;
  /// Frames run once the scene is loaded (1 runs every Start).
  int warmFrames = 0;
  /// Loads the scene in the constructor; a layer whose builder needs its own members set up
  /// first turns this off and calls Load itself.
  bool load = true;
  /// The random source's seed.
  std::uint64_t seed = 1;

  WorldOptions& Physics(bool on = true) { physics = on; return *this; }
  WorldOptions& Build(std::function<void(Scene&)> build) { scene = std::move(build); return *this; }
  WorldOptions& Named(std::string name) { sceneName = std::move(name); return *this; }
  WorldOptions& GameScene(std::string name) { gameScene = std::move(name); return *this; }
  WorldOptions& Stored(std::vector<std::pair<std::string, std::int32_t>> values) { prefs = std::move(values); return *this; }
  WorldOptions& FrameTime(double seconds) { frameTime = seconds; return *this; }
  WorldOptions& WarmFrames(int frames) { warmFrames = frames; return *this; }
  WorldOptions& LoadLater() { load = false; return *this; }
  WorldOptions& Seed(std::uint64_t value) { seed = value; return *this; }
};

class TestWorld {
 public:
  explicit TestWorld(WorldOptions o = {}) : options_(std::move(o)) {
    runtime.GetRandom().Seed(options_.seed);
    if (options_.physics) physics = &runtime.Install(std::make_unique<BulletPhysicsWorld>(runtime));
    if (physics) physics->Attach();
    for (const auto& [key, value] : options_.prefs) runtime.Prefs().SetInt(key, value);
    if (options_.load) Load(options_.scene);
  }
  /// Registers scene `name` built by `build` (empty when none) and loads it.
  explicit TestWorld(std::function<void(Scene&)> build, std::string name = "Test")
      : TestWorld(WorldOptions().Build(std::move(build)).Named(std::move(name))) {}
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;

  Runtime runtime;
  Runtime& rt = runtime;
  /// The Bullet world when asked for (owned by the runtime), else null.
  BulletPhysicsWorld* physics = nullptr;

  /// Builds and loads the scene (the game's when asked for), then runs the warm-up frames.
  void Load(std::function<void(Scene&)> build) {
    if (!options_.gameScene.empty()) {
      RegisterGameScenes();
      runtime.LoadSceneNow(options_.gameScene);
    } else {
      if (!build) build = [](Scene&) {};
      runtime.RegisterScene(options_.sceneName, std::move(build));
      runtime.LoadSceneNow(options_.sceneName);
    }
    Step(options_.warmFrames);
  }

  Scene& ActiveScene() { return *runtime.ActiveScene(); }
  Log& GetLog() { return runtime.GetLog(); }
  double FrameTime() const { return options_.frameTime; }
  /// Runs `frames` frames.
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) runtime.Frame(options_.frameTime);
  }
  /// Runs the whole frames covering `seconds`. [s]
  void StepFor(double seconds) { Step(static_cast<int>(std::lround(seconds / options_.frameTime))); }
  /// True when some captured log line contains `fragment`.
  bool Logged(std::string_view fragment) { return GetLog().ContainsFragment(fragment); }

 private:
  void RegisterGameScenes() { content::RegisterScenes(runtime); }
  WorldOptions options_;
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
