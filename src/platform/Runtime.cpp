/*
 * Drives the life of scenes, objects and behaviours. Frame advances the clocks, runs fixed steps,
 * updates, scheduled calls, timed sequences and late passes, then frees what was queued for
 * destruction and performs a requested scene load. Refresh turns a behaviour's enabled and shown
 * state into OnCreate, OnEnable and OnDisable; while building_ is above zero it parks the
 * behaviour in deferred_ until the outermost EndBuild. DestroyNow clears the update, start and
 * sequence lists of dying behaviours before freeing them, because those lists hold raw pointers.
 * The scheduling and sequence methods of Behaviour forward to the runtime.
 */
#include "platform/Runtime.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "platform/Assert.h"
#include "platform/PhysicsWorld.h"

namespace lk {

namespace {
// Due times are sums of frame steps; the tolerance keeps a call due at exactly t from slipping to
// the next frame through rounding.
constexpr double kTimeEpsilon = 1e-7;
// Bounds the catch-up work of one frame. At time scale 1 the 0.25 s frame limit allows at most 13
// steps, so the cap matters at larger scales: scale 2 can make 0.5 s, or 25 steps, due at once.
constexpr int kMaxFixedStepsPerFrame = 16;

// True when a must run after b. The standard heap functions keep the greatest element in front, so
// this reversed order puts the earliest due time there; equal due times run in scheduling order
// through seq.
bool CallLater(const auto& a, const auto& b) { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
}  // namespace

bool HeadlessApplication::OpenURL(std::string_view url) {
  if (!IsOpenableAddress(url)) {
    log_->Warning("Refused to open address \"" + std::string(url) + "\": only http, https and market addresses are opened");
    return false;
  }
  opened_.emplace_back(url);
  log_->Info("Open address (headless, not opened): " + std::string(url));
  return true;
}

// Starts with in-memory preferences and a headless application. The setters ignore null, so a
// replacement can never leave either of them empty.
Runtime::Runtime()
    : prefs_(std::make_unique<MemoryPreferenceStore>()),
      app_(std::make_unique<HeadlessApplication>(log_, std::filesystem::path())),
      persistent_(std::make_unique<Scene>(*this, "Persistent")) {}

Runtime::~Runtime() {
  // Systems are owned outside and may already be gone: none is called during teardown.
  systems_.clear();
  // Tear down with hooks, as a scene unload would, so components release what they hold.
  UnloadActive();
  if (persistent_) {
    // UnloadActive does not touch the persistent scene, so its objects are taken down here. The
    // pointers are copied first because DestroyNow removes entries from objects_.
    std::vector<SceneObject*> all;
    for (auto& o : persistent_->objects_) all.push_back(o.get());
    DestroyNow(all, {});
  }
  // Sequences hold raw coroutine handles, so a frame that is still suspended leaks unless it is
  // destroyed by hand.
  for (auto& s : sequences_)
    if (s.handle) s.handle.destroy();
  sequences_.clear();
  persistent_.reset();
}

void Runtime::SetPreferences(std::unique_ptr<PreferenceStore> prefs) {
  if (prefs) prefs_ = std::move(prefs);
}
void Runtime::SetApplication(std::unique_ptr<Application> app) {
  if (app) app_ = std::move(app);
}
PhysicsWorld& Runtime::Physics() { return physics_ ? *physics_ : NullPhysicsWorld(); }
// A negative scale becomes 0, which halts game time. NaN and infinity become 1, since one
// non-finite scale would spoil every clock that sums scaled time.
void Runtime::SetTimeScale(float scale) { time_.timeScale_ = std::isfinite(scale) ? std::max(0.0f, scale) : 1.0f; }
void Runtime::AddSystem(RuntimeSystem& system) { systems_.push_back(&system); }
void Runtime::RemoveSystem(RuntimeSystem& system) { std::erase(systems_, &system); }

// ---------------------------------------------------------------------------------------------
// Scenes

void Runtime::RegisterScene(std::string name, std::function<void(Scene&)> build) {
  sceneBuilders_[std::move(name)] = std::move(build);
}

bool Runtime::HasScene(std::string_view name) const { return sceneBuilders_.find(name) != sceneBuilders_.end(); }

const std::string& Runtime::ActiveSceneName() const {
  static const std::string kNone;
  return active_ ? active_->Name() : kNone;
}

// Only records the request; Frame performs it as its last step, so the rest of the frame still
// runs in the old scene. A later request in the same frame replaces the earlier one, while an
// unknown name leaves it standing.
void Runtime::LoadScene(std::string_view name) {
  if (!HasScene(name)) {
    log_.Error("LoadScene: no scene named \"" + std::string(name) + "\"");
    return;
  }
  pendingLoad_ = std::string(name);
  loadPending_ = true;
}

bool Runtime::LoadSceneNow(std::string_view name) {
  auto it = sceneBuilders_.find(name);
  if (it == sceneBuilders_.end()) {
    log_.Error("LoadScene: no scene named \"" + std::string(name) + "\"");
    return false;
  }
  UnloadActive();
  active_ = std::make_unique<Scene>(*this, it->first);
  // Set before EndBuild releases the hooks, so they already read LevelTime() as 0.
  time_.levelStart_ = time_.gameTime_;
  BeginBuild();
  it->second(*active_);
  EndBuild();
  return true;
}

void Runtime::UnloadActive() {
  if (!active_) return;
  for (RuntimeSystem* s : systems_) s->SceneUnloading(*active_);
  // Unload hooks may create objects in the dying scene. Held-back hooks keep those from starting,
  // and the loop takes them down too, so nothing is freed while still in the runtime's lists.
  BeginBuild();
  while (!active_->objects_.empty()) {
    std::vector<SceneObject*> all;
    for (auto& o : active_->objects_) all.push_back(o.get());
    DestroyNow(all, {});
  }
  // DestroyNow has removed the dead scene's behaviours from deferred_, so those EndBuild refreshes
  // belong to surviving objects. Unless an outer build is open, their hooks run while active_ is
  // null.
  active_.reset();
  EndBuild();
}

// Moves the whole tree around the object, from its root down, into the persistent scene, which
// UnloadActive leaves alone. Moving only a child would tie it to a parent that dies with the old
// scene.
void Runtime::KeepAcrossLoads(SceneObject& object) {
  SceneObject& root = object.transform.Root().Object();
  if (root.scene_ == persistent_.get()) return;
  Scene& from = *root.scene_;
  std::vector<SceneObject*> subtree{&root};
  for (std::size_t i = 0; i < subtree.size(); ++i)
    for (Transform* c : subtree[i]->transform.Children()) subtree.push_back(&c->Object());
  for (SceneObject* o : subtree)
    if (auto owned = from.Take(*o)) persistent_->Adopt(std::move(owned));
}

// ---------------------------------------------------------------------------------------------
// Objects and hooks

SceneObject& Runtime::CreateObject(std::string name) {
  LK_ASSERT(active_, "no active scene");
  return active_->CreateObject(std::move(name));
}

SceneObject& Runtime::Instantiate(const Template& t, Vector3 position, Quaternion rotation, SceneObject* parent) {
  LK_ASSERT(active_, "no active scene");
  BeginBuild();
  SceneObject& root = t.build(*active_);
  // Parent and pose are set before EndBuild, so OnCreate and OnEnable see the object in its final
  // place.
  if (parent) root.transform.SetParent(&parent->transform, false);
  root.transform.SetPositionAndRotation(position, rotation);
  EndBuild();
  return root;
}

// Only the outermost build releases the parked behaviours. Instantiating a template while a scene
// is being built takes building_ through 1, 2, 1, 0, and the hooks run at 0.
void Runtime::EndBuild() {
  LK_ASSERT(building_ > 0, "EndBuild without BeginBuild");
  if (--building_ > 0) return;
  std::vector<Behaviour*> pending;
  // Swapped out first, because the hooks run below may open builds of their own that fill
  // deferred_ again. A behaviour listed twice does no harm: Refresh acts only on a change.
  pending.swap(deferred_);
  for (Behaviour* b : pending)
    if (!b->IsDestroyRequested()) Refresh(*b);
}

void Runtime::Register(Behaviour& b) {
  b.registered_ = true;
  // The update passes walk this list in order, so registration order is also the order of updates.
  behaviours_.push_back(&b);
  Refresh(b);
}

// Compares the state a behaviour should have with the one it has and runs the hooks for the
// difference, so callers may use it after any change without knowing the current state.
void Runtime::Refresh(Behaviour& b) {
  if (building_ > 0) {
    deferred_.push_back(&b);
    return;
  }
  if (!b.registered_) return;
  bool shown = b.GetObject().ActiveInHierarchy();
  if (!b.created_) {
    if (!shown) return;
    // Set before the hook, so that a Refresh triggered inside OnCreate, for instance by
    // SetEnabled, does not run it again.
    b.created_ = true;
    b.OnCreate();
    // OnCreate may have unregistered the behaviour or hidden its object, so both are read anew.
    if (!b.registered_) return;
    shown = b.GetObject().ActiveInHierarchy();
  }
  bool want = shown && b.enabled_;
  if (want && !b.live_) {
    b.live_ = true;
    // Disabling does not take the entry out again. RunStarts checks live_ and started_, so a
    // behaviour disabled meanwhile is passed over, and one queued twice still starts once.
    if (!b.started_) pendingStart_.push_back(&b);
    b.OnEnable();
  } else if (!want && b.live_) {
    b.live_ = false;
    b.OnDisable();
  }
}

// Marks the subtree at once, so searches skip it, but runs no hook and frees nothing until
// FlushDestroys. Until then its live behaviours still get their updates.
void Runtime::Destroy(SceneObject& object) {
  if (object.destroyRequested_) return;
  std::vector<SceneObject*> stack{&object};
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    stack.pop_back();
    o->destroyRequested_ = true;
    for (auto& c : o->components_) c->destroyRequested_ = true;
    for (Transform* t : o->transform.Children()) stack.push_back(&t->Object());
    // Every marked object is queued, not just the root: a child moved out of the subtree before
    // the end of the frame would otherwise stay marked, skipped by searches and never destroyable.
    destroyObjects_.push_back(o);
  }
}

void Runtime::Destroy(Component& component) {
  if (component.destroyRequested_) return;
  component.destroyRequested_ = true;
  destroyComponents_.push_back(&component);
}

void Runtime::FlushDestroys() {
  // OnDestroy hooks may destroy more; keep going until nothing is left.
  while (!destroyObjects_.empty() || !destroyComponents_.empty()) {
    std::vector<SceneObject*> objects;
    std::vector<Component*> components;
    objects.swap(destroyObjects_);
    components.swap(destroyComponents_);
    DestroyNow(std::move(objects), std::move(components));
  }
}

// Works in phases: collect everything, run the hooks, unhook from the lists, free. Each phase
// finishes for all dying objects before the next begins, so a hook can still reach any other
// object of the batch.
void Runtime::DestroyNow(std::vector<SceneObject*> roots, std::vector<Component*> lone) {
  // Whole subtrees, parents before children.
  std::vector<SceneObject*> objects;
  std::unordered_set<SceneObject*> dying;
  for (SceneObject* r : roots) {
    // Destroy queues each object of a subtree, so most roots may already have been collected
    // through their parent.
    if (dying.count(r)) continue;
    std::vector<SceneObject*> stack{r};
    while (!stack.empty()) {
      SceneObject* o = stack.back();
      stack.pop_back();
      if (!dying.insert(o).second) continue;
      o->destroyRequested_ = true;
      objects.push_back(o);
      const auto& kids = o->transform.Children();
      // Pushed in reverse because the stack pops the last one first: children A, B, C go on as C,
      // B, A, and A's whole subtree comes before B.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(&(*it)->Object());
    }
  }
  std::vector<Component*> components;
  std::unordered_set<Component*> dyingComponents;
  for (SceneObject* o : objects)
    for (auto& c : o->components_) {
      c->destroyRequested_ = true;
      components.push_back(c.get());
      dyingComponents.insert(c.get());
    }
  // A component whose object is dying was collected with it and is skipped here, so its hooks run
  // once.
  for (Component* c : lone)
    if (!dying.count(c->object_) && dyingComponents.insert(c).second) components.push_back(c);

  // Hooks: OnDisable for every live behaviour, then OnDestroy for every created one.
  for (Component* c : components)
    if (auto* b = dynamic_cast<Behaviour*>(c); b && b->live_) {
      b->live_ = false;
      b->OnDisable();
    }
  // An object that was never shown had no OnCreate, so its behaviours get no OnDestroy either.
  for (Component* c : components)
    if (auto* b = dynamic_cast<Behaviour*>(c); b && b->created_) b->OnDestroy();

  // Unhook from every list before freeing.
  std::unordered_set<Behaviour*> gone;
  for (Component* c : components)
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
      b->registered_ = false;
      gone.insert(b);
    }
  if (!gone.empty()) {
    auto isGone = [&](Behaviour* b) { return gone.count(b) > 0; };
    std::erase_if(behaviours_, isGone);
    std::erase_if(pendingStart_, isGone);
    std::erase_if(deferred_, isGone);
    // Destroying a suspended coroutine runs the destructors of its locals, so it happens while the
    // owner still exists.
    for (auto& s : sequences_)
      if (gone.count(s.owner) && s.handle) {
        s.handle.destroy();
        s.handle = {};
        s.stopped = true;
      }
    std::erase_if(sequences_, [](const Sequence& s) { return !s.handle; });
    // Marked rather than erased: taking entries out of the middle would break the heap order.
    // RunScheduledCalls drops them when they reach the front.
    for (auto& call : calls_)
      if (gone.count(call.owner)) call.cancelled = true;
  }

