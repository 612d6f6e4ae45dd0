// The HUD rule for the bike this component sits on: speed, gear, needle, and the nitro bar as a
// horizontal scale.
#pragma once

#include "engine/scene/Component.h"
#include "engine/ui/UI.h"

class BikeGUI final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "BikeGUI"; }

  lk::Ref<lk::Image> tachometerNeedle;
  lk::Ref<lk::Image> barShiftGUI;
  lk::Ref<lk::Text> speedText;
  lk::Ref<lk::Text> GearText;
  int gearst = 0;             ///< the gear read this frame
  float thisAngle = -150.0f;  ///< needle angle of this frame [deg]

 protected:
  void Update() override;
};
