// A frame-rate readout, sampled once every `refresh` seconds.
#pragma once

#include <string>

#include "engine/scene/Component.h"
#include "engine/ui/UI.h"

class FPSCounter final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "FPSCounter"; }

  float timer = 0.0f;    ///< seconds to the next sample [s]
  float refresh = 0.5f;  ///< sampling period [s]
  float avgFramerate = 0.0f;  ///< the latest sample [1/s]
  std::string display = "{0} FPS";  ///< format; "{0}" stands for the rate
  lk::Ref<lk::Text> m_Text;

 protected:
  void Update() override;
};