  // Free lone components, then objects (children first, so each detaches from a live parent).
  for (Component* c : components) {
    if (dying.count(c->object_)) continue;
    auto& list = c->object_->components_;
    std::erase_if(list, [&](const std::unique_ptr<Component>& p) { return p.get() == c; });
  }
  // One sweep per scene takes the dying objects out (Take() per object made a scene unload
  // quadratic: 10,000 objects took 17 ms); the scene keeps the others in creation order.
  std::unordered_map<SceneObject*, std::unique_ptr<SceneObject>> owned;
  owned.reserve(objects.size());
  std::unordered_set<Scene*> scenes;
  for (SceneObject* o : objects) scenes.insert(o->scene_);
  for (Scene* s : scenes) {
    for (auto& p : s->objects_)
      if (dying.count(p.get())) {
        SceneObject* raw = p.get();
        owned.emplace(raw, std::move(p));
      }
    std::erase_if(s->objects_, [](const std::unique_ptr<SceneObject>& p) { return !p; });
  }
  // The list has parents first, so it is walked backwards: root, A, A1, B is freed as B, A1, A,
  // root.
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) owned.erase(*it);
  // Requests still queued for what was just freed (a scene unloaded between frames, or an object
  // made and destroyed by an unload hook) must not outlive it.
  if (!destroyObjects_.empty()) std::erase_if(destroyObjects_, [&](SceneObject* o) { return dying.count(o) > 0; });
  if (!destroyComponents_.empty())
    std::erase_if(destroyComponents_, [&](Component* c) { return dyingComponents.count(c) > 0; });
}

