// The visible model of a police motorbike, shared by the showroom and the ride's bike templates.
#pragma once

#include "platform/Color.h"
#include "platform/Scene.h"

namespace content {

struct BikeLook {
  lk::Color body{0.95f, 0.95f, 0.97f, 1};   ///< main panels
  lk::Color accent{0.1f, 0.25f, 0.7f, 1};   ///< stripes and tank
  float wheelBase = 1.45f;                  ///< front to rear axle [m]
  float wheelRadius = 0.33f;                ///< [m]
};

/// The look of garage bike `index` (0..9).
BikeLook LookOf(int index);

/// Handles to the parts of a built model (objects under the root, in the root's local frame:
/// +z forward, +y up, wheels touching y = 0).
struct BikeModelParts {
  lk::SceneObject* body = nullptr;
  lk::SceneObject* frontWheel = nullptr;  ///< spins about its local x axis
  lk::SceneObject* rearWheel = nullptr;
  lk::SceneObject* handlebar = nullptr;   ///< steers about its local y axis
  lk::SceneObject* brakeLight = nullptr;
  lk::SceneObject* sirenMount = nullptr;  ///< where the light bar sits
};

/// Builds the model's objects under `root`.
BikeModelParts BuildBikeModel(lk::Scene& s, lk::SceneObject& root, const BikeLook& look);

}  // namespace content
