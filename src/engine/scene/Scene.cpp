/*
 * Holds a scene's objects in the vector that owns them, and lets ownership move to another scene
 * through Take and then Adopt.
 */
#include "engine/scene/Scene.h"

#include <algorithm>

#include "engine/scene/Runtime.h"

namespace lk {

Scene::~Scene() = default;

SceneObject& Scene::CreateObject(std::string name, SceneObject* parent) {
  objects_.push_back(std::unique_ptr<SceneObject>(new SceneObject(*this, std::move(name))));
  SceneObject& o = *objects_.back();
  if (parent) o.transform.SetParent(&parent->transform, false);
  return o;
}

// Objects marked for destruction are skipped, so a replacement with the same name is found at
// once.
SceneObject* Scene::FindRoot(std::string_view name) const {
  for (const auto& o : objects_)
    if (!o->transform.Parent() && o->Name() == name && !o->IsDestroyRequested()) return o.get();
  return nullptr;
}

// Null when this scene does not own the object. Otherwise scene_ still points here until Adopt
// changes it.
std::unique_ptr<SceneObject> Scene::Take(SceneObject& o) {
  auto it = std::find_if(objects_.begin(), objects_.end(), [&](const auto& p) { return p.get() == &o; });
  if (it == objects_.end()) return nullptr;
  std::unique_ptr<SceneObject> out = std::move(*it);
  objects_.erase(it);
  return out;
}

void Scene::Adopt(std::unique_ptr<SceneObject> o) {
  o->scene_ = this;
  objects_.push_back(std::move(o));
}

}  // namespace lk
