// Keeps its object facing along `position` + (own position - target's position), both relative
// to their parents, with the world's up as up.
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

class RearLookAt final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "RearLookAt"; }
  lk::Ref<lk::SceneObject> target;
  lk::Vector3 position{};  ///< offset added to the look direction [m]

 protected:
  void Update() override;
};
