// Spins its object about its own x axis by `Value` degrees every frame (per frame, not per second).
#pragma once

#include "engine/scene/Component.h"

class Rotater final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "Rotater"; }
  float Value = 1.0f;  ///< [deg per frame]

 protected:
  void Update() override;
};
