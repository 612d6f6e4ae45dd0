// Colliders: the shapes a scene object collides or triggers with. The physics world reads them;
// here they are components with their shape and flags.
#pragma once

#include "platform/Component.h"
#include "platform/Vector3.h"

namespace lk {

class Collider : public Behaviour {
 public:
  std::string_view ClassName() const override { return "Collider"; }
  /// A trigger reports entries and does not push.
  bool isTrigger = false;
};

class BoxCollider final : public Collider {
 public:
  std::string_view ClassName() const override { return "BoxCollider"; }
  Vector3 center{};
  Vector3 size{1, 1, 1};  ///< [m]
};

}  // namespace lk
