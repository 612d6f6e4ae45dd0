// An editor marker (a ray along the object's forward and a cube); it does nothing in the game.
#pragma once

#include "engine/core/Color.h"
#include "engine/scene/Component.h"

class GizmoObject final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "GizmoObject"; }
  lk::Color GColor = lk::Color::White();
  float GSize = 1.0f;  ///< [m]
};
