// Rigid bodies: mass, velocity and forces for a scene object and the colliders below it.
//
// Ownership of the pose: while a body is simulated, the physics world writes its object's world
// position and rotation after every step. Moving the object yourself is honoured:
//   - dynamic body: a pose set on its Transform (or through SetPosition, SetRotation, Teleport,
//     MovePosition, MoveRotation) is taken over at the next step as a jump; velocities are kept.
//     On an interpolated body a hand change is made to the blended pose a frame shows; the world
//     applies that change to the physics pose (a turn by d turns the physics pose by d, a move by
//     m moves it by m), so a correction made every frame adds to the body's own motion instead of
//     throwing a step of it away. Teleport is exact: the body goes to that very pose.
//   - kinematic body: its Transform pose at each step is where the body goes during that step;
//     it moves there with the matching velocity, so it pushes what is in the way. Teleport jumps
//     without that velocity (and without pushing).
// Forces and torques are in world space and act during the next physics step (a force added in a
// frame update waits for the next step; the accumulated amount is cleared after each step).
// Every change of a setting wakes the body, except Sleep.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/scene/Component.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace lk {

namespace physics_internal {
struct BodyAccess;
}  // namespace physics_internal

enum class ForceMode {
  Force,           ///< [N], times the step and divided by the mass
  Acceleration,    ///< [m/s^2], times the step, mass ignored
  Impulse,         ///< [N s], divided by the mass
  VelocityChange,  ///< [m/s], mass ignored
};

/// Axis locks. Position locks act on world axes. Rotation locks act on the body's own axes
/// (FreezeRotationZ stops roll about its local forward axis however the body is yawed).
enum RigidbodyConstraints : std::uint32_t {
  kConstraintsNone = 0,
  kFreezePositionX = 1u << 1,
  kFreezePositionY = 1u << 2,
  kFreezePositionZ = 1u << 3,
  kFreezeRotationX = 1u << 4,
  kFreezeRotationY = 1u << 5,
  kFreezeRotationZ = 1u << 6,
  kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
  kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
  kFreezeAll = kFreezePosition | kFreezeRotation,
};

/// How the Transform follows the physics pose between steps. With Interpolate, fixed-step code
/// sees the physics pose, while frame updates, the camera and drawing see a blend of the last two
/// steps that lags the physics pose by up to one step (a whole step when frames are as long as
/// the step, as in headless runs). Leave it off on bodies whose Transform drives game logic in
/// frame updates (a crash probe, say); it is for props and looks.
enum class RigidbodyInterpolation { None, Interpolate, Extrapolate };

/// Continuous modes sweep each convex part of the body along its motion each step, whatever the
/// body's shape, and stop it where a part first meets something solid (taking the approach
/// speed), so it cannot sink into or pass through walls and floors at speed; Discrete tests only
/// the pose at each step.
enum class CollisionDetectionMode { Discrete, Continuous, ContinuousDynamic, ContinuousSpeculative };

class RigidBody final : public Behaviour {
 public:
  ~RigidBody() override;
  std::string_view ClassName() const override { return "RigidBody"; }

  // -- state --
  /// Linear velocity of the centre of mass. [m/s]
  Vector3 Velocity() const { return velocity_; }
  void SetVelocity(Vector3 v);
  /// Angular velocity, world axes. [rad/s]
  Vector3 AngularVelocity() const { return angularVelocity_; }
  void SetAngularVelocity(Vector3 w);
  /// Velocity of the body at world point `p`. [m/s]
  Vector3 GetPointVelocity(Vector3 p) const;
  /// World position and rotation of the body (its object's).
  Vector3 Position() const;
  Quaternion Rotation() const;
  /// Puts the body at a world position or rotation: a dynamic body jumps there at the next step,
  /// a kinematic one sweeps there (see the banner). [m]
  void SetPosition(Vector3 p);
  void SetRotation(Quaternion q);
  /// Jumps to exactly this pose (no blending, no sweep, no push), for respawns and resets; the
  /// velocity is kept, so set it too when the body should arrive at rest.
  void Teleport(Vector3 p, Quaternion q);
  /// Moves to `p` during the next step: a kinematic body sweeps there (pushing), a dynamic one jumps.
  void MovePosition(Vector3 p);
  /// Turns to `q` during the next step: a kinematic body sweeps there, a dynamic one jumps.
  void MoveRotation(Quaternion q);

  // -- mass --
  /// Mass. [kg] [Limit: > 0] Default 1.
  float Mass() const { return mass_; }
  void SetMass(float m);
  /// Centre of mass in the object's frame (rotation only, no scale). [m] Until set, the
  /// volume-weighted centre of the colliders.
  Vector3 CenterOfMass() const { return centerOfMass_; }
  void SetCenterOfMass(Vector3 c);
  /// Back to the centre computed from the colliders.
  void ResetCenterOfMass();
  bool CenterOfMassIsAuto() const { return autoCenterOfMass_; }
  /// Centre of mass in world space. [m]
  Vector3 WorldCenterOfMass() const;
  /// Diagonal of the inertia tensor in the body's frame, as the world computed it. [kg m^2]
  Vector3 InertiaTensor() const { return inertia_; }

