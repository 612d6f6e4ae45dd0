// Camera component: projection and per-layer drawing distances.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/Color.h"
#include "engine/scene/Component.h"

namespace lk {

class Camera final : public Behaviour {
 public:
  Camera() : Behaviour(DrawRole::Camera) {}
  std::string_view ClassName() const override { return "Camera"; }
  /// Vertical field of view. [deg]
  float fieldOfView = 60.0f;
  /// Near and far clip planes. [m] [Limit: 0 < near < far]
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  /// Drawing distance per layer; 0 means the far plane. [m]
  std::array<float, 32> layerCullDistances{};
  /// Layers drawn by this camera.
  std::uint32_t cullingMask = 0xffffffffu;
  Color background{0.55f, 0.72f, 0.9f, 1.0f};
  /// Order among cameras; higher draws later (on top).
  int depth = 0;
};

}  // namespace lk
