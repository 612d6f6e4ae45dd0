// The visible model of a police motorbike, shared by the showroom and the ride's bike templates,
// and the rider figure that the ride bikes carry.
#pragma once

#include "engine/core/Color.h"
#include "engine/scene/Scene.h"

namespace content {

/// The kind of motorbike a garage bike is modelled as.
enum class BikeStyle { Commuter, Scooter, Cruiser, Tourer, Sport, DualSport, Adventure, Roadster, Bagger, Superbike };

struct BikeLook {
  lk::Color body{0.95f, 0.95f, 0.97f, 1};   ///< main panels
  lk::Color accent{0.1f, 0.25f, 0.7f, 1};   ///< stripes and tank
  float wheelBase = 1.45f;                  ///< front to rear axle [m]
  float wheelRadius = 0.33f;                ///< [m]
  BikeStyle style = BikeStyle::Commuter;
  /// Second colour of the livery's chequered band (with `accent`).
  lk::Color check{0.98f, 0.85f, 0.1f, 1};
};

/// The look of garage bike `index` (0..9).
BikeLook LookOf(int index);

/// Handles to the parts of a built model. The root's frame: +z forward, +y up, wheels touching
/// y = 0, the rear axle at z = -wheelBase / 2. Everything visible hangs under `body`, whose
/// origin is the rear tyre's contact point, so turning it leans and wheelies the whole bike.
struct BikeModelParts {
  lk::SceneObject* body = nullptr;
  lk::SceneObject* frontAxle = nullptr;   ///< carries the front wheel; moves with the suspension
  lk::SceneObject* rearAxle = nullptr;
  lk::SceneObject* frontWheel = nullptr;  ///< spins about its local x axis
  lk::SceneObject* rearWheel = nullptr;
  lk::SceneObject* handlebar = nullptr;   ///< steers about its local y axis
  lk::SceneObject* gripLeft = nullptr;    ///< on the handlebar, where the hands hold
  lk::SceneObject* gripRight = nullptr;
  lk::SceneObject* pegLeft = nullptr;     ///< foot pegs
  lk::SceneObject* pegRight = nullptr;
  lk::SceneObject* seat = nullptr;        ///< where the rider's hips sit
  lk::SceneObject* brakeLight = nullptr;
  lk::SceneObject* exhaustLeft = nullptr;  ///< exhaust tips, facing backwards
  lk::SceneObject* exhaustRight = nullptr;
  lk::SceneObject* sirenMount = nullptr;  ///< where the light bar sits
};

/// Builds the model's objects under `root`.
BikeModelParts BuildBikeModel(lk::Scene& s, lk::SceneObject& root, const BikeLook& look);

/// The rider: an articulated figure of boxes and capsules, each part a rigid body with a collider
/// and a joint to its parent part (a ragdoll, built dormant), posed by a RiderPose.
struct RiderParts {
  lk::SceneObject* root = nullptr;  ///< carries the animator and the pose
  lk::SceneObject* hips = nullptr;
  lk::SceneObject* torso = nullptr;
  lk::SceneObject* head = nullptr;
};

/// Builds the rider seated on `seat` (its hips at the seat's origin), on scene layer `layer`.
RiderParts BuildRider(lk::Scene& s, lk::SceneObject& seat, int layer);

}  // namespace content