  // -- damping --
  /// Linear drag: each step v becomes v / (1 + drag x dt). [1/s] [Limit: >= 0] Default 0.
  float Drag() const { return drag_; }
  void SetDrag(float d);
  /// Angular drag, same law. [1/s] [Limit: >= 0] Default 0.05.
  float AngularDrag() const { return angularDrag_; }
  void SetAngularDrag(float d);
  /// Cap on the angular speed. [rad/s] [Limit: > 0] Default 7.
  float MaxAngularVelocity() const { return maxAngularVelocity_; }
  void SetMaxAngularVelocity(float w);

  // -- flags --
  std::uint32_t Constraints() const { return constraints_; }
  void SetConstraints(std::uint32_t flags);
  /// Kinematic bodies follow their Transform and are not moved by forces or contacts.
  bool IsKinematic() const { return kinematic_; }
  void SetKinematic(bool k);
  bool UseGravity() const { return useGravity_; }
  void SetUseGravity(bool g);
  /// Off: the body's colliders meet nothing and casts miss them; it still moves.
  bool DetectCollisions() const { return detectCollisions_; }
  void SetDetectCollisions(bool d);
  RigidbodyInterpolation Interpolation() const { return interpolation_; }
  void SetInterpolation(RigidbodyInterpolation i);
  CollisionDetectionMode CollisionDetection() const { return collisionDetection_; }
  void SetCollisionDetection(CollisionDetectionMode m);
  /// Contact solver iterations; the world solves each step with the largest count among its
  /// awake bodies. [Limit: >= 1] Default 6.
  int SolverIterations() const { return solverIterations_; }
  void SetSolverIterations(int n);
  /// Velocity iterations (the world adds them to the solver count). [Limit: >= 1] Default 1.
  int SolverVelocityIterations() const { return solverVelocityIterations_; }
  void SetSolverVelocityIterations(int n);
  /// Speed under which the body may fall asleep after a while at rest. [m/s, and rad/s] Default 0.05.
  float SleepThreshold() const { return sleepThreshold_; }
  void SetSleepThreshold(float s);

  // -- sleep --
  /// Stops the body (velocities zeroed) until something touches or changes it.
  void Sleep();
  void WakeUp();
  bool IsSleeping() const { return sleeping_; }

  // -- forces (world space) --
  void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
  /// Force at a world point: adds the torque (p - centre of mass) x force. [p: m]
  void AddForceAtPosition(Vector3 force, Vector3 p, ForceMode mode = ForceMode::Force);
  /// Torque about world axes. [N m for Force]
  void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
  /// Force and torque given in the body's own axes.
  void AddRelativeForce(Vector3 force, ForceMode mode = ForceMode::Force);
  void AddRelativeTorque(Vector3 torque, ForceMode mode = ForceMode::Force);

  /// True while the body is part of a physics world.
  bool InWorld() const { return slot_.World() != nullptr; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  friend struct physics_internal::BodyAccess;
  // The world's side (engine/physics/PhysicsAccess.h reaches it; game code cannot).
  /// Bits telling the world what changed since it last looked.
  enum Dirty : std::uint32_t {
    kDirtyVelocity = 1u << 0,
    kDirtyMass = 1u << 1,      ///< mass, centre of mass, constraints, kinematic flag
    kDirtyFlags = 1u << 2,     ///< gravity, drag, collisions, detection mode, thresholds
    kDirtyWake = 1u << 3,
    kDirtySleep = 1u << 4,
    kDirtyTeleport = 1u << 5,  ///< kinematic jump: no sweep velocity
  };
  /// Forces waiting for the next step, split by how they scale.
  struct PendingForces {
    Vector3 force{}, acceleration{}, impulse{}, velocityChange{};  // [N] [m/s^2] [N s] [m/s]
    Vector3 torque{}, angularAcceleration{}, angularImpulse{}, angularVelocityChange{};  // [N m] [rad/s^2] [N m s] [rad/s]
    bool any = false;
  };
  std::uint32_t TakeDirty() { return std::exchange(dirty_, 0u); }
  std::uint32_t PendingDirty() const { return dirty_; }
  PendingForces TakeForces() { return std::exchange(forces_, PendingForces{}); }
  /// The world writes back what the step produced.
  void StoreState(Vector3 v, Vector3 w, bool sleeping) {
    velocity_ = v;
    angularVelocity_ = w;
    sleeping_ = sleeping;
  }
  void StoreAutoCenterOfMass(Vector3 c) {
    if (autoCenterOfMass_) centerOfMass_ = c;
  }
  void StoreInertia(Vector3 i) { inertia_ = i; }

  void Touch(std::uint32_t bits);
  /// False (after a log line and a failed check) when a setter was handed a bad value.
  bool Check(bool ok, const char* what) const;

  PhysicsWorld::Slot slot_;
  Vector3 velocity_{};
  Vector3 angularVelocity_{};
  float mass_ = 1.0f;
  Vector3 centerOfMass_{};
  bool autoCenterOfMass_ = true;
  Vector3 inertia_{1, 1, 1};
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  float maxAngularVelocity_ = 7.0f;
  std::uint32_t constraints_ = kConstraintsNone;
  bool kinematic_ = false;
  bool useGravity_ = true;
  bool detectCollisions_ = true;
  RigidbodyInterpolation interpolation_ = RigidbodyInterpolation::None;
  CollisionDetectionMode collisionDetection_ = CollisionDetectionMode::Discrete;
  int solverIterations_ = 6;
  int solverVelocityIterations_ = 1;
  float sleepThreshold_ = 0.05f;
  bool sleeping_ = false;
  std::uint32_t dirty_ = ~0u & ~(kDirtySleep | kDirtyTeleport);
  PendingForces forces_;
};

}  // namespace lk
