// The player's motorbike: set-up of its wheels, the physics step (inputs, gears, engine speed,
// brakes, tyre slip, nitro, steering, engine sound, wheel ground contact and surface effects), the
// per-frame posture (visual lean and wheelie over a physical body kept upright), collisions,
// trigger zones and the reset.
//
// One class drives all ten bikes; templates differ only in tuning and scene references. Ride input
// comes from two sources, merged at each physics step into one RideInput (StepInput): the HUD's
// on-screen controls write the fields accelFwd, accelBack, steerAmount, brake and shift (through
// the session controller's driving operations), and the keyboard and controllers write
// `devices` afresh every frame. The session controller also sets useTilt and activeControl,
// reads the readouts (speed, currentGear, motorRPM, powerShift) and hears the ride's water drops
// and pickups through the listener it sets.
//
// A bike whose template lacks a required reference is refused at creation: one error line names
// the bike and the reference, and the component switches itself off (the bike then stands still).
//
// Files: BikeControl.cpp (set-up, trigger zones, reset), BikeDrivetrain.cpp (the physics step),
// BikeGroundEffects.cpp, BikePosture.cpp, BikeSound.cpp; the gearbox and engine-speed rules are in
// Drivetrain.h.
#pragma once

#include <array>
#include <concepts>
#include <string>
#include <vector>

#include "bike/RideEvents.h"
#include "bike/RideInput.h"
#include "engine/audio/Audio.h"
#include "engine/core/Color.h"
#include "engine/scene/Component.h"
#include "engine/core/Quaternion.h"
#include "engine/scene/Scene.h"
#include "engine/core/Vector3.h"

namespace lk {
class Light;
class ParticleSystem;
class RigidBody;
class WheelCollider;
}  // namespace lk