Behaviour* Runtime::FindBehaviour(std::string_view className) const {
  for (Behaviour* b : behaviours_)
    if (b->ClassName() == className && !b->IsDestroyRequested()) return b;
  return nullptr;
}

void Runtime::ForEachComponent(const std::function<void(Component&)>& f) const {
  for (const Scene* s : {active_.get(), persistent_.get()}) {
    if (!s) continue;
    // Indexed with the size read anew each time, because f may add objects or components and make
    // the vectors reallocate. Those appended are visited too.
    for (std::size_t i = 0; i < s->objects_.size(); ++i) {
      SceneObject& o = *s->objects_[i];
      if (o.IsDestroyRequested()) continue;
      for (std::size_t j = 0; j < o.components_.size(); ++j)
        if (!o.components_[j]->IsDestroyRequested()) f(*o.components_[j]);
    }
  }
}

// Reaches live behaviours only, and walks by index because a hook may add components to the
// object.
void Runtime::DispatchCollision(SceneObject& object, const Collision& collision) {
  for (std::size_t i = 0; i < object.components_.size(); ++i)
    if (auto* b = dynamic_cast<Behaviour*>(object.components_[i].get()); b && b->live_) b->OnCollisionEnter(collision);
}

void Runtime::DispatchTrigger(SceneObject& object, Collider& other) {
  for (std::size_t i = 0; i < object.components_.size(); ++i)
    if (auto* b = dynamic_cast<Behaviour*>(object.components_[i].get()); b && b->live_) b->OnTriggerEnter(other);
}

