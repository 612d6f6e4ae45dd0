// Scene objects: name, tag, layer, active flag, a Transform and components.
//
// Lifecycle: created by a Scene (`Scene::CreateObject`) or by running a Template; owned by its
// scene; `Runtime::Destroy` marks it (and its descendants) and the runtime deletes them at the end
// of the frame, after calling OnDisable/OnDestroy on their behaviours.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Transform.h"

namespace lk {

class Scene;
class CullingGroup;

class SceneObject final : public Object {
 public:
  /// Pose and hierarchy of this object.
  Transform transform;

  ~SceneObject() override;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  /// Scene layer. [Limit: 0..31]
  int Layer() const { return layer_; }
  void SetLayer(int layer);
  /// Counts layer changes of every object, so systems that filter by layer (physics) need not
  /// compare each object's layer every step.
  static std::uint32_t LayerChanges();

  /// The object's own active flag.
  bool ActiveSelf() const { return activeSelf_; }
  /// Shown: active itself and every parent active.
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  /// Shows or hides the object (and so its subtree).
  void SetActive(bool active);

  /// The scene that owns this object.
  Scene& GetScene() const { return *scene_; }
  Runtime& GetRuntime() const;

  /// Adds a component built from `args`; its hooks start as the component lifecycle says.
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Attach(std::move(c));
    return ref;
  }
  /// First component of type T (including derived types), or nullptr.
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  /// Every component of type T on this object.
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  /// First T on this object or a descendant (depth first); hidden objects only with `includeHidden`.
  template <class T>
  T* GetComponentInChildren(bool includeHidden = false) const {
    if (!includeHidden && !activeInHierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Transform* c : transform.Children())
      if (T* t = c->Object().GetComponentInChildren<T>(includeHidden)) return t;
    return nullptr;
  }
  /// Every T on this object and its descendants, depth first.
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeHidden = false) const {
    std::vector<T*> out;
    CollectInChildren(out, includeHidden);
    return out;
  }
  /// First T on this object or an ancestor.
  template <class T>
  T* GetComponentInParent() const {
    for (const Transform* t = &transform; t; t = t->Parent())
      if (T* c = t->Object().GetComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  /// The CullingGroup on this object itself (not inherited), or nullptr.
  CullingGroup* OwnCullingGroup() const { return cullingGroup_; }
  /// Child object number i. [Limit: 0 <= i < transform.ChildCount()]
  SceneObject& Child(int i) const { return transform.GetChild(i).Object(); }
  /// Descendant by name or '/'-path, or nullptr.
  SceneObject* Find(std::string_view path) const {
    Transform* t = transform.Find(path);
    return t ? &t->Object() : nullptr;
  }

 private:
  friend class Scene;
  friend class Transform;
  friend class Runtime;
  SceneObject(Scene& scene, std::string name);
  void Attach(std::unique_ptr<Component> c);
  void OnParentChanged();
  void RefreshActive();
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeHidden) const {
    if (!includeHidden && !activeInHierarchy_) return;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (Transform* c : transform.Children()) c->Object().CollectInChildren(out, includeHidden);
  }

  // What culling reads every frame sits next to the transform, in the same cache lines.
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  CullingGroup* cullingGroup_ = nullptr;  // kept so culling finds a tree's group without a search
  Scene* scene_;
  std::string name_;
  std::string tag_ = "Untagged";
  std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* Component::GetComponent() const {
  return object_->GetComponent<T>();
}

}  // namespace lk
