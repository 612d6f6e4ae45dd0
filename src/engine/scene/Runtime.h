// The runtime: owner of the scenes and of every per-run service (clocks, log, input, audio,
// preference store, application services, random source, the game data folder in use), and the
// frame loop.
//
// The frame, in this order (Runtime::Frame):
//   0. the clocks advance (frame count, real, unscaled and game time, in whole nanoseconds), the
//      number of fixed steps this frame runs and the interpolation fraction after them are fixed;
//      then each system's BeginFrame
//   1. input latch (scripted sources first, then Input::BeginFrame), then pending Starts and
//      OnInput hooks. Input fed before Frame() (keys, controllers, script actions, HUD
//      operations) and turned into commands by OnInput acts in this frame's fixed steps.
//   2. the fixed steps (none while the time scale is 0); each step:
//      pending Starts, FixedUpdate hooks, then each system's FixedStep (physics and its
//      collision and trigger events)
//   3. pending Starts, then Update hooks
//   4. scheduled calls that fell due (game time), then timed sequences whose wait is over
//   5. OnIK hooks (inverse-kinematics pass)
//   6. LateUpdate hooks
//   7. each system's Render (drawing, visibility events)
//   8. sequences waiting for the end of the frame
//   9. deferred destroys, then a requested scene load
// Objects created during a phase get their Start before their first step or update, at the
// start of the next input, fixed step or update phase.
//
// Teardown, in this order (~Runtime): frame hooks stop and systems owned elsewhere leave; the
// scenes come down with every hook while the installed systems still stand; then the installed
// systems go, the last installed first; then the services. So nothing need be declared "after the
// runtime": install physics, visibility and the like with Install and let the runtime end them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/scene/Application.h"
#include "engine/audio/Audio.h"
#include "engine/input/Input.h"
#include "engine/core/Log.h"
#include "engine/services/GameData.h"
#include "engine/services/PreferenceStore.h"
#include "engine/core/Random.h"
#include "engine/scene/Scene.h"
#include "engine/core/Time.h"

namespace lk {

class PhysicsWorld;
namespace ads {
class AdsSdk;
}
namespace analytics {
class AnalyticsSdk;
}

/// An engine system hooked into the frame (physics, renderer, audio mixer ...).
class RuntimeSystem {
 public:
  virtual ~RuntimeSystem() = default;
  /// Start of the frame, before input is latched; the clocks already show the frame's end, and
  /// Time::StepsThisFrame and Time::InterpolationFraction say what the frame's steps will do.
  /// [realDt: s]
  virtual void BeginFrame(double /*realDt*/) {}
  /// One fixed step, after the FixedUpdate hooks. [dt: s]
  virtual void FixedStep(float /*dt*/) {}
  /// Drawing, after LateUpdate.
  virtual void Render() {}
  /// The scene is about to be discarded.
  virtual void SceneUnloading(Scene& /*scene*/) {}
};

/// The headless application: logs addresses instead of opening them.
class HeadlessApplication final : public Application {
 public:
  HeadlessApplication(Log& log, std::filesystem::path dataFolder) : log_(&log), dataFolder_(std::move(dataFolder)) {}
  bool OpenURL(std::string_view url) override;
  const std::filesystem::path& DataFolder() const override { return dataFolder_; }
  /// Addresses asked for so far, in order.
  const std::vector<std::string>& Opened() const { return opened_; }

