#include "bike/LimitRenderDistance.h"

#include <array>

#include "engine/render/Camera.h"
#include "engine/scene/Layers.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

void LimitRenderDistance::OnCreate() {
  SelfCamera_ = GetComponent<lk::Camera>();
  if (!SelfCamera_) {
    GetLog().Error("LimitRenderDistance was not attached to a camera!");
    return;
  }
  // Starts at zero, which leaves a layer at the camera's far plane.
  std::array<float, 32> distances{};
  for (const LayerRenderLimitData& d : RenderLimitData) {
    const int layer = lk::LayerMask::NameToLayer(d.LayerName);
    if (layer < 0) {
      GetLog().Warning("LimitRenderDistance: no layer named \"" + d.LayerName + "\"; entry skipped");
      continue;
    }
    // If a layer is listed twice, the later entry wins.
    distances[static_cast<std::size_t>(layer)] = d.RenderDistance;
  }
  SelfCamera_->layerCullDistances = distances;
}
