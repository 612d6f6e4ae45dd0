// One bounding sphere for a whole object tree (a car: body, lights, four wheels), so the camera
// passes over a tree it cannot see without deriving the pose of every renderer in it.
//
// Every renderer at or below the object belongs to its nearest enabled group. The sphere is in
// the object's own space; a radius of 0 is fitted the first time the tree is tested, and the
// sphere grows whenever a renderer is found outside it, so a tree that changes shape only costs a
// few full tests. A renderer is skipped only when the whole sphere is out of view, so what is
// seen is the same as without the group.
#pragma once

#include <cstdint>

#include "engine/scene/Component.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace lk {

class CullingGroup final : public Behaviour {
 public:
  CullingGroup() : Behaviour(DrawRole::Group) {}
  std::string_view ClassName() const override { return "CullingGroup"; }

  /// Centre of the sphere in the object's space. [m]
  Vector3 center{};
  /// Radius in the object's space (scaled by its largest scale); 0 until fitted. [m] [Limit: >= 0]
  float radius = 0;

  /// Drawing's result for one frame: the sphere in world space and whether it is out of view.
  struct FrameCache {
    std::uint64_t frame = ~std::uint64_t{0};
    Vector3 center{};
    float radius = 0;
    float scale = 1;  ///< largest world scale of the object
    bool uniform = true;  ///< the world scale is the same on every axis
    Vector3 position{};  ///< the object's world pose
    Quaternion rotation{};
    float depth = 0;  ///< view depth of the centre [m]
    bool outside = false;
  };
  mutable FrameCache frameCache;
};

}  // namespace lk
