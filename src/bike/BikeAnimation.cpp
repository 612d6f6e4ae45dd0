/*
 * Watches for a hard hit in front of the bike, throws the rider off and later seats them again,
 * and drives the rider's animation while seated. FixedUpdate only records a hit; Update consumes
 * it, probes once more itself, and does all the changing of state. A hit sets timer_ to RestTime,
 * and timer_ at 0 means the rider belongs on the bike. The animator's enabled state follows the
 * same cycle and gates both the animation parameters and OnIK.
 */
#include "bike/BikeAnimation.h"

#include <algorithm>
#include <utility>

#include "bike/BikeControl.h"
#include "bike/RiderPose.h"
#include "engine/scene/Animator.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Ragdoll.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"

using lk::Quaternion;
using lk::Vector3;

namespace {
// Compared with BikeControl's own `speed` value, not with the rigid body's velocity; exactly 120
// is not yet a crash.
constexpr float kCrashSpeed = 120.0f;
constexpr float kProbeLength = 1.0f;  // [m]
}  // namespace

void BikeAnimation::OnCreate() {
  if (myBike) {
    BikeScript_ = myBike->GetComponent<BikeControl>();
    bikeRigidbody_ = myBike->GetComponent<lk::RigidBody>();
  }
  if (player) {
    animator = player->GetComponent<lk::Animator>();
    pose_ = player->GetComponent<RiderPose>();
    // Update applies this local pose under MainBody, so it serves as the rider's seat offset
    // there.
    myPosition_ = player->transform.LocalPosition();
    myRotation_ = player->transform.LocalRotation();
    // The rider's figure sits inside the bike's body shape; it must never push its own bike.
    if (myBike && player->Layer() != myBike->Layer())
      GetRuntime().Physics().IgnoreLayerCollision(player->Layer(), myBike->Layer());
  }
  // The first missing entry is logged and switches the component off. crashSound and the RiderPose
  // are not listed because their uses check for them.
  const std::pair<const char*, bool> required[] = {{"myBike with a BikeControl", static_cast<bool>(BikeScript_)},
                                                   {"myBike's rigid body", static_cast<bool>(bikeRigidbody_)},
                                                   {"player with an animator", static_cast<bool>(animator)},
                                                   {"eventPoint", static_cast<bool>(eventPoint)}};
  for (const auto& [name, present] : required) {
    if (present) continue;
    GetLog().Error("BikeAnimation on \"" + GetObject().Name() + "\": required reference " + name +
                   " is missing; the rider is not animated");
    SetEnabled(false);
    return;
  }
  // With timer_ at 0, the first Update without a hit finds the ragdoll live and makes it dormant
  // by the same path that ends a crash.
  DisableRagdoll(true);
}

void BikeAnimation::DisableRagdoll(bool active) {
  ragdollLive_ = active;
  if (player) lk::SetRagdollLive(*player, active);
}

// Callers must have checked eventPoint. The reach grows with speed: at 50 m/s and a 0.02 s step it
// is 1 + 1 = 2 m. Hits under this component's own root are ignored, so the bike cannot crash into
// itself.
bool BikeAnimation::ProbeHits(const BikeControl& bike) {
  // Crash probe: forward, or forward and a little down while airborne (nose-first landings).
  const lk::Transform& probe = eventPoint->transform;
  // The airborne direction points about 14 degrees below straight ahead.
  const Vector3 dir = bike.grounded ? probe.Forward() : probe.TransformDirection({0.0f, -0.25f, 1.0f});
  lk::RaycastHit hit;
  // Plus a step's travel: at top speed the bike moves further than the probe in one step.
  const float reach = kProbeLength + (bikeRigidbody_ ? bikeRigidbody_->Velocity().Magnitude() * GetRuntime().GetTime().FixedDeltaTime() : 0.0f);
  // Below crash speed nothing can come of a hit, so the ray is not cast.
  return bike.speed > kCrashSpeed && GetRuntime().Physics().Raycast(probe.Position(), dir, hit, reach) && hit.collider &&
         &hit.collider->GetTransform().Root() != &GetTransform().Root();
}

void BikeAnimation::FixedUpdate() {
  BikeControl* bike = BikeScript_.Get();
  // A hit still waiting for Update blocks further probes, so probeSpeed_ keeps the speed of the
  // first one.
  if (!bike || !player || !eventPoint || probeHit_) return;
  if (ProbeHits(*bike)) {
    probeHit_ = true;
    probeSpeed_ = bike->speed;
  }
}

