// Lights: point lights that light nearby geometry, and flare sprites that glow at a point
// (the siren's light bar, brake lights, street lamps).
#pragma once

#include "engine/core/Color.h"
#include "engine/scene/Component.h"

namespace lk {

class Light final : public Behaviour {
 public:
  Light() : Behaviour(DrawRole::Light) {}
  std::string_view ClassName() const override { return "Light"; }
  Color color = Color::White();
  /// [Limit: >= 0]
  float intensity = 1.0f;
  /// Reach of a point light. [m]
  float range = 10.0f;
};

/// A glowing sprite drawn at the object's position, facing the camera.
class FlareLight final : public Behaviour {
 public:
  FlareLight() : Behaviour(DrawRole::Flare) {}
  std::string_view ClassName() const override { return "FlareLight"; }
  Color color = Color::White();
  /// 0 means dark. [Limit: >= 0]
  float brightness = 1.0f;
  /// Sprite size at brightness 1. [m]
  float size = 0.6f;
};

}  // namespace lk
