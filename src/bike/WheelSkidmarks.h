// Skid-mark emitter on a wheel collider's object: while the tyre's sideways slip exceeds
// `startSlipValue` it adds a section to the scene's Skidmarks every physics step, continuing its
// own trail. The bike switches it off while the wheel is in the air; the open trail resumes at
// the next slide.
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

namespace lk {
class WheelCollider;
class RigidBody;
}  // namespace lk
class Skidmarks;

class WheelSkidmarks final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "WheelSkidmarks"; }

  lk::Ref<lk::SceneObject> skidCaller;  ///< the vehicle (root of this object), set at start
  float startSlipValue = 0.4f;          ///< [rad of sideways slip]

  /// Mark number of this trail's latest section, -1 while the trail is broken.
  int LastSkidmark() const { return lastSkidmark_; }

 protected:
  void Start() override;
  void FixedUpdate() override;

 private:
  lk::Ref<Skidmarks> skidmarks_;
  int lastSkidmark_ = -1;
  lk::Ref<lk::WheelCollider> wheel_col_;
};
