// The keyboard and game controller as the ride HUD's driving buttons: the bikes ride in touch
// mode, so keys reach them the way a finger does, through the session controller's driving
// operations. A value is passed on when it changes, so an idle keyboard never fights a
// held on-screen button, and again while held when an input reset has cleared it. It runs in the
// input phase, so a key down before a frame drives the bike in that frame's fixed steps.
#pragma once

#include "platform/Component.h"

class KeyboardControls final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "KeyboardControls"; }

 protected:
  void OnInput() override;

 private:
  float throttle_ = 0.0f;
  float steering_ = 0.0f;
  bool handBrake_ = false;
  bool nitro_ = false;
};
