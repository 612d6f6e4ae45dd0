// The physics world as game code sees it: casts against layer masks, the layer collision matrix,
// gravity, and the records that collision and trigger events carry.
//
// A component reaches the world through its runtime: `GetRuntime().Physics().Raycast(...)`.
// Without an engine world (a bare Runtime in a test) that is a null world: casts hit nothing and
// bodies keep the values set on them.
//
// Events, once per physics step after the step (Behaviour hooks):
//   OnCollisionEnter(const Collision&)  a pair of solid colliders started touching; sent to the
//                                       object of each collider and, when different, to the object
//                                       of its rigid body, each seeing the other side in `collider`
//   OnTriggerEnter(Collider& other)     a collider entered a trigger (the shapes themselves overlap,
//                                       not just their bounds); sent like collisions, once per entry;
//                                       an object hears of a trigger once per step however many of
//                                       its colliders entered it, and not once a handler in that
//                                       step switched either collider off
// A pair is only ever tested when one side is a dynamic (non-kinematic) rigid body, or one side is
// a trigger and the other belongs to a rigid body: static and kinematic objects never meet.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/scene/Layers.h"
#include "engine/core/Object.h"
#include "engine/core/Vector3.h"

namespace lk {

class Collider;
class RigidBody;
class WheelCollider;
class Joint;
class SceneObject;

/// Whether casts report trigger colliders.
enum class QueryTriggers { Ignore, Collide };

struct RaycastHit {
  Vector3 point{};     ///< world point where the ray or swept sphere touched [m]
  Vector3 normal{};    ///< surface normal there, unit length, facing the caster
  float distance = 0;  ///< from the cast origin along the direction [m]
  Ref<Collider> collider;    ///< what was hit
  Ref<RigidBody> rigidbody;  ///< its rigid body, or empty for a static collider
};

struct ContactPoint {
  Vector3 point{};       ///< world position [m]
  Vector3 normal{};      ///< unit normal pointing from the other collider toward this one
  float separation = 0;  ///< negative while the shapes overlap [m]
};

/// A collision start, seen from one side.
struct Collision {
  Ref<Collider> collider;      ///< the other collider
  Ref<RigidBody> rigidbody;    ///< the other collider's rigid body (empty when static)
  Ref<Collider> thisCollider;  ///< the collider of the receiving side that was touched
  /// Velocity of this side relative to the other at the first contact, just before the step's
  /// contact response. [m/s]
  Vector3 relativeVelocity{};
  /// Impulse the contact response applied to this side during the step. [N s]
  Vector3 impulse{};
  std::vector<ContactPoint> contacts;
  /// The other collider's scene object (nullptr once it is gone).
  SceneObject* OtherObject() const;
};

class PhysicsWorld {
 public:
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();
  /// Where a component keeps its link to the world that holds it. Only a world reads or sets
  /// its record; components see which world holds them.
  class Slot {
   public:
    PhysicsWorld* World() const { return world_; }

   private:
    friend class PhysicsWorld;
    PhysicsWorld* world_ = nullptr;
    void* proxy_ = nullptr;  // the world's own record of the component
  };

  PhysicsWorld();
  virtual ~PhysicsWorld() = default;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // -- casts: against the world as the last step (or Prepare) left it. They read and change
  // nothing, so whoever looks, the simulation runs the same; a collider attached or moved since
  // then is seen from the next step on. --
  /// Closest collider on layers in `mask` along the ray; `direction` need not be unit length.
  /// Rays starting inside a collider do not hit it. [maxDistance: m, >= 0]
  virtual bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                       LayerMask mask = kDefaultRaycastLayers, QueryTriggers triggers = QueryTriggers::Ignore) = 0;
  /// Ray cast without a hit record.
  bool Raycast(Vector3 origin, Vector3 direction, float maxDistance = kInfinity, LayerMask mask = kDefaultRaycastLayers) {
    RaycastHit hit;
    return Raycast(origin, direction, hit, maxDistance, mask);
  }
  /// Sweeps a sphere of `radius` from `origin` along `direction`; colliders the sphere already
  /// overlaps at the start are not reported. [radius: m, > 0] [maxDistance: m]
  virtual bool SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                          LayerMask mask = kDefaultRaycastLayers, QueryTriggers triggers = QueryTriggers::Ignore) = 0;
  /// Colliders on layers in `mask` whose shape overlaps the sphere; `out` is cleared first.
  /// Returns their count. [radius: m]
  virtual int OverlapSphere(Vector3 center, float radius, std::vector<Collider*>& out, LayerMask mask = kAllLayers,
                            QueryTriggers triggers = QueryTriggers::Ignore) = 0;

  /// Takes in what was attached or removed since the last step now, as the next step would
  /// (a loading screen calls it so that the first step does not build the scene's shapes).
  /// It is part of the simulation: code that only looks must not call it.
  virtual void Prepare() {}

  // -- settings --
  /// World gravity. [m/s^2] Default (0, -9.81, 0).
  Vector3 Gravity() const { return gravity_; }
  void SetGravity(Vector3 g);
  /// Stops (or restores) contacts between layers a and b (symmetric). Casts are not affected.
  /// [Limit: 0..31]
  void IgnoreLayerCollision(int a, int b, bool ignore = true);
  bool GetIgnoreLayerCollision(int a, int b) const;
  /// Layers that layer `layer` collides with (its row of the matrix).
  LayerMask CollisionMask(int layer) const;

 protected:
  friend class RigidBody;
  friend class Collider;
  friend class WheelCollider;
  friend class Joint;

  static Slot& SlotOf(RigidBody& c);
  static Slot& SlotOf(Collider& c);
  static Slot& SlotOf(WheelCollider& c);
  static Slot& SlotOf(Joint& c);
  static void* ProxyOf(const Slot& s) { return s.proxy_; }
  static void Link(Slot& s, PhysicsWorld* world, void* proxy) {
    s.world_ = world;
    s.proxy_ = proxy;
  }

  // Registration: a component attaches when it becomes enabled and shown, detaches when it stops
  // being so or is destroyed. Implementations set and clear the component's slot.
  virtual void Attach(RigidBody&) {}
  virtual void Detach(RigidBody&) {}
  virtual void Attach(Collider&) {}
  virtual void Detach(Collider&) {}
  virtual void Attach(WheelCollider&) {}
  virtual void Detach(WheelCollider&) {}
  virtual void Attach(Joint&) {}
  virtual void Detach(Joint&) {}
  /// A setting of the world changed (gravity, the collision matrix).
  virtual void SettingsChanged() {}

 private:
  Vector3 gravity_{0.0f, -9.81f, 0.0f};
  std::array<std::uint32_t, kLayerCount> matrix_;
};

/// The world that hits nothing and holds nothing (used while no engine world is installed).
PhysicsWorld& NullPhysicsWorld();

}  // namespace lk