// Unlike collisions and triggers, visibility also reaches disabled behaviours: it is enough that
// OnCreate has run.
void Runtime::DispatchVisibility(SceneObject& object, bool visible) {
  for (std::size_t i = 0; i < object.components_.size(); ++i)
    if (auto* b = dynamic_cast<Behaviour*>(object.components_[i].get()); b && b->created_) {
      if (visible)
        b->OnBecameVisible();
      else
        b->OnBecameInvisible();
    }
}

// ---------------------------------------------------------------------------------------------
// Scheduled calls and sequences

void Runtime::Schedule(Behaviour& b, std::string_view name, double delay, double period) {
  const OperationTable* table = b.Operations();
  const OperationTable::Entry* op = table ? table->Find(name) : nullptr;
  // The name is resolved now rather than when the call falls due, so a wrong one is reported where
  // it was made. The entry pointer is kept, so the table must stay in place while calls are
  // pending.
  if (!op || op->arg != OpArgKind::None) {
    log_.Error("Invoke: " + std::string(b.ClassName()) + " has no operation \"" + std::string(name) + "\" without arguments");
    return;
  }
  calls_.push_back({&b, b.lifetime_, op, time_.gameTime_ + std::max(0.0, delay), period, callSeq_++, false});
  std::push_heap(calls_.begin(), calls_.end(), [](const auto& a, const auto& c) { return CallLater(a, c); });
}

