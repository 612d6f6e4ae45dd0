// The pursuit on the HUD: the manager's messages, how far the arrest has come, and a pointer at
// the screen's edge toward the suspect while it is out of the camera's view.
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/UI.h"

class PursuitHud final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "PursuitHud"; }

  lk::Ref<lk::Text> MessageText;
  /// The pointer group (centred on the screen; moved to the edge), its arrow and its distance.
  lk::Ref<lk::SceneObject> Pointer;
  lk::Ref<lk::SceneObject> PointerArrow;
  lk::Ref<lk::Text> PointerText;
  lk::Ref<lk::SceneObject> ViewCamera;
  /// Half the distances across the screen the pointer runs along. [reference px]
  float EdgeX = 560.0f, EdgeY = 280.0f;

  /// Whether the pointer shows, and its angle from straight ahead (clockwise). [deg]
  bool PointerShown() const { return pointerShown_; }
  float PointerAngle() const { return pointerAngle_; }

 protected:
  void Update() override;

 private:
  bool pointerShown_ = false;
  float pointerAngle_ = 0.0f;
};