 private:
  Log* log_;
  std::filesystem::path dataFolder_;
  std::vector<std::string> opened_;
};

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // -- services --
  Log& GetLog() { return log_; }
  const Time& GetTime() const { return time_; }
  Input& GetInput() { return input_; }
  AudioSystem& Audio() { return audio_; }
  Random& GetRandom() { return random_; }
  PreferenceStore& Prefs() { return *prefs_; }
  Application& App() { return *app_; }
  void SetPreferences(std::unique_ptr<PreferenceStore> prefs);
  /// The folder of the game's own files for this runtime; starts as the one found for the program
  /// (engine/services/GameData.h), empty when none was.
  const std::filesystem::path& GameDataFolder() const { return gameData_; }
  void SetGameDataFolder(std::filesystem::path folder) { gameData_ = std::move(folder); }
  /// The advertising and analytics services the app lends this runtime (it does not own them;
  /// game code reaches them through ads::AdsOf and analytics::AnalyticsOf).
  ads::AdsSdk* AdsService() const { return ads_; }
  void SetAdsService(ads::AdsSdk* sdk) { ads_ = sdk; }
  analytics::AnalyticsSdk* AnalyticsService() const { return analytics_; }
  void SetAnalyticsService(analytics::AnalyticsSdk* sdk) { analytics_ = sdk; }
  /// `relative` (e.g. "ads.json") inside this runtime's game data folder.
  std::filesystem::path GameDataFile(std::string_view relative) const { return DataFileIn(gameData_, relative); }
  void SetApplication(std::unique_ptr<Application> app);
  /// The physics world (a null world that holds and hits nothing until one is installed).
  PhysicsWorld& Physics();
  /// Installs the physics world (nullptr: back to the null world); the caller keeps it alive.
  void SetPhysics(PhysicsWorld* world) { physics_ = world; }
  /// Sets the time scale (0 halts game time). [Limit: >= 0]
  void SetTimeScale(float scale);
  /// Installs a system that the runtime owns from now on and hooks it into the frame, after the
  /// systems already there. Returns it.
  template <class T>
  T& Install(std::unique_ptr<T> system) {
    T& ref = *system;
    InstallOwned(std::move(system));
    return ref;
  }
  /// Takes an installed system out of the frame and destroys it now (a system tied to something
  /// that goes before the runtime, such as a window's GL context).
  void Uninstall(RuntimeSystem& system);
  /// Hooks a system owned elsewhere into the frame (adding one already hooked does nothing); the
  /// caller keeps it alive while the runtime runs, or removes it first.
  void AddSystem(RuntimeSystem& system);
  void RemoveSystem(RuntimeSystem& system);

  // -- scenes --
  /// Registers the code that builds scene `name`.
  void RegisterScene(std::string name, std::function<void(Scene&)> build);
  bool HasScene(std::string_view name) const;
  /// Loads scene `name` at the end of this frame; an unknown name is logged and ignored.
  void LoadScene(std::string_view name);
  /// Loads scene `name` now (start-up and tests; never from inside a hook).
  bool LoadSceneNow(std::string_view name);
  /// The active scene (nullptr before the first load).
  Scene* ActiveScene() const { return active_.get(); }
  /// Name of the active scene ("" before the first load).
  const std::string& ActiveSceneName() const;
  /// The scene that holds objects surviving scene loads.
  Scene& PersistentScene() { return *persistent_; }
  const Scene& PersistentScene() const { return *persistent_; }
  /// Moves `object`'s root and its subtree into the persistent scene.
  void KeepAcrossLoads(SceneObject& object);

  // -- objects --
  /// Creates a copy of a template at a world pose; hooks run after the recipe has finished.
  SceneObject& Instantiate(const Template& t, Vector3 position, Quaternion rotation, SceneObject* parent = nullptr);
  /// Creates an object in the active scene (at the root).
  SceneObject& CreateObject(std::string name);
  /// Destroys an object and its subtree at the end of the frame.
  void Destroy(SceneObject& object);
  /// Destroys one component at the end of the frame.
  void Destroy(Component& component);
  /// Defers hooks of components added until the matching EndBuild (nesting allowed).
  void BeginBuild() { ++building_; }
  void EndBuild();

  /// First shown T in the active and persistent scenes (or hidden too with `includeHidden`).
  template <class T>
  T* FindObjectOfType(bool includeHidden = false) const {
    T* found = nullptr;
    ForEachComponent([&](Component& c) {
      if (found) return;
      if (auto* t = dynamic_cast<T*>(&c); t && (includeHidden || c.GetObject().ActiveInHierarchy())) found = t;
    });
    return found;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeHidden = false) const {
    std::vector<T*> out;
    ForEachComponent([&](Component& c) {
      if (auto* t = dynamic_cast<T*>(&c); t && (includeHidden || c.GetObject().ActiveInHierarchy())) out.push_back(t);
    });
    return out;
  }
  /// First behaviour whose ClassName() is `className`, shown or not; nullptr when none.
  Behaviour* FindBehaviour(std::string_view className) const;
  /// Calls `f` for every component of the active and persistent scenes.
  void ForEachComponent(const std::function<void(Component&)>& f) const;

  // -- the frame --
  /// Runs one frame that took `realDt` seconds of real time. [s]
  void Frame(double realDt);
  /// Runs the whole frames of `frameTime` that cover `seconds` of real time; a frame time below
  /// kMinFrameTime (or not a number) is refused with a log line and runs nothing. [s]
  void RunFor(double seconds, double frameTime = kFixedStep);

  // -- event dispatch (engine systems) --
  void DispatchCollision(SceneObject& object, const Collision& collision);
  void DispatchTrigger(SceneObject& object, Collider& other);
  void DispatchVisibility(SceneObject& object, bool visible);

