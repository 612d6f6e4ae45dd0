// A ray-cast wheel with suspension and tyre friction, pushing the rigid body it is attached to
// (the nearest rigid body on its object or above). The wheel's frame is its object's: the
// suspension runs along the object's -up axis, the axle along its right axis, rolling forward
// along +forward.
//
// The model, once per physics step (dt), before the body is integrated:
//   Ray from the wheel centre (object position + center) along -up, length D + r
//   (D = suspensionDistance, r = radius). A hit on a collider in `groundMask` grounds the wheel.
//   Compression x = clamp(D + r - hitDistance, 0, D); rate x' = the velocity of the body relative
//   to the ground at the contact, along -up.
//   Suspension force F_s = max(0, m_s g + k (x - t D) + c x' / (1 + c dt / m_e)): k = spring,
//   c = damper, t = targetPosition (0 fully extended, 1 fully compressed), m_s the wheel's share
//   of the body mass (lever rule along the body's z between its front and rear wheels), m_e the
//   body's effective mass at the contact along the suspension (its turning and the other wheels'
//   pull included). The damper is implicit over the step, so it never reverses the compression
//   rate within a step (an explicit one does on light loads, c dt / m > 1, and never settles).
//   The m_s g preload makes the wheel rest at x = t D under its load (`suspensionPreload` false
//   drops it: rest at t D + m_s g / k).
//   Contact frame: axle a = right turned by steerAngle about up; forward f = a x n, side s = n x f
//   (n = ground normal). v = body velocity minus ground velocity at the contact.
//   Slips: forwardSlip = (v.f - w r) / max(|v.f|, 1 m/s)  (negative when driving, positive when
//   braking); sidewaysSlip = atan2(v.s, max(|v.f|, 1 m/s)) [rad].
//   Friction curve f(s) (per direction, of |slip|): y_e (2u - u^2), u = s / x_e, up to the
//   extremum (x_e, y_e); a smoothstep from y_e to the asymptote (x_a, y_a); flat y_a beyond; all
//   times stiffness. Tyre forces F = -sign(slip) f(|slip|) F_s along f and s, scaled together into
//   the ellipse of the two peak forces, then each limited to what stops its slip within the step.
//   Spin w: w += (motorTorque - F_f r - wheelDampingRate w) dt / I, I = mass r^2 / 2; the brake
//   acts last and stops the wheel outright when brakeTorque dt / I exceeds |w|.
//   The forces act as impulses at the contact raised by forceAppPointDistance along the
//   suspension, with the opposite impulse on a dynamic ground body. In the air: no forces, the
//   spin still follows motor, damping and brake.
#pragma once

#include "engine/scene/Component.h"
#include "engine/scene/Layers.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace lk {

class Collider;
class RigidBody;
namespace physics_internal {
struct WheelAccess;
}  // namespace physics_internal

/// Tyre friction as a function of slip (see the banner of this file).
struct WheelFrictionCurve {
  float extremumSlip = 0.4f;
  float extremumValue = 1.0f;
  float asymptoteSlip = 0.8f;
  float asymptoteValue = 0.5f;
  float stiffness = 1.0f;
  /// Friction coefficient at |slip| `s`, stiffness included. [Limit: any s; the sign is ignored]
  float Evaluate(float s) const;
};

struct JointSpring {
  float spring = 35000.0f;      ///< [N/m]
  float damper = 4500.0f;       ///< [N s/m]
  float targetPosition = 0.5f;  ///< rest point along the travel [0 extended .. 1 compressed]
};

struct WheelHit {
  Vector3 point{};        ///< contact point on the ground [m]
  Vector3 normal{};       ///< ground normal
  Vector3 forwardDir{};   ///< rolling direction on the ground
  Vector3 sidewaysDir{};  ///< the wheel's right on the ground
  float force = 0;          ///< suspension force [N]
  float forwardSlip = 0;    ///< see the banner; negative driving, positive braking
  float sidewaysSlip = 0;   ///< slip angle [rad], positive sliding to the right
  float forwardForce = 0;   ///< tyre force along forwardDir on the body [N]
  float sidewaysForce = 0;  ///< tyre force along sidewaysDir on the body [N]
  Ref<Collider> collider;   ///< the ground collider
};

