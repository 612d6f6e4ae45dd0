/*
 * Carries a traffic car through hits, damage and the change from lane to free physics. An impact
 * or weapon attack lowers the health, UpdateVehicleStatus turns the health into smoke, fire or a
 * wreck, and DetachVehicleFromRails hands the body to physics as the manager's policy says. Under
 * the rejoin policy the per-update step then works out driving inputs and the physics step passes
 * them to the wheels, until StopDrivingBack clears the route. Setup has to come first, since it
 * supplies the body and vehicle record that the rest works on.
 */
#include "traffic/AICarHandler.h"

#include <cmath>
#include <string>

#include "engine/core/Log.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Layers.h"
#include "engine/scene/Runtime.h"
#include "traffic/TrafficLaneManager.h"

using lk::Vector3;

// Must run once per car: the centre of mass offset is added to the body's current one, so a second
// call would shift it again. The unlit hazard model's starting position becomes the place where
// whichever model is visible is put. The closing status update gives a car created with low health
// its effects at once.
void AICarHandler::Setup(lk::RigidBody* NewRigidbody, VehicleTrafficData* NewVehicleData,
                         lk::SceneObject* NewHazardsOffTransform, lk::SceneObject* NewHazardsOnTransform) {
  SelfRigidbody_ = NewRigidbody;
  SelfVehicleData_ = NewVehicleData;
  HazardsActiveTransform = NewHazardsOnTransform;
  HazardsDisabledTrasform = NewHazardsOffTransform;
  if (HazardsDisabledTrasform) HazardsActivePos = HazardsDisabledTrasform->transform.LocalPosition();
  TimeSinceLastImpact = 0.0f;
  Config.FrontWheelsInitalRotations.clear();
  // An empty wheel slot still adds a zero entry, so indices keep matching the wheels.
  for (const auto& w : Config.FrontWheels)
    Config.FrontWheelsInitalRotations.push_back(w ? w->GetObject().transform.LocalEulerAngles() : Vector3{});
  if (NewRigidbody) NewRigidbody->SetCenterOfMass(NewRigidbody->CenterOfMass() + Config.CenterOfMass);
  if (VehicleBodyRenderer && VehicleBodyRenderer->material) VehicleBodyMaterials_ = {VehicleBodyRenderer->material};
  UpdateVehicleStatus();
}

// A wreck gets its inputs zeroed and the brakes set, and nothing else runs for it.
void AICarHandler::TrafficAIUpdate(float dt) {
  if (IsDestroyed) {
    Inputs.InputAcceleration = 0.0f;
    Inputs.InputBrake = 1.0f;
    Inputs.InputHorizontal = 0.0f;
    Inputs.IsHandbrakeActive = true;
    Inputs.WantedRPM = 0.0f;
    Inputs.Speed = 0.0f;
    Inputs.SpeedPercent = 0.0f;
    return;
  }
  TimeSinceLastImpact += dt;
  UpdateHazards(dt);
  if (VehicleHealth <= 0.0f) {
    // A burning car loses 0.05 health per second, so from 0 it takes 10 s to reach the explosion
    // at -0.5.
    VehicleHealth -= dt / 20.0f;
    UpdateVehicleStatus();
  }
  TrafficLaneManager* m = TrafficLaneManager::Instance.Get();
  if (m && m->TrafficActionWhenHit == TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin &&
      SelfVehicleData_ && !SelfVehicleData_->IsOnRoad) {
    // Inputs come first because UpdateVehicle reads them; the ray cast last is used from the next
    // update on.
    UpdateAIInputs(dt);
    UpdateVehicle(dt);
    UpdateRaycasts();
  }
}

// The speed cap applies under every hit policy; recording velocities and driving the wheels are
// for the rejoin policy alone.
void AICarHandler::TrafficAIFixedUpdate() {
  lk::RigidBody* b = SelfRigidbody_.Get();
  // Nothing the world did in the last step (a contact, a push out of another body) leaves the car
  // faster than it can go.
  if (b && !b->IsKinematic() && b->Velocity().SqrMagnitude() > MaxBodySpeed * MaxBodySpeed) b->SetVelocity(Bounded(b->Velocity()));
  TrafficLaneManager* m = TrafficLaneManager::Instance.Get();
  if (!m || m->TrafficActionWhenHit != TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin) return;
  if (b) {
    LastVelocity = Bounded(b->Velocity());
    LastAngularVelocity = b->AngularVelocity();
  }
  // The front wheels go first because they read WantedRPM, which UpdateRearWheels cuts while
  // braking.
  UpdateFrontWheels(GetRuntime().GetTime().FixedDeltaTime());
  UpdateRearWheels();
}