  /// Number of pending scheduled calls and running sequences (tests, benchmarks).
  std::size_t PendingCalls() const;
  std::size_t RunningSequences() const { return sequences_.size(); }

  /// The drawables of one role, in the order they were added; entries may be null (removed since
  /// the last Compact). Drawing walks these instead of the scenes.
  const std::vector<Behaviour*>& Drawables(Behaviour::DrawRole role) const {
    return drawables_[static_cast<std::size_t>(role)];
  }
  /// Drops the null entries of every drawables list.
  void CompactDrawables();
  /// Behaviours in the list of one per-frame hook (tests, benchmarks).
  std::size_t HookListSize(Behaviour::Hook hook) const;

 private:
  friend class Behaviour;
  friend class SceneObject;
  friend class Scene;

  struct ScheduledCall {
    Behaviour* owner;
    std::weak_ptr<char> life;
    const OperationTable::Entry* op;
    Ticks due;  // game time
    Ticks period;
    std::uint64_t seq;
    bool cancelled;
  };
  struct Sequence {
    Behaviour* owner;
    std::weak_ptr<char> life;
    Task::Handle handle;
    Ticks wakeAt;  // game or real time, by the kind of wait
    std::uint64_t frame;
    bool stopped;
  };
  // One list per per-frame hook, in registration order (the bit index of Behaviour::Hook).
  static constexpr std::size_t kHookLists = 5;
  static constexpr std::size_t kDrawRoles = 7;
  static_assert(static_cast<std::size_t>(Behaviour::DrawRole::Group) + 1 == kDrawRoles);

  void InstallOwned(std::unique_ptr<RuntimeSystem> system);
  void TearDown();
  void Register(Behaviour& b);
  void Unregister(Behaviour& b);
  void Refresh(Behaviour& b);
  void RunStarts();
  void RunHook(Behaviour::Hook hook, void (Behaviour::*call)());
  void AdvanceClocks(double realDt);
  void FixedStep();
  void RunScheduledCalls();
  void RunSequences(bool endOfFrame);
  void Resume(Sequence& s);
  void ArmWait(Sequence& s);
  void FlushDestroys();
  void DestroyNow(std::vector<SceneObject*> objects, std::vector<Component*> components);
  void UnloadActive();
  void Schedule(Behaviour& b, std::string_view name, double delay, double period);
  void Cancel(const Behaviour& b, std::string_view name, bool all);
  bool IsInvoking(const Behaviour& b, std::string_view name) const;
  void StartSequence(Behaviour& b, Task task);
  void StopSequences(const Behaviour& b);

  Log log_;
  Time time_;
  Input input_;
  AudioSystem audio_;
  Random random_;
  std::unique_ptr<PreferenceStore> prefs_;
  std::unique_ptr<Application> app_;
  std::filesystem::path gameData_;
  ads::AdsSdk* ads_ = nullptr;
  analytics::AnalyticsSdk* analytics_ = nullptr;
  PhysicsWorld* physics_ = nullptr;
  std::vector<RuntimeSystem*> systems_;                // the frame calls these, in order
  std::vector<std::unique_ptr<RuntimeSystem>> owned_;  // installed, in install order
  bool tearingDown_ = false;

  std::map<std::string, std::function<void(Scene&)>, std::less<>> sceneBuilders_;
  std::unique_ptr<Scene> active_;
  std::unique_ptr<Scene> persistent_;
  std::string pendingLoad_;
  bool loadPending_ = false;

  std::vector<Behaviour*> behaviours_;
  std::vector<Behaviour*> hooks_[kHookLists];
  // Hooks known to be empty for a class (found once by any of its behaviours), so later ones and
  // hidden ones of that class never enter those lists.
  std::unordered_map<std::type_index, std::uint8_t> emptyHooksOf_;
  std::vector<Behaviour*> drawables_[kDrawRoles];
  bool drawableHoles_ = false;  // some drawables list has a null entry
  std::vector<Behaviour*> pendingStart_;
  std::vector<Behaviour*> deferred_;
  int building_ = 0;
  std::vector<SceneObject*> destroyObjects_;
  std::vector<Component*> destroyComponents_;

  std::vector<ScheduledCall> calls_;  // binary heap on (due, seq)
  std::vector<ScheduledCall> callsDeferred_;
  std::uint64_t callSeq_ = 0;
  std::vector<Sequence> sequences_;
};

}  // namespace lk