// Only marks the calls, which keeps the heap intact. Both lists are searched because
// RunScheduledCalls parks calls in callsDeferred_ while operations run.
void Runtime::Cancel(const Behaviour& b, std::string_view name, bool all) {
  for (auto* list : {&calls_, &callsDeferred_})
    for (auto& c : *list)
      if (c.owner == &b && (all || c.op->name == name)) c.cancelled = true;
}

bool Runtime::IsInvoking(const Behaviour& b, std::string_view name) const {
  for (const auto* list : {&calls_, &callsDeferred_})
    for (const auto& c : *list)
      if (c.owner == &b && !c.cancelled && c.op->name == name) return true;
  return false;
}

std::size_t Runtime::PendingCalls() const {
  return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(), [](const auto& c) { return !c.cancelled; }));
}

void Runtime::RunScheduledCalls() {
  auto later = [](const auto& a, const auto& c) { return CallLater(a, c); };
  const double now = time_.gameTime_ + kTimeEpsilon;
  // Calls scheduled during this pass (a repeat re-armed, or a call made by a call) wait for the
  // next frame even when already due, like everything else added mid-phase.
  const std::uint64_t seqLimit = callSeq_;
  while (!calls_.empty() && calls_.front().due <= now) {
    std::pop_heap(calls_.begin(), calls_.end(), later);
    // Copied out, because the operation may schedule more calls and make calls_ reallocate.
    ScheduledCall c = calls_.back();
    calls_.pop_back();
    if (c.cancelled || c.life.expired()) continue;
    // Parked outside the heap: pushed straight back, a call that is already due would come to the
    // front again and the loop might never end.
    if (c.seq >= seqLimit) {
      callsDeferred_.push_back(c);
      continue;
    }
    if (c.period > 0.0) {
      // Re-armed before the call, in the heap, so that the call itself can cancel it.
      ScheduledCall next = c;
      // With a period of 0.1 and a call due at 1.0, running at 1.02 gives 1.1 and keeps the
      // rhythm. Running at 1.5 gives 1.5, and the repeats missed in between are skipped.
      next.due = std::max(c.due + c.period, time_.gameTime_);  // no burst to catch up after a long frame
      next.seq = callSeq_++;
      calls_.push_back(next);
      std::push_heap(calls_.begin(), calls_.end(), later);
    }
    c.op->call(*c.owner, OpArg{});
  }
  for (auto& c : callsDeferred_) {
    calls_.push_back(c);
    std::push_heap(calls_.begin(), calls_.end(), later);
  }
  callsDeferred_.clear();
}