// The cached flag skips repeated switching, so the colliders must not be enabled or disabled
// elsewhere, or the flag would no longer match them.
void AICarHandler::SetWheelCollidersActive(bool WantActive) {
  if (CacheIsWheelColliderActive == WantActive) return;
  CacheIsWheelColliderActive = WantActive;
  for (auto& w : Config.FrontWheels)
    if (w) w->SetEnabled(WantActive);
  for (auto& w : Config.RearWheels)
    if (w) w->SetEnabled(WantActive);
}

// Both models stay in the scene and swap places; the hidden one is parked 10000 units below the
// car.
void AICarHandler::ShowHazardModel(bool lit) {
  if (HazardsActiveTransform) HazardsActiveTransform->transform.SetLocalPosition(lit ? HazardsActivePos : HazardsDisabledPos);
  if (HazardsDisabledTrasform) HazardsDisabledTrasform->transform.SetLocalPosition(lit ? HazardsDisabledPos : HazardsActivePos);
}

void AICarHandler::SetHazardsActive(bool WantActive) {
  IsHazardsActive = WantActive;
  ShowHazardModel(WantActive);
}

void AICarHandler::UpdateHazards(float dt) {
  if (IsHazardsActive) {
    TimeSinceHazardsChanged += dt;
    // Each phase lasts about 1 s; the excess over 1 s is dropped, not carried over.
    if (TimeSinceHazardsChanged >= 1.0f) {
      TimeSinceHazardsChanged = 0.0f;
      HazardsCurrentlyActive = !HazardsCurrentlyActive;
      ShowHazardModel(HazardsCurrentlyActive);
    }
  } else if (HazardsCurrentlyActive) {
    HazardsCurrentlyActive = false;
    ShowHazardModel(false);
  }
}

// -- hits and damage --

void AICarHandler::OnTriggerEnter(lk::Collider& other) {
  if (other.GetObject().CompareTag("Water")) InWater = true;
}

void AICarHandler::OnCollisionEnter(const lk::Collision& collision) {
  if (const lk::SceneObject* other = collision.OtherObject(); other && other->Layer() == lk::layer::kProps) ++PropHits;
  HandleImpact(&collision);
}

void AICarHandler::DebugBringOffRoad() { HandleImpact(nullptr); }

// A null collision skips sparks, sound and damage but still restarts the timer and can take the
// car off its lane.
void AICarHandler::HandleImpact(const lk::Collision* collision) {
  // One crash can report several contacts; those within 0.1 s of an accepted one are dropped. The
  // timer advances in TrafficAIUpdate.
  if (IsDestroyed || TimeSinceLastImpact < 0.1f) return;
  TimeSinceLastImpact = 0.0f;
  ++Hits;
  TrafficLaneManager* m = TrafficLaneManager::Instance.Get();
  bool playerHit = false;
  if (collision && m) {
    float v = collision->relativeVelocity.Magnitude();
    Vector3 c = collision->contacts.empty() ? GetTransform().Position() : collision->contacts.front().point;
    if (v >= 10.0f) m->ActivateSparkAt(c);
    if (lk::AudioSource* src = m->HitSource.Get()) {
      // Volume grows with impact speed: 30 on the big sound gives 0.75, 6 on the small one gives
      // 0.4.
      if (v >= 30.0f) src->PlayOneShot(m->BigHitSound, lk::Clamp(v / 40.0f, 0.3f, 2.0f));
      else src->PlayOneShot(m->SmallHitSound, lk::Clamp(v / 15.0f, 0.3f, 1.0f));
      src->pitch = GetRuntime().GetRandom().Range(0.9f, 1.1f);
      src->GetObject().transform.SetPosition(c);
    }
    const lk::SceneObject* other = collision->OtherObject();
    if (other && m->PlayerLayer.Contains(other->Layer())) {
      // A player hit at a relative speed of 25 costs 0.25, enough to make an intact car smoke.
      VehicleHealth -= v / 100.0f;
      UpdateVehicleStatus();
      playerHit = true;
      ++HitsByPlayer;
    }
  }
  if (SelfVehicleData_ && SelfVehicleData_->IsOnRoad) DetachVehicleFromRails();
  if (playerHit) RestorePlayerVelocity();
}