void BikeAnimation::Update() {
  BikeControl* bike = BikeScript_.Get();
  if (!bike || !player || !eventPoint) return;
  const float dt = GetRuntime().GetTime().DeltaTime();
  if (timer_ != 0.0f) timer_ = lk::Toward(timer_, 0.0f, dt);

  // Taking the flag and clearing it together makes one recorded hit count in one frame only.
  const bool stepHit = std::exchange(probeHit_, false);
  if (ProbeHits(*bike) || stepHit) {
    // A rider without a parent is already off, so the sound is not repeated for later hits of the
    // same fall.
    if (player->transform.Parent()) {
      if (crashSound) crashSound->Play();
      player->transform.SetParent(nullptr, true);
    }
    DisableRagdoll(true);
    if (animator) animator->SetEnabled(false);
    // Further hits while down only restart the timer. With RestTime 5, a second hit after 1 s puts
    // the rider back 6 s after the first, still as one crash.
    if (!bike->crash) {
      ++bike->stats.crashes;
      // The impact may have slowed the bike before this frame: 140 at the step and 90 now records
      // 140.
      bike->stats.lastCrashSpeed = stepHit ? std::max(probeSpeed_, bike->speed) : bike->speed;
    }
    bike->crash = true;
    timer_ = RestTime;
  }

  // This also runs on ordinary frames, holding the rider at the seat pose; only the block under
  // `crash` is tied to a recovery.
  if (timer_ == 0.0f) {
    if (animator && !animator->Enabled()) animator->SetEnabled(true);
    if (ragdollLive_) DisableRagdoll(false);
    lk::SceneObject* body = bike->bikeSetting.MainBody.Get();
    if (body && player->transform.Parent() != &body->transform) player->transform.SetParent(&body->transform, false);
    player->transform.SetLocalPosition(myPosition_);
    player->transform.SetLocalRotation(myRotation_);
    if (bike->crash) {
      if (bikeRigidbody_) {
        bikeRigidbody_->AddForce({0.0f, 10000.0f, 0.0f});
        // Keeps the heading but drops pitch and roll.
        bikeRigidbody_->MoveRotation(Quaternion::Euler(0.0f, GetTransform().EulerAngles().y, 0.0f));
      }
      bike->crash = false;
      ++bike->stats.recoveries;
    }
  }

  if (animator && animator->Enabled()) {
    // grounded_ still holds the previous frame's value here. Otherwise the lean fades at 10 per
    // second, so 1 reaches 0 in 0.1 s.
    if (bike->speed > 50.0f && grounded_)
      steer_ = bike->steer;
    else
      steer_ = lk::Toward(steer_, 0.0f, dt * 10.0f);
    if (bike->grounded) {
      grounded_ = true;
      // Drained at 10 per second, 2.0 lasts 0.2 s, so short hops do not flip the animator to
      // airborne.
      groundedTime_ = 2.0f;
    } else {
      groundedTime_ = lk::Toward(groundedTime_, 0.0f, dt * 10.0f);
      if (groundedTime_ == 0.0f) grounded_ = false;
    }
    // Negative only when reversing; OnIK reads this sign.
    speed_ = (bike->currentGear <= 0 && bike->Backward) ? -bike->speed : bike->speed;
    animator->SetFloat("speed", speed_);
    animator->SetFloat("right", steer_);
    animator->SetBool("grounded", grounded_);
  }
}

void BikeAnimation::OnIK() {
  if (!animator || !animator->Enabled() || !pose_) return;
  RiderPose& ik = *pose_;
  using G = RiderPose::Goal;
  if (!ikActive) {
    ik.SetIKPositionWeight(G::RightHand, 0.0f);
    ik.SetIKRotationWeight(G::RightHand, 0.0f);
    return;
  }
  for (G g : {G::RightHand, G::LeftHand, G::RightFoot, G::LeftFoot}) {
    ik.SetIKPositionWeight(g, 1.0f);
    ik.SetIKRotationWeight(g, 1.0f);
  }
  // Dereferences the point, so each call checks it first.
  auto pin = [&ik](G g, const lk::Ref<lk::SceneObject>& point) {
    ik.SetIKPosition(g, point->transform.Position());
    ik.SetIKRotation(g, point->transform.Rotation());
  };
  if (IKPoints.leftHand) pin(G::LeftHand, IKPoints.leftHand);
  // Rolling back at 1 or faster pins the left hand alone. The left foot also waits for a speed
  // above 30.
  if (speed_ > -1.0f) {
    if (IKPoints.rightHand) pin(G::RightHand, IKPoints.rightHand);
    if (IKPoints.rightFoot) pin(G::RightFoot, IKPoints.rightFoot);
    if (IKPoints.leftFoot && BikeScript_ && BikeScript_->speed > 30.0f) pin(G::LeftFoot, IKPoints.leftFoot);
  }
}
