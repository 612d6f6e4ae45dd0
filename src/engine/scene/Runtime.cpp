// The runtime's services, its systems and its teardown. The other parts of the runtime live in
// RuntimeScenes.cpp (scenes, objects, destroys), RuntimeHooks.cpp (behaviour lifecycle, hook lists,
// event dispatch), RuntimeScheduler.cpp (scheduled calls, timed sequences) and RuntimeFrame.cpp
// (clocks and the frame).
#include "engine/scene/Runtime.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/PhysicsWorld.h"

namespace lk {

bool HeadlessApplication::OpenURL(std::string_view url) {
  if (!IsOpenableAddress(url)) {
    log_->Warning("Refused to open address \"" + std::string(url) + "\": only http, https and market addresses are opened");
    return false;
  }
  opened_.emplace_back(url);
  log_->Info("Open address (headless, not opened): " + std::string(url));
  return true;
}

Runtime::Runtime()
    : prefs_(std::make_unique<MemoryPreferenceStore>()),
      app_(std::make_unique<HeadlessApplication>(log_, std::filesystem::path())),
      gameData_(InstalledGameDataFolder()),
      persistent_(std::make_unique<Scene>(*this, "Persistent")) {}

Runtime::~Runtime() { TearDown(); }

void Runtime::TearDown() {
  // The one teardown order:
  //   1. no frame hook runs again; systems owned elsewhere leave the frame (they may be gone)
  //   2. the scenes come down with every hook, as a scene unload would, while the installed
  //      systems (physics, visibility, mixer) still stand, so components detach from live ones
  //   3. timed sequences still held are freed
  //   4. installed systems are destroyed, the last installed first
  //   5. the services (store, application, audio, input, log) go with the members
  tearingDown_ = true;
  std::erase_if(systems_, [&](RuntimeSystem* s) {
    return std::none_of(owned_.begin(), owned_.end(), [s](const auto& o) { return o.get() == s; });
  });
  UnloadActive();
  if (persistent_) {
    std::vector<SceneObject*> all;
    for (auto& o : persistent_->objects_) all.push_back(o.get());
    DestroyNow(all, {});
  }
  for (auto& s : sequences_)
    if (s.handle) s.handle.destroy();
  sequences_.clear();
  persistent_.reset();
  while (!owned_.empty()) {
    std::unique_ptr<RuntimeSystem> last = std::move(owned_.back());
    owned_.pop_back();
    std::erase(systems_, last.get());
    last.reset();
  }
  systems_.clear();
  physics_ = nullptr;
}

void Runtime::SetPreferences(std::unique_ptr<PreferenceStore> prefs) {
  if (prefs) prefs_ = std::move(prefs);
}
void Runtime::SetApplication(std::unique_ptr<Application> app) {
  if (app) app_ = std::move(app);
}
PhysicsWorld& Runtime::Physics() { return physics_ ? *physics_ : NullPhysicsWorld(); }
void Runtime::SetTimeScale(float scale) { time_.timeScale_ = std::isfinite(scale) ? std::max(0.0f, scale) : 1.0f; }

void Runtime::InstallOwned(std::unique_ptr<RuntimeSystem> system) {
  if (!system) return;
  AddSystem(*system);
  owned_.push_back(std::move(system));
}

void Runtime::Uninstall(RuntimeSystem& system) {
  auto it = std::find_if(owned_.begin(), owned_.end(), [&](const auto& o) { return o.get() == &system; });
  if (it == owned_.end()) {
    RemoveSystem(system);
    return;
  }
  std::unique_ptr<RuntimeSystem> gone = std::move(*it);
  owned_.erase(it);
  RemoveSystem(*gone);
}

void Runtime::AddSystem(RuntimeSystem& system) {
  if (std::find(systems_.begin(), systems_.end(), &system) == systems_.end()) systems_.push_back(&system);
}
void Runtime::RemoveSystem(RuntimeSystem& system) { std::erase(systems_, &system); }

}  // namespace lk