void AICarHandler::OnWeaponAttack(float Damage) {
  if (IsDestroyed) return;
  // A damage of 10 costs 0.5 health, so two such attacks set an intact car on fire.
  VehicleHealth -= Damage * 5.0f / 100.0f;
  UpdateVehicleStatus();
  DetachVehicleFromRails();
}

void AICarHandler::DamageVehicle(float DamageAmount) {
  VehicleHealth -= DamageAmount / 100.0f;
  UpdateVehicleStatus();
}

// Can be called at any time: each effect is created once, then just adjusted. The stages are
// tested in order within one call, so a large loss of health can bring smoke, fire and explosion
// together. Without a manager nothing happens, as it holds the templates.
void AICarHandler::UpdateVehicleStatus() {
  if (IsDestroyed) return;
  TrafficLaneManager* m = TrafficLaneManager::Instance.Get();
  if (!m) return;
  auto spawnChild = [&](const lk::TemplateRef& t, Vector3 localPos, Vector3 euler) -> lk::SceneObject& {
    lk::SceneObject& o = GetRuntime().Instantiate(*t, GetTransform().Position(), GetTransform().Rotation(), &GetObject());
    o.transform.SetLocalPosition(localPos);
    o.transform.SetLocalEulerAngles(euler);
    o.transform.SetLocalScale(Vector3::One());
    return o;
  };
  if (m->SmokeParticlesTemplate && VehicleHealth <= 0.75f) {
    // The test is on the particle system found, so the template must contain one; otherwise every
    // call would create another child.
    if (!SmokeParticles) {
      lk::SceneObject& o = spawnChild(m->SmokeParticlesTemplate, {0, 0, 2.75f}, {0, 180, 0});
      SmokeParticles = o.GetComponentInChildren<lk::ParticleSystem>(true);
    }
    if (lk::ParticleSystem* p = SmokeParticles.Get()) {
      // At health 0.75 the rate is 0.5 and the grey 0.875; at 0 they are 2 and 0.5.
      p->emissionRate = (1.0f - VehicleHealth) * 2.0f;
      float g = lk::Lerp(1.0f, 0.5f, 1.0f - VehicleHealth);
      p->startColor = lk::Color{g, g, g, 1.0f};
    }
  }
  if (m->FireParticlesTemplate && VehicleHealth <= 0.0f) {
    if (!FireParticles) {
      lk::SceneObject& o = spawnChild(m->FireParticlesTemplate, {0, 1.5f, 2.75f}, {-90, 180, 0});
      FireParticles = o.GetComponentInChildren<lk::ParticleSystem>(true);
      ++Fires;
    }
    if (lk::AudioSource* a = BurningAudioSource.Get()) {
      if (!a->IsPlaying()) a->Play();
      a->SetVolume(1.0f - VehicleHealth);
    }
    if (lk::ParticleSystem* p = FireParticles.Get()) p->emissionRate = (1.0f - VehicleHealth) * 5.0f;
  }
  if (m->ExplosionParticlesTemplate && VehicleHealth <= -0.5f) {
    if (!Explosion) Explosion = &spawnChild(m->ExplosionParticlesTemplate, {}, {});
    OnVehicleDestroyed();
  }
}

void AICarHandler::OnVehicleDestroyed() {
  // Counted before the flag is set, so a repeated call does not count the same wreck twice.
  if (!IsDestroyed) ++Explosions;
  IsDestroyed = true;
  TrafficLaneManager* m = TrafficLaneManager::Instance.Get();
  if (VehicleBodyRenderer && !VehicleBodyMaterials_.empty() && m && m->BurntMaterial)
    VehicleBodyRenderer->material = m->BurntMaterial;
}