void Runtime::StartSequence(Behaviour& b, Task task) {
  Task::Handle h = task.Release();
  if (!h) return;
  sequences_.push_back({&b, b.lifetime_, h, 0.0, time_.frameCount_, false});
  Resume(sequences_.back());
}

void Runtime::Resume(Sequence& s) {
  // Index, not reference: the resumed body may start sequences and grow the vector.
  std::size_t index = static_cast<std::size_t>(&s - sequences_.data());
  Task::Handle h = sequences_[index].handle;
  h.resume();
  Sequence& after = sequences_[index];
  // A finished sequence leaves an empty entry behind for RunSequences to sweep. Erasing it here
  // would shift the entries that RunSequences is walking.
  if (h.done()) {
    h.destroy();
    after.handle = {};
    after.stopped = true;
    return;
  }
  ArmWait(after);
}

// Turns the wait the body has just asked for into a wake time on the matching clock: 0.5 game
// seconds requested at 2.0 wake at 2.5. The frame number serves NextFrame.
void Runtime::ArmWait(Sequence& s) {
  const WaitRequest& w = s.handle.promise().wait;
  s.frame = time_.frameCount_;
  switch (w.kind) {
    case WaitKind::GameSeconds: s.wakeAt = time_.gameTime_ + w.amount; break;
    case WaitKind::RealSeconds: s.wakeAt = time_.realTime_ + w.amount; break;
    default: s.wakeAt = 0.0; break;
  }
}

// Only marks, because the caller may be one of these sequences, and a coroutine must not be
// destroyed while it runs.
void Runtime::StopSequences(const Behaviour& b) {
  for (auto& s : sequences_)
    if (s.owner == &b) s.stopped = true;
}

