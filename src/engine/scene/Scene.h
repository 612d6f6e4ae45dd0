// A scene: the owner of a set of scene objects, built by code under a name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/SceneObject.h"

namespace lk {

class Runtime;

class Scene {
 public:
  Scene(Runtime& runtime, std::string name) : runtime_(&runtime), name_(std::move(name)) {}
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  const std::string& Name() const { return name_; }
  Runtime& GetRuntime() const { return *runtime_; }

  /// Creates an object at the root of this scene (or under `parent`, local pose identity).
  SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
  /// Every object of this scene, in creation order (destroyed ones leave at the end of the frame).
  const std::vector<std::unique_ptr<SceneObject>>& Objects() const { return objects_; }
  /// First root object named `name`, or nullptr.
  SceneObject* FindRoot(std::string_view name) const;

 private:
  friend class Runtime;
  std::unique_ptr<SceneObject> Take(SceneObject& o);
  void Adopt(std::unique_ptr<SceneObject> o);

  Runtime* runtime_;
  std::string name_;
  std::vector<std::unique_ptr<SceneObject>> objects_;
};

/// A recipe that builds a fresh object tree: a "template object" of the game. Running it
/// ("create a copy") returns the root of the new tree.
struct Template {
  std::string name;
  std::function<SceneObject&(Scene&)> build;
};
using TemplateRef = std::shared_ptr<const Template>;

}  // namespace lk
