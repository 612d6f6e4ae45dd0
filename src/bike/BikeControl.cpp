/*
 * Prepares the bike for riding, reports trigger zones to a listener, and puts the bike back into a
 * known state. SetUp checks the references first because everything after that uses them
 * unchecked, then builds one wheel collider per wheel and tunes both from the settings. Reset_bike
 * changes the bike's pose and motion, while PutInFirstGear changes the drivetrain state; neither
 * calls the other.
 */
#include "bike/BikeControl.h"

#include <algorithm>
#include <utility>

#include "bike/BikeControlDetail.h"
#include "bike/Drivetrain.h"
#include "bike/WheelSkidmarks.h"
#include "engine/physics/Collider.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/physics/WheelCollider.h"

using lk::Quaternion;
using lk::Vector3;
using namespace bike_detail;

// One table, built on first use, serves every bike. Each entry ties a name to a member function,
// so renaming an entry changes what a caller must ask for.
const lk::OperationTable* BikeControl::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<BikeControl>()
                                              .Add("BikeAccelForward", &BikeControl::BikeAccelForward)
                                              .Add("BikeAccelBack", &BikeControl::BikeAccelBack)
                                              .Add("BikeBrake", &BikeControl::BikeBrake)
                                              .Add("BikeSteer", &BikeControl::BikeSteer)
                                              .Add("BikeShift", &BikeControl::BikeShift)
                                              .Add("ShiftUp", &BikeControl::ShiftUp)
                                              .Add("ShiftDown", &BikeControl::ShiftDown)
                                              .Add("Reset_bike", &BikeControl::Reset_bike)
                                              .Build();
  return &table;
}

const std::array<float, 22>& BikeControl::EfficiencyTable() { return drivetrain::EfficiencyTable(); }

// Forwards to the drivetrain code, as EfficiencyTable does, so the band and the table come from
// the same place.
int BikeControl::EfficiencyBandOf(float rpm, float step) { return drivetrain::EfficiencyBand(rpm, step); }

// ---------------------------------------------------------------------------------------------
// Set-up

void BikeControl::OnCreate() {
  // A bike that fails its set-up is switched off, and setUp_ stays false.
  if (!SetUp()) SetEnabled(false);
}

// Stops at the first missing entry, so a bike with several gaps reports them one at a time, in
// list order. The gear entry tests the size of the list, not a reference: entry 0 is reverse, so
// two ratios are the least that include a forward one.
bool BikeControl::CheckReferences() {
  const BikeSetting& s = bikeSetting;
  const ConnectWheel& w = bikeWheels.wheels;
  const BikeSounds& a = bikeSounds;
  const std::pair<const char*, bool> required[] = {
      {"rigid body on the bike root", GetComponent<lk::RigidBody>() != nullptr},
      {"bikeWheels.wheels.wheelFront", static_cast<bool>(w.wheelFront)},
      {"bikeWheels.wheels.wheelBack", static_cast<bool>(w.wheelBack)},
      {"bikeWheels.wheels.AxleFront", static_cast<bool>(w.AxleFront)},
      {"bikeWheels.wheels.AxleBack", static_cast<bool>(w.AxleBack)},
      {"bikeSetting.MainBody", static_cast<bool>(s.MainBody)},
      {"bikeSetting.bikeSteer", static_cast<bool>(s.bikeSteer)},
      {"bikeSetting.bikerMan", static_cast<bool>(s.bikerMan)},
      {"bikeSounds.IdleEngine", static_cast<bool>(a.IdleEngine)},
      {"bikeSounds.LowEngine", static_cast<bool>(a.LowEngine)},
      {"bikeSounds.HighEngine", static_cast<bool>(a.HighEngine)},
      {"bikeSounds.lowCrash", static_cast<bool>(a.lowCrash)},
      {"bikeSounds.nitro", static_cast<bool>(a.nitro)},
      {"bikeSounds.switchGear", static_cast<bool>(a.switchGear)},
      {"bikeParticles.shiftParticle1", static_cast<bool>(bikeParticles.shiftParticle1)},
      {"bikeParticles.shiftParticle2", static_cast<bool>(bikeParticles.shiftParticle2)},
      {"bikeSetting.gears (at least reverse and one forward ratio)", s.gears.size() >= 2},
  };
  for (const auto& [name, present] : required) {
    if (present) continue;
    GetLog().Error("BikeControl on \"" + GetObject().Name() + "\": required reference " + name +
                   " is missing; the bike is not set up");
    return false;
  }
  return true;
}