void Runtime::RunSequences(bool endOfFrame) {
  // Fixed before the loop: a sequence started during this pass has already run to its first wait
  // and is next checked in a later pass.
  const std::size_t n = sequences_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Sequence& s = sequences_[i];
    if (!s.handle || s.stopped || s.life.expired()) continue;
    const WaitRequest& w = s.handle.promise().wait;
    bool ready = false;
    // Frame calls this twice. The pass after rendering wakes only EndOfFrame waits, and the
    // earlier one handles all other kinds.
    if (endOfFrame) {
      ready = w.kind == WaitKind::EndOfFrame;
    } else {
      switch (w.kind) {
        case WaitKind::GameSeconds: ready = time_.gameTime_ + kTimeEpsilon >= s.wakeAt; break;
        case WaitKind::RealSeconds: ready = time_.realTime_ + kTimeEpsilon >= s.wakeAt; break;
        case WaitKind::NextFrame: ready = time_.frameCount_ > s.frame; break;
        case WaitKind::Until: ready = !w.until || w.until(); break;
        case WaitKind::None: ready = true; break;
        case WaitKind::EndOfFrame: ready = false; break;
      }
    }
    // Indexed again rather than through s, since an Until condition may have started a sequence
    // and moved the vector.
    if (ready) Resume(sequences_[i]);
  }
  // Drop finished and stopped sequences (never the one running: this is outside any body).
  for (auto& s : sequences_)
    if (s.handle && (s.stopped || s.life.expired())) {
      s.handle.destroy();
      s.handle = {};
    }
  std::erase_if(sequences_, [](const Sequence& s) { return !s.handle; });
}

// ---------------------------------------------------------------------------------------------
// The frame (order documented in Runtime.h)

void Runtime::RunStarts() {
  // A Start hook may enable or create further behaviours, which queue themselves here, so batches
  // repeat until none is left.
  while (!pendingStart_.empty()) {
    std::vector<Behaviour*> batch;
    batch.swap(pendingStart_);
    for (Behaviour* b : batch)
      if (b->registered_ && b->live_ && !b->started_) {
        b->started_ = true;
        b->Start();
      }
  }
}

void Runtime::FixedStep() {
  time_.inFixedStep_ = true;
  RunStarts();
  // The count is taken first, so behaviours added by a hook wait for the next pass. One enabled
  // during the pass is live but not yet started, and is skipped until RunStarts has reached it.
  for (std::size_t i = 0, n = behaviours_.size(); i < n; ++i) {
    Behaviour* b = behaviours_[i];
    if (b->live_ && b->started_) b->FixedUpdate();
  }
  for (RuntimeSystem* s : systems_) s->FixedStep(time_.fixedDeltaTime_);
  time_.inFixedStep_ = false;
}

void Runtime::Frame(double realDt) {
  // Written as a negated test so that NaN becomes 0 as well.
  if (!(realDt >= 0.0)) realDt = 0.0;
  for (RuntimeSystem* s : systems_) s->BeginFrame(realDt);
  // Only realTime_ takes the full gap: a stall of 1 s at time scale 1 adds 1 s there but 0.25 s to
  // gameTime_.
  const double clamped = std::min(realDt, static_cast<double>(kMaxFrameTime));
  const double scaled = clamped * time_.timeScale_;
  ++time_.frameCount_;
  time_.realTime_ += realDt;
  time_.unscaledTime_ += clamped;
  time_.unscaledDeltaTime_ = static_cast<float>(clamped);
  time_.deltaTime_ = static_cast<float>(scaled);
  time_.gameTime_ += scaled;
  // Moves a fifth of the way to the new value: from 0.010, a frame of 0.020 gives 0.012.
  time_.smoothDeltaTime_ += (static_cast<float>(scaled) - time_.smoothDeltaTime_) * 0.2f;

  // 1. input
  input_.BeginFrame();

  // 2. fixed steps
  time_.fixedAccumulator_ += scaled;
  int steps = 0;
  // Time short of a full step is carried over: from an empty accumulator, a frame of 0.05 s runs 2
  // steps and keeps 0.01 s.
  while (time_.fixedAccumulator_ + kTimeEpsilon >= kFixedStepSeconds && steps < kMaxFixedStepsPerFrame) {
    time_.fixedAccumulator_ -= kFixedStepSeconds;
    FixedStep();
    ++steps;
  }
  // At the cap the remaining backlog is dropped, so one heavy frame does not burden the following
  // ones.
  if (steps == kMaxFixedStepsPerFrame) time_.fixedAccumulator_ = 0.0;

  // 3. updates
  RunStarts();
  for (std::size_t i = 0, n = behaviours_.size(); i < n; ++i) {
    Behaviour* b = behaviours_[i];
    if (b->live_ && b->started_) b->Update();
  }

  // 4. scheduled calls and sequences
  RunScheduledCalls();
  RunSequences(false);

  // 5. IK pass, 6. late updates
  for (std::size_t i = 0, n = behaviours_.size(); i < n; ++i) {
    Behaviour* b = behaviours_[i];
    if (b->live_ && b->started_) b->OnIK();
  }
  for (std::size_t i = 0, n = behaviours_.size(); i < n; ++i) {
    Behaviour* b = behaviours_[i];
    if (b->live_ && b->started_) b->LateUpdate();
  }

  // 7. render, 8. end of frame
  for (RuntimeSystem* s : systems_) s->Render();
  RunSequences(true);

  // 9. destroys and scene load
  FlushDestroys();
  if (loadPending_) {
    // Cleared before the load, so a LoadScene made by a hook during unloading or building stays
    // pending for the next frame.
    loadPending_ = false;
    std::string name = std::move(pendingLoad_);
    LoadSceneNow(name);
  }
}

