// Gives named scene layers a shorter drawing distance on the camera of the same object, once at
// creation. Layers without an entry keep the camera's far plane; an unknown layer name is skipped
// with a warning.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/Component.h"

namespace lk {
class Camera;
}

class LimitRenderDistance final : public lk::Behaviour {
 public:
  struct LayerRenderLimitData {
    std::string LayerName;
    float RenderDistance = 200.0f;  ///< [m]
  };

  std::string_view ClassName() const override { return "LimitRenderDistance"; }

  std::vector<LayerRenderLimitData> RenderLimitData;

 protected:
  void OnCreate() override;

 private:
  lk::Ref<lk::Camera> SelfCamera_;
};
