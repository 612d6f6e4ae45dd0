/*
 * Ties an object's components and visibility to its place in the hierarchy. activeInHierarchy_
 * caches the object's own flag combined with its parent's cached value. SetActive and a change of
 * parent both lead to RefreshActive, which passes a changed result to the behaviours and then down
 * to the children.
 */
#include "engine/scene/SceneObject.h"

#include <atomic>

#include "engine/core/Assert.h"
#include "engine/render/CullingGroup.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/Scene.h"

namespace lk {

SceneObject::SceneObject(Scene& scene, std::string name) : transform(*this), scene_(&scene), name_(std::move(name)) {}

SceneObject::~SceneObject() {
  // Components go before the transform so that their destructors can still see the hierarchy.
  components_.clear();
}

Runtime& SceneObject::GetRuntime() const { return scene_->GetRuntime(); }

namespace {
std::atomic<std::uint32_t> layerChanges{0};
}  // namespace

void SceneObject::SetLayer(int layer) {
  LK_ASSERT(layer >= 0 && layer < 32, "layer out of range (0..31)");
  const int clamped = Clamp(layer, 0, 31);
  if (clamped != layer_) layerChanges.fetch_add(1, std::memory_order_relaxed);
  layer_ = clamped;
}

std::uint32_t SceneObject::LayerChanges() { return layerChanges.load(std::memory_order_relaxed); }

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  RefreshActive();
}

void SceneObject::OnParentChanged() { RefreshActive(); }

void SceneObject::RefreshActive() {
  Transform* p = transform.Parent();
  bool shown = activeSelf_ && (p == nullptr || p->Object().activeInHierarchy_);
  // Children depend on this object only through activeInHierarchy_, so an unchanged result ends
  // the walk. Showing a parent therefore leaves a child whose own flag is off, and everything
  // below it, as it was.
  if (shown == activeInHierarchy_) return;
  activeInHierarchy_ = shown;
  Runtime& rt = GetRuntime();
  // By index, since a hook that adds a component may reallocate the vector.
  for (std::size_t i = 0; i < components_.size(); ++i)
    if (Behaviour* b = components_[i]->behaviour_) rt.Refresh(*b);
  // Copy: a hook may re-parent children while we walk them.
  std::vector<Transform*> kids = transform.Children();
  for (Transform* c : kids) c->Object().RefreshActive();
}

void SceneObject::Attach(std::unique_ptr<Component> c) {
  c->object_ = this;
  Component* raw = c.get();
  components_.push_back(std::move(c));
  if (Behaviour* b = raw->behaviour_) {
    if (b->GetDrawRole() == Behaviour::DrawRole::Group) {
      cullingGroup_ = static_cast<CullingGroup*>(b);
      Transform::BumpHierarchyEpoch();
    }
    // Comes last, when object_ and components_ already lead to the behaviour.
    GetRuntime().Register(*b);
  }
}

Transform& Component::GetTransform() const { return object_->transform; }
Runtime& Component::GetRuntime() const { return object_->GetRuntime(); }
Log& Component::GetLog() const { return object_->GetRuntime().GetLog(); }

}  // namespace lk
