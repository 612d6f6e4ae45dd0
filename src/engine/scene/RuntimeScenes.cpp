// The runtime's scenes and objects: building and loading scenes, objects kept across loads,
// creating objects and copies of templates, and destroying them at the end of the frame.
#include <unordered_map>
#include <unordered_set>

#include "engine/core/Assert.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/CullingGroup.h"
#include "engine/scene/Runtime.h"

namespace lk {

void Runtime::RegisterScene(std::string name, std::function<void(Scene&)> build) {
  sceneBuilders_[std::move(name)] = std::move(build);
}

bool Runtime::HasScene(std::string_view name) const { return sceneBuilders_.find(name) != sceneBuilders_.end(); }

const std::string& Runtime::ActiveSceneName() const {
  static const std::string kNone;
  return active_ ? active_->Name() : kNone;
}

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
  time_.levelStartTicks_ = time_.gameTicks_;
  BeginBuild();
  it->second(*active_);
  EndBuild();
  // Casts take in nothing themselves: the new scene's colliders go in before any of it can cast.
  Physics().Prepare();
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
  active_.reset();
  EndBuild();
}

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
// Objects

SceneObject& Runtime::CreateObject(std::string name) {
  LK_ASSERT(active_, "no active scene");
  return active_->CreateObject(std::move(name));
}

SceneObject& Runtime::Instantiate(const Template& t, Vector3 position, Quaternion rotation, SceneObject* parent) {
  LK_ASSERT(active_, "no active scene");
  BeginBuild();
  SceneObject& root = t.build(*active_);
  if (parent) root.transform.SetParent(&parent->transform, false);
  root.transform.SetPositionAndRotation(position, rotation);
  EndBuild();
  return root;
}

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

void Runtime::DestroyNow(std::vector<SceneObject*> roots, std::vector<Component*> lone) {
  // Whole subtrees, parents before children.
  std::vector<SceneObject*> objects;
  std::unordered_set<SceneObject*> dying;
  for (SceneObject* r : roots) {
    if (dying.count(r)) continue;
    std::vector<SceneObject*> stack{r};
    while (!stack.empty()) {
      SceneObject* o = stack.back();
      stack.pop_back();
      if (!dying.insert(o).second) continue;
      o->destroyRequested_ = true;
      objects.push_back(o);
      const auto& kids = o->transform.Children();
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
  for (Component* c : lone)
    if (!dying.count(c->object_) && dyingComponents.insert(c).second) components.push_back(c);

  // Hooks: OnDisable for every live behaviour, then OnDestroy for every created one.
  for (Component* c : components)
    if (Behaviour* b = c->behaviour_; b && b->live_) {
      b->live_ = false;
      b->OnDisable();
    }
  for (Component* c : components)
    if (Behaviour* b = c->behaviour_; b && b->created_) b->OnDestroy();

  // Unhook from every list before freeing.
  std::unordered_set<Behaviour*> gone;
  for (Component* c : components)
    if (Behaviour* b = c->behaviour_) {
      b->registered_ = false;
      gone.insert(b);
      Unregister(*b);
    }
  if (!gone.empty()) {
    auto isGone = [&](Behaviour* b) { return gone.count(b) > 0; };
    std::erase_if(behaviours_, isGone);
    for (auto& list : hooks_) std::erase_if(list, isGone);
    std::erase_if(pendingStart_, isGone);
    std::erase_if(deferred_, isGone);
    for (auto& s : sequences_)
      if (gone.count(s.owner) && s.handle) {
        s.handle.destroy();
        s.handle = {};
        s.stopped = true;
      }
    std::erase_if(sequences_, [](const Sequence& s) { return !s.handle; });
    for (auto& call : calls_)
      if (gone.count(call.owner)) call.cancelled = true;
  }

  // Free lone components, then objects (children first, so each detaches from a live parent).
  for (Component* c : components) {
    if (dying.count(c->object_)) continue;
    if (static_cast<const Component*>(c->object_->cullingGroup_) == c) {
      c->object_->cullingGroup_ = nullptr;
      Transform::BumpHierarchyEpoch();
    }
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
    for (std::size_t i = 0; i < s->objects_.size(); ++i) {
      SceneObject& o = *s->objects_[i];
      if (o.IsDestroyRequested()) continue;
      for (std::size_t j = 0; j < o.components_.size(); ++j)
        if (!o.components_[j]->IsDestroyRequested()) f(*o.components_[j]);
    }
  }
}
}  // namespace lk
