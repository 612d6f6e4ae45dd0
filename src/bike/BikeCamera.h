// Chase camera of the ride. Switching the component off freezes the camera where it is.
#pragma once

#include "platform/Component.h"
#include "platform/SceneObject.h"

class BikeCamera final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "BikeCamera"; }
  const lk::OperationTable* Operations() const override;

  /// The bike the camera follows (empty until a ride starts).
  lk::Ref<lk::SceneObject> target;
  /// The current view (0 = behind, then the others in turn).
  int cameraSwitch = 0;
  /// Number of views CameraSwitch cycles through.
  int viewCount = 3;
  /// Distance behind and height above the target in the behind view. [m]
  float distance = 6.0f;
  float height = 2.5f;

  /// Makes the camera follow `bike`.
  void SetTarget(lk::SceneObject& bike);
  /// Switches to the next view.
  void CameraSwitch();

 protected:
  void LateUpdate() override;
};
