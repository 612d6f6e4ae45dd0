// Light, sky and fog of the world, and a component that gives one camera its own: the garage's
// camera looks into a lit hall, the ride camera into the open city under the sun.
#pragma once

#include "engine/core/Color.h"
#include "engine/scene/Component.h"
#include "engine/core/Vector3.h"

namespace lk {

struct RenderSettings {
  /// Direction toward the sun (normalised on use).
  Vector3 sunDirection{-0.45f, 0.75f, -0.5f};
  Color sunColor{1.0f, 0.93f, 0.8f, 1};
  /// [Limit: >= 0]
  float sunIntensity = 1.15f;
  /// Ambient light from above and from below (hemispheric).
  Color skyAmbient{0.46f, 0.56f, 0.72f, 1};
  Color groundAmbient{0.34f, 0.3f, 0.27f, 1};
  /// Fog starts and is full at these distances from the camera (never beyond the far plane). [m]
  float fogStart = 90.0f;
  float fogEnd = 520.0f;
};

/// On a camera's object: the settings used while that camera draws (instead of the renderer's).
class RenderEnvironment final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "RenderEnvironment"; }
  RenderSettings settings;
};

}  // namespace lk
