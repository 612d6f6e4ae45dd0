// Each wheel's ground contact: surface dust, spray and skid sound, skid marks, the visual
// suspension, and the body's set-up in the air and on the ground.
#include "bike/BikeControl.h"

#include <cmath>
#include <string>

#include "bike/BikeControlDetail.h"
#include "bike/WheelSkidmarks.h"
#include "engine/physics/Collider.h"
#include "engine/render/ParticleSystem.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/physics/WheelCollider.h"

using lk::Clamp;
using lk::Lerp;
using lk::Quaternion;
using lk::Toward;
using lk::Vector3;
using namespace bike_detail;

namespace {

constexpr float kAirDownForce = 10000.0f;  // [N]

}  // namespace

// WheelPass runs this for the front wheel and then the rear, after it has switched the wheel
// collider on or off for `crash`. A crashed bike's disabled collider therefore counts as no
// contact here.
void BikeControl::GroundContact(std::size_t i, float dt) {
  const BikeSetting& s = bikeSetting;
  const float travel = bikeWheels.setting.Distance;
  WheelComponent& w = wheels_[i];
  lk::WheelCollider& c = *w.collider;
  lk::RigidBody& rb = *myRigidbody_;
  lk::Transform* axle = w.axle ? &w.axle->transform : nullptr;
  const Vector3 local = axle ? axle->LocalPosition() : w.startPos;
  float y = local.y;
  lk::WheelHit hit;
  const bool hasHit = c.IsActiveAndEnabled() && c.GetGroundHit(hit);
  // The wheelie is only visual and the physical front wheel may still touch the road, so any
  // wheelie angle above zero counts the front wheel as lifted. Its dust and skid marks stop and
  // its axle hangs down.
  const bool touching = hasHit && (i == kRear || Wheelie_ == 0.0f);
  auto* skid = c.GetObject().GetComponent<WheelSkidmarks>();

  if (!touching) {
    grounded = false;
    if (skid && skid->Enabled()) skid->SetEnabled(false);
    if (Particle_[i])
      if (auto* e = Particle_[i]->GetComponentInChildren<lk::ParticleSystem>()) e->emissionEnabled = false;
    y = w.startPos.y - travel;
    // This asks both colliders, not `touching`, so a wheelie with the rear wheel down does not
    // count as flight. In full flight each wheel's pass gets here, so the force is added twice a
    // step.
    if (!wheels_[kFront].collider->IsGrounded() && !wheels_[kRear].collider->IsGrounded()) {
      SetBodyCentre({0.0f, 0.2f, 0.0f});
      SetAngularDrag(1.0f);
      rb.AddForce({0.0f, -kAirDownForce, 0.0f});
    }
  } else {
    if (bikeParticles.brakeParticlePrefab && w.wheel) {
      // Made once per wheel at its first contact and then reused. It hangs on the bike's root, not
      // on the wheel, so it does not turn with the wheel's spin.
      if (!Particle_[i]) {
        lk::SceneObject& root = GetObject();
        lk::SceneObject& p = GetRuntime().Instantiate(*bikeParticles.brakeParticlePrefab, w.wheel->transform.Position(),
                                                      Quaternion::Identity());
        p.SetName("WheelParticle");
        p.transform.SetParent(&root.transform, true);
        p.AddComponent<lk::AudioSource>();
        Particle_[i] = p;
      }
      // The emitter may sit on a child that carries its spray direction.
      lk::ParticleSystem* e = Particle_[i]->GetComponentInChildren<lk::ParticleSystem>();
      lk::AudioSource* a = Particle_[i]->GetComponent<lk::AudioSource>();
      const float side = std::fabs(Finite(hit.sidewaysSlip));
      bool dusty = false;
      if (a) {
        const std::string* groundTag = hit.collider ? &hit.collider->GetObject().Tag() : nullptr;
        for (const HitGround& h : s.hitGround) {
          // The loop does not stop at a match, so if two entries share a tag the later one
          // decides. With no match `dusty` stays false and the clip and colour stay as they were.
          if (!groundTag || h.tag != *groundTag) continue;
          dusty = h.grounded;
          if ((input_.handBrake || side > 0.5f) && speed > 1.0f) {
            a->SetVolume(0.1f);
            // The skid clip is chosen from a side slip of 0.5, a little before the 0.6 at which
            // skidding starts the sound below.
            a->clip = h.brakeSound;
          } else if (a->clip != h.groundSound && !a->IsPlaying()) {
            a->SetVolume(0.1f);
            a->clip = h.groundSound;
          }
          if (e) e->startColor = h.brakeColor;
        }
        if (dusty && speed > 5.0f && !input_.handBrake) {
          if (e) e->emissionEnabled = true;
          a->SetVolume(0.5f);
          if (!a->IsPlaying()) a->Play();
        } else if ((input_.handBrake || side > 0.6f) && speed > 1.0f) {
          // The rear wheel skids under either condition, the front one only while the input is
          // braking or reversing.
          if (accel_ < 0.0f || i == kRear) {
            if (!a->IsPlaying()) a->Play();
            if (e) e->emissionEnabled = true;
            // Volume grows with speed: 0.5 at 30, full from 60 up.
            a->SetVolume(Clamp(speed / 60.0f, 0.0f, 1.0f));
          }
        } else {
          if (e) e->emissionEnabled = false;
          a->SetVolume(Lerp(a->Volume(), 0.0f, dt * 10.0f));
        }
      }
    }
    if (w.wheel) {
      const Vector3 p = w.wheel->transform.Position();
      const Vector3 up = GetTransform().Up();
      // Gap between the tyre's lowest point and the ground along the bike's up axis. With radius
      // 0.3 and the wheel centre 0.35 above the contact, it is 0.05 and the axle drops by that
      // much, within `travel` of its start position.
      const float above = Vector3::Dot(p - hit.point, up) - c.radius;
      y = Clamp(local.y - above, w.startPos.y - travel, w.startPos.y + travel);
    }
    // Undoes the low drag set in flight. The centre of mass needs no such step, because
    // PhysicsStep sets it anew before the wheel passes.
    SetAngularDrag(crash ? 0.0f : 10.0f);
    // Both wheels write this flag. The rear one runs last, so its result is what the next step's
    // speed cap reads.
    grounded = true;
    if (skid && !skid->Enabled()) skid->SetEnabled(true);
  }
  if (axle) axle->SetLocalPosition({local.x, y, local.z});
}

void BikeControl::SetBodyCentre(Vector3 c) {
  lk::RigidBody& rb = *myRigidbody_;
  // Only real changes: each one rebuilds the body's mass properties in the world.
  if (rb.CenterOfMassIsAuto() || rb.CenterOfMass() != c) rb.SetCenterOfMass(c);
}

void BikeControl::SetAngularDrag(float d) {
  if (myRigidbody_->AngularDrag() != d) myRigidbody_->SetAngularDrag(d);
}