class BikeControl final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "BikeControl"; }
  const lk::OperationTable* Operations() const override;

  // -- records of scene-set tuning --
  struct ConnectWheel {
    lk::Ref<lk::SceneObject> wheelFront, wheelBack;  ///< visible wheels (each with a plain collider)
    lk::Ref<lk::SceneObject> AxleFront, AxleBack;    ///< carriers moved with the suspension
  };
  struct WheelSetting {
    float Radius = 0.3f;     ///< [m]
    float Weight = 1000.0f;  ///< wheel mass [kg]
    float Distance = 0.2f;   ///< suspension travel, and the visual axle's half-range [m]
  };
  struct BikeWheels {
    ConnectWheel wheels;
    WheelSetting setting;
  };
  struct BikeLights {
    std::vector<lk::Ref<lk::Light>> brakeLights;
  };
  struct BikeSounds {
    lk::Ref<lk::AudioSource> IdleEngine, LowEngine, HighEngine, lowCrash, nitro, switchGear;
  };
  struct BikeParticles {
    /// Per-wheel dust, spray and skid effect (optional); it carries a particle emitter.
    lk::TemplateRef brakeParticlePrefab;
    lk::Ref<lk::ParticleSystem> shiftParticle1, shiftParticle2;  ///< nitro exhausts
  };
  /// One ground surface kind.
  struct HitGround {
    std::string tag = "street";  ///< scene tag of the surface
    bool grounded = false;       ///< throws up dust while driven on
    lk::AudioClipRef brakeSound;  ///< skid sound
    lk::AudioClipRef groundSound;  ///< rolling sound
    lk::Color brakeColor = lk::Color::White();  ///< wheel particle colour
  };
  struct BikeSetting {
    bool showNormalGizmos = false;  ///< editor drawing only; no effect in play
    std::vector<HitGround> hitGround;  ///< surface table, searched in order
    lk::Ref<lk::SceneObject> bikerMan;  ///< the rider
    std::vector<lk::Ref<lk::SceneObject>> cameraSwitchView;  ///< fixed camera viewpoints
    lk::Ref<lk::SceneObject> MainBody;  ///< the visible body that leans and wheelies
    lk::Ref<lk::SceneObject> bikeSteer;  ///< the handlebar
    float maxWheelie = 40.0f;    ///< [deg]
    float speedWheelie = 30.0f;  ///< [deg/s at speed 50]
    float slipBrake = 3.0f;
    float springs = 35000.0f;  ///< [N/m]
    float dampers = 4000.0f;   ///< [N s/m]
    float bikePower = 120.0f;  ///< engine torque [N m]
    float shiftPower = 150.0f;  ///< engine torque under nitro [N m]
    float brakePower = 8000.0f;  ///< [N m]
    lk::Vector3 shiftCentre{0.0f, -0.6f, 0.0f};  ///< centre of mass while riding [m]
    float maxSteerAngle = 30.0f;  ///< [deg]
    float maxTurn = 1.5f;  ///< lean gain
    float shiftDownRPM = 1500.0f;
    float shiftUpRPM = 4000.0f;
    float idleRPM = 700.0f;
    float stiffness = 1.0f;  ///< tyre friction stiffness
    bool automaticGear = true;
    std::vector<float> gears{-10.0f, 9.0f, 6.0f, 4.5f, 3.0f, 2.5f};  ///< [0] reverse, then forward
    float LimitBackwardSpeed = 60.0f;  ///< [speed units]
    float LimitForwardSpeed = 220.0f;  ///< [speed units]
  };
  /// One wheel, built at set-up.
  struct WheelComponent {
    lk::Ref<lk::SceneObject> wheel;
    lk::Ref<lk::SceneObject> axle;
    lk::Ref<lk::WheelCollider> collider;
    lk::Vector3 startPos{};  ///< the axle's local position at set-up
    float rotation = 0.0f;   ///< visual spin [deg, 0..360)
    float maxSteer = 0.0f;   ///< [deg]
    bool drive = false;
  };
  /// What a ride did, for the HUD-less report (not part of the handling).
  struct RideStats {
    float topSpeed = 0.0f;
    int topGear = 0;
    int crashes = 0;
    int recoveries = 0;
    float lastCrashSpeed = 0.0f;
    int waterRespawns = 0;
  };

  // -- tuning and references --
  bool activeControl = false;  ///< false: inputs are ignored and the bike slows to a stop
  BikeWheels bikeWheels;
  BikeLights bikeLights;
  BikeSounds bikeSounds;
  BikeParticles bikeParticles;
  BikeSetting bikeSetting;

  // -- state others read (and the rider animation writes `crash`) --
  bool grounded = true;    ///< the rear wheel touched the ground in the latest step
  bool crash = false;      ///< the rider has come off
  float steer = 0.0f;      ///< steering of this step [-1..1]
  bool brake = false;      ///< the on-screen hand brake (the step uses StepInput().handBrake)
  bool Backward = false;   ///< reversing from standstill
  float steer2 = 0.0f;     ///< smoothed steering angle [deg]
  float curTorque = 100.0f;  ///< engine torque of this step before gearing [N m]
  float powerShift = 100.0f;  ///< nitro reserve [0..100]
  bool shift = false;      ///< the on-screen nitro (the step uses StepInput().nitro)
  float speed = 0.0f;      ///< body speed x 2.7 (the game's speed unit)
  int currentGear = 0;     ///< 0 reverse (or neutral), 1.. forward
  bool NeutralGear = true;
  float motorRPM = 0.0f;   ///< engine speed [rpm, <= 5500]
  bool useTilt = false;    ///< steer by tilt instead of by the steering inputs
  // The on-screen controls' input (with `brake` and `shift` above).
  float accelFwd = 0.0f;   ///< throttle [0..1]
  float accelBack = 0.0f;  ///< brake and reverse [-1..0]
  float steerAmount = 0.0f;  ///< steering target [-1..1]
  /// The keyboard's and controllers' input, written every frame by the driving controls.
  RideInput devices;
  RideStats stats;

  // -- operations --
  void BikeAccelForward(float amount) { accelFwd = amount; }
  void BikeAccelBack(float amount) { accelBack = amount; }
  void BikeBrake(bool Brakeing) { brake = Brakeing; }
  void BikeSteer(float amount) { steerAmount = amount; }
  void BikeShift(bool ShiftingButton) { shift = ShiftingButton; }
  /// One gear up, unless the shift delay runs or the top gear is in.
  void ShiftUp();
  /// One gear down, unless the shift delay runs or the bottom is reached.
  void ShiftDown();
  /// Stands the bike upright facing world forward and lifts it 1.5 units.
  void Reset_bike();
  /// First gear (out of neutral or reverse), the engine at idle and no drive built up: where a
  /// respawned bike sets off from.
  void PutInFirstGear();

  /// Who hears the ride's water drops and pickups; it is dropped when its object is destroyed.
  template <class L>
    requires std::derived_from<L, RideEventListener> && std::derived_from<L, lk::Object>
  void SetRideEventListener(L& listener) {
    rideEventsLife_ = lk::Ref<lk::Object>(&listener);
    rideEvents_ = &listener;
  }

  // -- read-outs for the rider, camera, tests and benchmarks --
  /// True once set-up found every required reference.
  bool IsSetUp() const { return setUp_; }
  /// Throttle of this step [-1..1].
  float Accel() const { return accel_; }
  /// The on-screen controls' fields as one source.
  RideInput HudInput() const { return {accelFwd, accelBack, steerAmount, brake, shift}; }
  /// The merged input of the latest step (all zero while activeControl is false).
  const RideInput& StepInput() const { return input_; }
  float Slip() const { return slip_; }
  float Wheelie() const { return Wheelie_; }
  float MotorRotation() const { return MotorRotation_; }
  bool Shifting() const { return shifting_; }
  bool NitroArmed() const { return shifmotor_; }
  float WantedRPM() const { return wantedRPM_; }
  /// Engine efficiency band of the latest step [0..21].
  int EfficiencyBand() const { return band_; }
  const std::array<WheelComponent, 2>& Wheels() const { return wheels_; }
  lk::RigidBody* Body() const { return myRigidbody_.Get(); }
  /// The wheel-particle object of wheel i (empty until its first ground contact). [Limit: 0..3]
  lk::SceneObject* WheelParticle(int i) const { return Particle_[static_cast<std::size_t>(i)].Get(); }

  /// The engine efficiency table (22 bands of 250 rpm).
  static const std::array<float, 22>& EfficiencyTable();
  /// Band of engine speed `rpm` in a table of bands `step` wide, limited to 0..21. [rpm]
  static int EfficiencyBandOf(float rpm, float step = 250.0f);

  /// The physics step (the fixed-step hook runs it; benchmarks call it directly).
  void PhysicsStep();
  /// The per-frame posture routine (the frame hook runs it).
  void Posture();

 protected:
  void OnCreate() override;
  void FixedUpdate() override { PhysicsStep(); }
  void Update() override { Posture(); }
  void OnCollisionEnter(const lk::Collision& collision) override;
  void OnTriggerEnter(lk::Collider& other) override;

 private:
  bool SetUp();
  bool CheckReferences();
  WheelComponent SetWheelComponent(lk::SceneObject& wheel, lk::SceneObject& axle, bool drive, float maxSteer);
  void InputStage(float dt);
  void AutomaticGear();
  void WheelPass(std::size_t i, float dt, float& rpmSum, int& driveCount);
  void Nitro(float dt);
  void GroundContact(std::size_t i, float dt);
  void EngineSound();
  void SetBodyCentre(lk::Vector3 c);
  void SetAngularDrag(float d);
  void PlayGearSound();

  bool setUp_ = false;
  lk::Ref<lk::Object> rideEventsLife_;
  RideEventListener* rideEvents_ = nullptr;
  lk::Ref<lk::RigidBody> myRigidbody_;
  lk::Quaternion SteerRotation_{};
  std::array<WheelComponent, 2> wheels_{};
  std::array<lk::Ref<lk::SceneObject>, 4> Particle_{};
  float MotorRotation_ = 0.0f;
  float slip_ = 0.0f;
  float accel_ = 0.0f;
  RideInput input_;
  bool shifmotor_ = false;
  float flipRotate_ = 0.0f;
  float efficiencyTableStep_ = 250.0f;
  double shiftDelay_ = 0.0;
  float Pitch_ = 0.0f;
  float PitchDelay_ = 0.0f;
  float shiftTime_ = 0.0f;
  float wantedRPM_ = 0.0f;
  float w_rotate_ = 0.0f;
  bool shifting_ = false;
  float Wheelie_ = 0.0f;
  lk::Quaternion deltaRotation1_{};
  lk::Quaternion deltaRotation2_{};
  int band_ = 0;
};