bool BikeControl::SetUp() {
  if (!CheckReferences()) return false;
  const BikeSetting& s = bikeSetting;
  // With an automatic gearbox the bike must not start in neutral.
  if (s.automaticGear) NeutralGear = false;
  myRigidbody_ = GetComponent<lk::RigidBody>();
  // Keeps the handlebar's local rotation as it stands at set-up.
  SteerRotation_ = s.bikeSteer->transform.LocalRotation();
  // The front wheel steers and is not driven; the rear is driven and has a steering limit of 0.
  wheels_[kFront] = SetWheelComponent(*bikeWheels.wheels.wheelFront, *bikeWheels.wheels.AxleFront, false, s.maxSteerAngle);
  wheels_[kRear] = SetWheelComponent(*bikeWheels.wheels.wheelBack, *bikeWheels.wheels.AxleBack, true, 0.0f);
  // Both wheel colliders on the centre line, whatever the meshes' offsets.
  for (WheelComponent& w : wheels_) {
    lk::Transform& t = w.collider->GetTransform();
    Vector3 p = t.LocalPosition();
    // Only the sideways offset is dropped; height and fore-and-aft position still come from the
    // wheel mesh. This works in local space because the colliders are children of the bike root.
    p.x = 0.0f;
    t.SetLocalPosition(p);
  }
  const WheelSetting& ws = bikeWheels.setting;
  // Front and rear get identical values. Springs, dampers and stiffness come from the settings,
  // while the slip points are fixed here: the sideways curve has its extremum at 0.2, half the
  // slip of the forward one at 0.4.
  for (WheelComponent& w : wheels_) {
    lk::WheelCollider& c = *w.collider;
    c.suspensionDistance = ws.Distance;
    c.suspensionSpring.spring = s.springs;
    c.suspensionSpring.damper = s.dampers;
    c.radius = ws.Radius;
    c.mass = ws.Weight;
    c.forwardFriction.asymptoteValue = 0.5f;
    c.forwardFriction.extremumSlip = 0.4f;
    c.forwardFriction.asymptoteSlip = 0.8f;
    c.forwardFriction.stiffness = s.stiffness;
    c.sidewaysFriction.asymptoteValue = 0.75f;
    c.sidewaysFriction.extremumSlip = 0.2f;
    c.sidewaysFriction.asymptoteSlip = 0.5f;
    c.sidewaysFriction.stiffness = s.stiffness;
  }
  // Set last, so it is true only once both wheels exist and are tuned.
  setUp_ = true;
  return true;
}

// The collider gets an object of its own under the bike root, apart from the visible wheel, so the
// mesh can be moved and spun without moving the physics.
BikeControl::WheelComponent BikeControl::SetWheelComponent(lk::SceneObject& wheel, lk::SceneObject& axle, bool drive,
                                                           float maxSteer) {
  lk::SceneObject& root = GetObject();
  lk::SceneObject& o = root.GetScene().CreateObject(wheel.Name() + "WheelCollider", &root);
  // Sharing the root's layer makes layer collision rules, such as the one that ignores the rider,
  // cover the wheels too.
  o.SetLayer(root.Layer());
  o.transform.SetPosition(wheel.transform.Position());
  // Aligned with the bike, not with the wheel mesh, whose own axes may point elsewhere.
  o.transform.SetEulerAngles(root.transform.EulerAngles());
  WheelComponent w;
  w.collider = o.AddComponent<lk::WheelCollider>();
  o.AddComponent<WheelSkidmarks>();
  w.wheel = wheel;
  w.axle = axle;
  w.drive = drive;
  w.maxSteer = maxSteer;
  // The axle's resting place in its parent's space, taken before the ride moves it.
  w.startPos = axle.transform.LocalPosition();
  w.rotation = 0.0f;
  return w;
}

// ---------------------------------------------------------------------------------------------
// Trigger zones and the reset

void BikeControl::OnTriggerEnter(lk::Collider& other) {
  lk::SceneObject& zone = other.GetObject();
  // rideEvents_ is used only while rideEventsLife_ tests true; otherwise the zone is ignored, just
  // as with no listener.
  RideEventListener* listener = rideEventsLife_ ? rideEvents_ : nullptr;
  if (!listener) return;
  if (zone.CompareTag("Water"))
    listener->OnBikeInWater();
  else if (zone.CompareTag("Finish"))
    listener->OnPickup(zone);
}

// Lifts the bike 1.5 above its position and clears all rotation, heading included, so it faces
// along the world's forward axis. Without a rigid body, as before set-up, only the transform is
// moved.
void BikeControl::Reset_bike() {
  lk::Transform& t = GetTransform();
  const Vector3 at = t.Position() + Vector3(0.0f, 1.5f, 0.0f);
  if (!myRigidbody_) {
    t.SetRotation(Quaternion::Euler(0.0f, 0.0f, 0.0f));
    t.SetPosition(at);
    return;
  }
  // Stood up where it is, keeping its run along the ground but no fall or tumble: a kept fall
  // speed would drive it back through the street.
  lk::RigidBody& rb = *myRigidbody_;
  rb.Teleport(at, Quaternion::Euler(0.0f, 0.0f, 0.0f));
  Vector3 v = rb.Velocity();
  // A fall of -8 becomes 0, while a climb of 3 is kept; the ground components x and z are
  // untouched.
  v.y = std::max(v.y, 0.0f);
  rb.SetVelocity(v);
  rb.SetAngularVelocity(Vector3::Zero());
}

// Entry 0 of the gears is reverse, so first gear is index 1. The min keeps the index inside a list
// of one, where it gives 0.
void BikeControl::PutInFirstGear() {
  currentGear = std::min(1, static_cast<int>(bikeSetting.gears.size()) - 1);
  NeutralGear = false;
  Backward = false;
  // The engine restarts at idle with no wanted revs, so nothing carries over from the previous
  // gear.
  motorRPM = bikeSetting.idleRPM;
  wantedRPM_ = 0.0f;
  // Torque left on a wheel would go on pushing the bike. The collider check covers a call before
  // SetUp, when the wheels are still empty.
  for (WheelComponent& w : wheels_)
    if (w.collider) w.collider->motorTorque = 0.0f;
}
