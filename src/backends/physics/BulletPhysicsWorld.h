// The physics world on Bullet: rigid bodies, colliders, wheels and joints of the scenes stepped
// once per fixed step, with the collision and trigger events dispatched after each step.
//
// Lifecycle: construct with the runtime, then Attach() (hooks the world into the frame, installs
// it as the runtime's physics and takes in the components already live). The world must be
// destroyed before the runtime or detach itself first; its destructor unhooks everything.
//
// Per fixed step (FixedStep, after the FixedUpdate hooks):
//   1. take in registrations and setting changes; hand moves of bodies become jumps; kinematic
//      bodies get their Transform pose as this step's target. Only what changed is read: a
//      collider or body whose Transform kept its world version is skipped (collider fields count
//      as changed after Collider::Refresh()), and kinematic bodies that nothing can touch sleep
//      in Bullet, with their velocity derived here
//   2. one Bullet step of dt with no substeps; before it integrates: wheels, pending forces,
//      drag and the angular speed cap (all as impulses)
//   3. poses and velocities written back to the components and Transforms
//   4. collision starts and trigger entries, diffed against the previous step, dispatched
// Interpolated bodies: fixed-step code sees their physics pose; after the frame's last step (or
// at the start of a frame without one) their Transform shows the blend of the last two steps
// that the time left before the next step calls for, so updates, the camera and drawing agree.
// With frames as long as the step (headless runs) that is the previous step's pose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Runtime.h"

namespace lk {

/// The folder the static triangle-mesh shapes of every world made after the call are cached in
/// (empty, the default: none; see TriangleShapeCache.h).
void SetTriangleShapeCacheFolder(std::filesystem::path folder);
std::filesystem::path TriangleShapeCacheFolder();

class BulletPhysicsWorld final : public PhysicsWorld, public RuntimeSystem {
 public:
  explicit BulletPhysicsWorld(Runtime& runtime);
  ~BulletPhysicsWorld() override;

  /// Adds the world to the runtime's frame, installs it as the runtime's physics and registers
  /// the components that are already enabled.
  void Attach();

  bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance = kInfinity,
               LayerMask mask = kDefaultRaycastLayers, QueryTriggers triggers = QueryTriggers::Ignore) override;
  using PhysicsWorld::Raycast;
  bool SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                  LayerMask mask = kDefaultRaycastLayers, QueryTriggers triggers = QueryTriggers::Ignore) override;
  int OverlapSphere(Vector3 center, float radius, std::vector<Collider*>& out, LayerMask mask = kAllLayers,
                    QueryTriggers triggers = QueryTriggers::Ignore) override;
  void Prepare() override;

  void FixedStep(float dt) override;
  void BeginFrame(double realDt) override;

  /// Counters of the latest step (tests and benchmarks).
  struct Stats {
    int bodies = 0;           ///< rigid bodies in the world
    int awakeBodies = 0;      ///< dynamic bodies not asleep
    int staticObjects = 0;    ///< static colliders and triggers
    int overlappingPairs = 0; ///< broadphase pairs kept by the filter
    int manifolds = 0;        ///< narrowphase contact manifolds
    int touchingManifolds = 0;///< manifolds holding at least one contact point
    int collisionEvents = 0;  ///< collision starts found in the step
    int triggerEvents = 0;    ///< trigger entries found in the step
    std::uint64_t steps = 0;  ///< steps so far
  };
  /// Counted when asked, not every step.
  const Stats& GetStats() const;

  /// The Bullet side (engine/physics only).
  struct Impl;

 private:
  void Attach(RigidBody& c) override;
  void Detach(RigidBody& c) override;
  void Attach(Collider& c) override;
  void Detach(Collider& c) override;
  void Attach(WheelCollider& c) override;
  void Detach(WheelCollider& c) override;
  void Attach(Joint& c) override;
  void Detach(Joint& c) override;
  void SettingsChanged() override;
  /// Sends the step's collision starts and trigger entries (BulletEvents.cpp).
  void DispatchEvents();
  // Registration records: Join links a component's slot to a new record, Leave unlinks it.
  template <class Proxy, class C>
  Proxy& Join(std::vector<std::unique_ptr<Proxy>>& list, C& c, C* Proxy::*field);
  template <class Proxy, class C>
  bool Leave(C& c, C* Proxy::*field);

  std::unique_ptr<Impl> impl_;
  Runtime& runtime_;
  mutable Stats stats_;
  bool attached_ = false;
};

}  // namespace lk
