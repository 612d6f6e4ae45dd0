// The pursuit on the HUD: the manager's messages, how far the arrest has come, and a pointer at
// the screen's edge toward the suspect while it is out of the camera's view. The pointer keeps
// clear of the HUD's other widgets (buttons, the map, the dial, the gauges): along the line from
// the screen's centre toward the suspect it stands as far out as it is clear of all of them.
#pragma once

#include <vector>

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
  /// The gap it keeps from other widgets. [reference px]
  float Clearance = 8.0f;

  /// Whether the pointer shows, and its angle from straight ahead (clockwise). [deg]
  bool PointerShown() const { return pointerShown_; }
  float PointerAngle() const { return pointerAngle_; }

  /// Shows the pointer at `angle` (clockwise from straight up) with `distance` on it, placed
  /// clear of the widgets shown now. [deg] [m]
  void ShowPointer(float angle, float distance);

  /// A widget's box about the screen's centre, y up. [reference px]
  struct Box {
    float x0, y0, x1, y1;
  };
  /// The boxes of the HUD's widgets shown now (the pursuit's message among them), the pointer's left out.
  std::vector<Box> WidgetBoxes() const;

 protected:
  void Update() override;

 private:
  bool pointerShown_ = false;
  float pointerAngle_ = 0.0f;
};