void AICarHandler::ResetVehicle() {
  // Has to come before IsDestroyed is cleared, since just a wreck wears the burnt material.
  if (IsDestroyed && VehicleBodyRenderer && !VehicleBodyMaterials_.empty()) VehicleBodyRenderer->material = VehicleBodyMaterials_.front();
  VehicleHealth = 1.0f;
  IsDestroyed = false;
  SetHazardsActive(false);
  if (SmokeParticles) GetRuntime().Destroy(SmokeParticles->GetObject());
  // Clearing the references lets UpdateVehicleStatus create fresh effects after new damage.
  SmokeParticles.Reset();
  if (FireParticles) GetRuntime().Destroy(FireParticles->GetObject());
  FireParticles.Reset();
  if (Explosion) GetRuntime().Destroy(*Explosion);
  Explosion.Reset();
  // A repaired car is no longer on fire, so its fire sound stops with the flames.
  if (lk::AudioSource* a = BurningAudioSource.Get()) a->Stop();
}

// Clearing IsOnRoad is what lets TrafficAIUpdate start driving the car itself. A wreck, or a car
// without a manager, stays as it is.
void AICarHandler::DetachVehicleFromRails() {
  if (IsDestroyed) return;
  TrafficLaneManager* m = TrafficLaneManager::Instance.Get();
  if (!m) return;
  lk::RigidBody* b = SelfRigidbody_.Get();
  switch (m->TrafficActionWhenHit) {
    case TrafficLaneManager::ActionWhenHit::NothingIgnoreCollisions:
      return;
    case TrafficLaneManager::ActionWhenHit::StopBecomePhysical:
    case TrafficLaneManager::ActionWhenHit::SmartAIDynamicallyRejoin:
      SetWheelCollidersActive(true);
      if (SelfVehicleData_) {
        SelfVehicleData_->IsOnRoad = false;
        m->NoteOffLane(*SelfVehicleData_);
      }
      if (b) {
        b->SetKinematic(false);
        b->SetUseGravity(true);
        // It leaves its lane at the pace it drove there; what a kinematic body carried over from
        // being placed is not a speed it ever had.
        b->SetVelocity(Bounded(b->Velocity()));
      }
      if (m->TrafficActionWhenHit == TrafficLaneManager::ActionWhenHit::StopBecomePhysical) {
        SetHazardsActive(true);
        if (b) b->SetInterpolation(lk::RigidbodyInterpolation::None);
      } else {
        StartSequence(InitialRejoinPathDelay());
      }
      return;
  }
  // Reached just for a policy value that has no case above, as each case returns.
  GetLog().Error("This TrafficLaneManager action when hit does is not setup on how to handle a collision!");
}

// Writes a log line and changes no velocity.
void AICarHandler::RestorePlayerVelocity() {
  GetLog().Info("Developer notice! Call RestorePlayerVelocity in your vehicle script here!");
}

// Scaling keeps the direction: 40 m/s under a cap of 30 is multiplied by 0.75. A NaN or infinite
// length gives zero, as scaling could not repair it.
lk::Vector3 AICarHandler::Bounded(lk::Vector3 v) const {
  const float m = v.Magnitude();
  if (!std::isfinite(m)) return Vector3::Zero();
  return m > MaxBodySpeed ? v * (MaxBodySpeed / m) : v;
}

void AICarHandler::StopDrivingBack() {
  SetHazardsActive(false);
  SetWheelCollidersActive(false);
  PathData.HasPathGenerated = false;
  PathData.HasReachedDestination = false;
  PathData.GeneratedPath.clear();
  PathData.Path.reset();
  // Equal to the limit in HandleImpact, so the next hit counts at once.
  TimeSinceLastImpact = 0.1f;
}

// Puts back what the last physics step recorded; the values stay zero if the rejoin policy never
// ran.
void AICarHandler::RestoreAIVelocity() {
  if (lk::RigidBody* b = SelfRigidbody_.Get()) {
    b->SetVelocity(LastVelocity);
    b->SetAngularVelocity(LastAngularVelocity);
  }
}