void Runtime::RunFor(double seconds, double frameTime) {
  if (!(frameTime > 0.0)) frameTime = kFixedStepSeconds;
  // Count frames rather than compare summed clocks, which can land a hair short of the end.
  const double exact = seconds / frameTime;
  if (!(exact > 0.0)) return;
  // Rounds up to cover the whole time, so 0.05 / 0.02 = 2.5 gives 3 frames. The factor absorbs
  // rounding noise: 3.0000000000000004 gives 3 frames, not 4.
  const auto frames = static_cast<std::uint64_t>(std::ceil(exact * (1.0 - 1e-9)));
  for (std::uint64_t i = 0; i < frames && !app_->QuitRequested(); ++i) Frame(frameTime);
}

// ---------------------------------------------------------------------------------------------
// Behaviour

void Behaviour::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Before registration only the flag is stored; the Refresh in Register reads it later.
  if (registered_) GetRuntime().Refresh(*this);
}

bool Behaviour::IsActiveAndEnabled() const { return enabled_ && GetObject().ActiveInHierarchy(); }

bool Behaviour::Call(std::string_view name, const OpArg& arg) {
  const OperationTable* table = Operations();
  const OperationTable::Entry* op = table ? table->Find(name) : nullptr;
  if (!op) {
    GetLog().Error(std::string(ClassName()) + " has no operation \"" + std::string(name) + "\"");
    return false;
  }
  // Kinds must match exactly; no argument is converted.
  if (op->arg != KindOf(arg)) {
    GetLog().Error(std::string(ClassName()) + "." + std::string(name) + " takes a " + OpArgKindName(op->arg) +
                   " argument, not " + OpArgKindName(KindOf(arg)));
    return false;
  }
  op->call(*this, arg);
  return true;
}

void Behaviour::Invoke(std::string_view name, double delay) { GetRuntime().Schedule(*this, name, delay, 0.0); }
void Behaviour::InvokeRepeating(std::string_view name, double delay, double period) {
  LK_ASSERT(period > 0.0, "InvokeRepeating needs a positive period");
  // A period of zero or less, or NaN, that gets past the assertion becomes 0, which
  // RunScheduledCalls treats as a single call.
  GetRuntime().Schedule(*this, name, delay, period > 0.0 ? period : 0.0);
}
void Behaviour::CancelInvoke(std::string_view name) { GetRuntime().Cancel(*this, name, false); }
void Behaviour::CancelInvoke() { GetRuntime().Cancel(*this, {}, true); }
bool Behaviour::IsInvoking(std::string_view name) const { return GetRuntime().IsInvoking(*this, name); }
void Behaviour::StartSequence(Task task) { GetRuntime().StartSequence(*this, std::move(task)); }
void Behaviour::StopSequences() { GetRuntime().StopSequences(*this); }

}  // namespace lk