/// The pure parts of the model, shared with the world implementation and tests.
namespace wheel_model {
/// Suspension force for compression x and rate xDot (never negative), the damper implicit over
/// the step against `effectiveMass` (the sprung mass when not given). [N]
float SuspensionForce(const JointSpring& s, float travel, float sprungMass, float gravity, bool preload, float x, float xDot,
                      float dt, float effectiveMass = -1.0f);
/// Spin after one step of motor, tyre, damping and brake torque. [w: rad/s] [torques: N m]
float IntegrateSpin(float w, float motorTorque, float tyreForce, float radius, float inertia, float dampingRate,
                    float brakeTorque, float dt);
}  // namespace wheel_model

class WheelCollider final : public Behaviour {
 public:
  ~WheelCollider() override;
  std::string_view ClassName() const override { return "WheelCollider"; }

  // -- set-up --
  Vector3 center{};              ///< wheel centre when fully compressed, object frame [m]
  float radius = 0.5f;           ///< [m] [Limit: > 0]
  float mass = 20.0f;            ///< [kg] [Limit: > 0]
  float suspensionDistance = 0.3f;  ///< travel [m] [Limit: >= 0]
  JointSpring suspensionSpring;
  bool suspensionPreload = true;
  float forceAppPointDistance = 0.0f;  ///< [m] above the contact
  float wheelDampingRate = 0.25f;      ///< [N m s/rad]
  WheelFrictionCurve forwardFriction{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
  WheelFrictionCurve sidewaysFriction{0.2f, 1.0f, 0.5f, 0.75f, 1.0f};
  /// What the wheel can stand on.
  LayerMask groundMask = kDefaultRaycastLayers;

  // -- inputs, read at each step --
  float motorTorque = 0.0f;  ///< [N m], positive drives forward
  float brakeTorque = 0.0f;  ///< [N m] [Limit: >= 0]
  float steerAngle = 0.0f;   ///< about the wheel's up axis, positive turns right [deg]

  // -- results of the latest step --
  /// Spin. [rev/min], positive rolling forward.
  float Rpm() const { return spin_ * 9.5492966f; }
  /// Spin. [rad/s]
  float AngularSpeed() const { return spin_; }
  bool IsGrounded() const { return grounded_; }
  /// The contact of the latest step; false (hit untouched) when in the air.
  bool GetGroundHit(WheelHit& hit) const;
  /// Compression of the suspension. [m, 0..suspensionDistance]
  float Compression() const { return compression_; }
  /// The body mass this wheel carries. [kg]
  float SprungMass() const { return sprungMass_; }
  /// World pose of the wheel: centre on the suspension, turned by steer and spin.
  void GetWorldPose(Vector3& position, Quaternion& rotation) const;
  /// The rigid body the wheel pushes (nearest above), or nullptr.
  RigidBody* AttachedRigidbody() const;

  /// Accumulated spin angle. [rad]
  float SpinAngle() const { return spinAngle_; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  friend struct physics_internal::WheelAccess;
  // The world's side (engine/physics/PhysicsAccess.h reaches it; game code cannot).
  struct StepResult {
    bool grounded = false;
    WheelHit hit;
    float compression = 0;
    float sprungMass = 0;
    float spin = 0;  ///< [rad/s]
    float spinAngle = 0;  ///< accumulated [rad]
  };
  void StoreResult(const StepResult& r);

  PhysicsWorld::Slot slot_;
  bool grounded_ = false;
  WheelHit hit_;
  float compression_ = 0;
  float sprungMass_ = 0;
  float spin_ = 0;
  float spinAngle_ = 0;
};

}  // namespace lk
