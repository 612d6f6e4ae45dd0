// The ray-cast wheels (model in engine/physics/WheelCollider.h), run before each Bullet integration.
#include <algorithm>
#include <cmath>
#include <utility>

#include "backends/physics/BulletWorldImpl.h"
#include "engine/scene/SceneObject.h"
#include "engine/core/Time.h"

namespace lk {

using namespace bullet;

namespace {

// Slips divide by the rolling speed; below this they would blow up at a standstill. [m/s]
constexpr float kMinSlipSpeed = 1.0f;
constexpr float kTwoPi = 6.28318531f;
// Below this cosine between the ray and the ground normal the compression rate is taken as at it:
// a ray grazing a wall would turn any approach into an endless rate.
constexpr float kMinRaySlant = 0.2f;

float Peak(const WheelFrictionCurve& c) { return std::max(c.extremumValue, c.asymptoteValue) * c.stiffness; }

// The forward force of a free (unbraked) wheel, found with the slip it leaves at the end of the
// step rather than the slip the motor alone would leave: a wheel this light spins up within one
// step by far more than the tyre's grip range, so a force read off that overshoot sits on the
// curve's sliding tail however little torque the tyre could have held. `slip` is the slip speed
// with the motor's spin this step [m/s], `give` how much each newton of tyre force takes off it
// within the step [m/s per N], `rolling` the slip's divisor [m/s]. The tyre grips when it can:
// of the forces that agree with the curve, the one nearest to rolling. Returns the force along
// the wheel's forward (against the slip) and the slip ratio it leaves.
std::pair<float, float> FreeWheelForce(const WheelFrictionCurve& curve, float load, float slip, float give, float rolling) {
  if (slip == 0.0f || !(load > 0.0f) || !(give > 0.0f)) return {0.0f, slip / rolling};
  const float size = std::fabs(slip);
  const float most = size / give;  // what stops the slip: the wheel rolls at the step's end
  auto excess = [&](float m) { return m - load * curve.Evaluate((size - m * give) / rolling); };
  // At most the slip of the curve's peak left: the grip side, where a stronger force leaves less
  // slip and the curve asks for less. Past it the tyre slides.
  const float atPeak = most - std::max(curve.extremumSlip, 0.0f) * rolling / give;
  float lo = 0.0f, hi = most;
  if (atPeak > 0.0f && excess(atPeak) <= 0.0f)
    lo = atPeak;
  else if (atPeak > 0.0f)
    hi = atPeak;
  for (int i = 0; i < 40 && hi - lo > 1e-4f * std::max(1.0f, hi); ++i) {
    const float mid = 0.5f * (lo + hi);
    (excess(mid) > 0.0f ? hi : lo) = mid;
  }
  const float m = 0.5f * (lo + hi);
  const float left = std::copysign(size - m * give, slip);
  return {-std::copysign(m, slip), left / rolling};
}

}  // namespace

void BulletPhysicsWorld::Impl::StepWheels(float dt) {
  struct Item {
    BodyProxy* body;
    WheelProxy* wheel;
    float z;
  };
  static thread_local std::vector<Item> items;
  items.clear();
  for (auto& wpp : wheels) {
    WheelProxy& wp = *wpp;
    if (!wp.w) continue;
    BodyProxy* bp = BodyOf(wp.w->AttachedRigidbody());
    if (!bp || !bp->rb || !bp->inWorld) {
      // No body to push: the wheel only spins.
      WheelCollider& w = *wp.w;
      const float r = std::max(w.radius, 1e-3f);
      const float inertia = 0.5f * std::max(w.mass, 1e-3f) * r * r;
      wp.spin = wheel_model::IntegrateSpin(wp.spin, w.motorTorque, 0, r, inertia, w.wheelDampingRate, w.brakeTorque, dt);
      wp.angle = std::fmod(wp.angle + wp.spin * dt, kTwoPi);
      WheelAccess::StepResult res;
      res.spin = wp.spin;
      res.spinAngle = wp.angle;
      WheelAccess::StoreResult(w, res);
      continue;
    }
    const Transform& bt = bp->rb->GetTransform();
    const Vector3 local = Quaternion::Inverse(bt.Rotation()) * (wp.w->GetTransform().TransformPoint(wp.w->center) - bt.Position());
    items.push_back({bp, &wp, local.z});
  }
  // By body, then in attach order; std::sort needs no buffer, where stable_sort takes one every step.
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.body->id != b.body->id ? a.body->id < b.body->id : a.wheel->id < b.wheel->id; });

  for (std::size_t i = 0; i < items.size();) {
    std::size_t end = i;
    while (end < items.size() && items[end].body == items[i].body) ++end;
    BodyProxy& bp = *items[i].body;
    const std::size_t n = end - i;
    // Load share by the lever rule along the body's z, between its front-most and rear-most wheels.
    float zFront = items[i].z, zRear = items[i].z;
    for (std::size_t k = i; k < end; ++k) {
      zFront = std::max(zFront, items[k].z);
      zRear = std::min(zRear, items[k].z);
    }
    const float mass = bp.rb->Mass();
    const float span = zFront - zRear;
    const float mid = 0.5f * (zFront + zRear);
    std::size_t nFront = 0;
    for (std::size_t k = i; k < end; ++k)
      if (items[k].z > mid) ++nFront;
    const float frontShare = span > 1e-3f ? Clamp01((bp.rb->CenterOfMass().z - zRear) / span) : 0.5f;

    btRigidBody& body = *bp.body;
    if (!bp.kinematic && !body.isActive())
      for (std::size_t k = i; k < end; ++k)
        if (items[k].wheel->w->motorTorque != 0.0f) body.activate(true);

    // Suspension first, every wheel from the body's motion at the start of the step (one wheel's
    // support impulse would otherwise show up in the next one's compression rate); then the
    // tyres, each seeing the slip that the support and the wheels before it left.
    contacts.resize(n);
    for (std::size_t k = i; k < end; ++k) {
      float share;
      if (span <= 1e-3f || nFront == 0 || nFront == n)
        share = mass / static_cast<float>(n);
      else if (items[k].z > mid)
        share = mass * frontShare / static_cast<float>(nFront);
      else
        share = mass * (1.0f - frontShare) / static_cast<float>(n - nFront);
      ProbeWheel(*items[k].wheel, bp, share, contacts[k - i]);
    }
    wheelsOf.resize(n);
    for (std::size_t k = i; k < end; ++k) wheelsOf[k - i] = items[k].wheel->w;
    SuspensionLoads(body, wheelsOf.data(), contacts.data(), n, dt);
    for (std::size_t k = i; k < end; ++k) ApplySuspension(body, contacts[k - i], dt);
    for (std::size_t k = i; k < end; ++k) StepTyre(*items[k].wheel, body, contacts[k - i], dt);
    i = end;
  }
}

void BulletPhysicsWorld::Impl::ProbeWheel(WheelProxy& wp, BodyProxy& bp, float sprungMass, WheelContact& c) {
  WheelCollider& w = *wp.w;
  btRigidBody& body = *bp.body;
  const Transform& t = w.GetTransform();
  const Quaternion q = t.Rotation();
  c = WheelContact{};
  c.up = q * Vector3::Up();
  c.right = q * Vector3::Right();
  const Vector3 origin = t.TransformPoint(w.center);
  c.radius = std::max(w.radius, 1e-3f);
  const float travel = std::max(w.suspensionDistance, 0.0f);
  const float length = travel + c.radius;
  c.inertia = 0.5f * std::max(w.mass, 1e-3f) * c.radius * c.radius;
  c.sprungMass = sprungMass;

  // A wheel coming down faster than its ray reaches in a step would pass the ground between two
  // probes: the ray starts as far above the wheel as the wheel falls in a step, and ground found
  // there reads as a fully compressed spring.
  const Vector3 hub = FromBt(body.getVelocityInLocalPoint(ToBt(origin) - body.getCenterOfMassPosition()));
  const float lead = std::max(0.0f, -Vector3::Dot(hub, c.up)) * kFixedStep;
  const btVector3 from = ToBt(origin + c.up * lead), to = ToBt(origin - c.up * length);
  // Triggers are never ground; nor is the wheel's own body.
  RayCallback ray(*this, from, to, w.groundMask, QueryTriggers::Ignore, &body);
  world.rayTest(from, to, ray);
  // A sleeping body stays put: its wheels report the ground but push nothing.
  c.pushes = !bp.kinematic && body.isActive();
  if (!ray.hasHit() || !ray.hit) return;

  c.grounded = true;
  c.ground = ray.hit;
  c.point = FromBt(ray.m_hitPointWorld);
  c.normal = FromBt(ray.m_hitNormalWorld).Normalized();
  if (Vector3::Dot(c.normal, c.up) < 0.0f) c.normal = -c.normal;
  c.compression = std::clamp(length - (ray.m_closestHitFraction * (length + lead) - lead), 0.0f, travel);
  c.groundBody = const_cast<btRigidBody*>(btRigidBody::upcast(ray.m_collisionObject));
  if (c.groundBody && c.groundBody->isStaticOrKinematicObject()) {
    c.groundVelocityBody = c.groundBody;
    c.groundBody = nullptr;
  } else {
    c.groundVelocityBody = c.groundBody;
  }

  // The rate at which the hit distance along the ray shrinks: the approach speed along the ground
  // normal over the ray's slant to it. The body's up axis alone would turn speed along flat ground
  // into damping as soon as the body pitches.
  const float slant = std::max(Vector3::Dot(c.normal, c.up), kMinRaySlant);
  c.xDot = -Vector3::Dot(PointVelocity(body, c), c.normal) / slant;
  c.travel = travel;
}

void BulletPhysicsWorld::Impl::SuspensionLoads(btRigidBody& body, WheelCollider* const* bodyWheels, WheelContact* cs, std::size_t n,
                                               float dt) {
  // The dampers act together: one wheel's damping impulse moves the others' contacts too (a pitch
  // of the body). Capping each by 1 / (its row of the contact coupling matrix) keeps the joint
  // impulse from overshooting, which would chatter.
  const btMatrix3x3& invI = body.getInvInertiaTensorWorld();
  const btVector3 com = body.getCenterOfMassPosition();
  btVector3 rn[8], a[8];
  const std::size_t m = std::min<std::size_t>(n, 8);
  for (std::size_t i = 0; i < m; ++i) {
    rn[i] = (ToBt(cs[i].point) - com).cross(ToBt(cs[i].up));
    a[i] = invI * rn[i];
  }
  for (std::size_t i = 0; i < n; ++i) {
    WheelContact& c = cs[i];
    if (!c.grounded) continue;
    const WheelCollider& w = *bodyWheels[i];
    float row = 0.0f;
    for (std::size_t j = 0; j < n; ++j) {
      if (!cs[j].grounded) continue;
      if (i < m && j < m) {
        row += std::fabs(body.getInvMass() * ToBt(c.up).dot(ToBt(cs[j].up) * body.getLinearFactor()) + rn[i].dot(a[j]));
      } else if (i == j) {
        row += body.computeImpulseDenominator(ToBt(c.point), ToBt(c.up));
      }
    }
    if (c.groundBody) row += c.groundBody->computeImpulseDenominator(ToBt(c.point), ToBt(c.up));
    const float effective = row > 0.0f ? std::min(c.sprungMass, 1.0f / row) : c.sprungMass;
    c.load = wheel_model::SuspensionForce(w.suspensionSpring, c.travel, c.sprungMass, owner.Gravity().Magnitude(),
                                          w.suspensionPreload, c.compression, c.xDot, dt, effective);
    if (!c.pushes) c.load = 0.0f;
  }
}

Vector3 BulletPhysicsWorld::Impl::PointVelocity(const btRigidBody& body, const WheelContact& c) {
  const btVector3 P = ToBt(c.point);
  btVector3 v = body.getVelocityInLocalPoint(P - body.getCenterOfMassPosition());
  if (c.groundVelocityBody) v -= c.groundVelocityBody->getVelocityInLocalPoint(P - c.groundVelocityBody->getCenterOfMassPosition());
  return FromBt(v);
}

void BulletPhysicsWorld::Impl::StepTyre(WheelProxy& wp, btRigidBody& body, WheelContact& c, float dt) {
  WheelCollider& w = *wp.w;
  const float r = c.radius;
  const float brake = std::max(0.0f, w.brakeTorque);
  WheelAccess::StepResult res;
  res.sprungMass = c.sprungMass;
  if (!c.grounded) {
    wp.spin = wheel_model::IntegrateSpin(wp.spin, w.motorTorque, 0, r, c.inertia, w.wheelDampingRate, brake, dt);
  } else {
    const Vector3 n = c.normal;
    const Vector3 axle = Quaternion::AngleAxis(w.steerAngle, c.up) * c.right;
    Vector3 f = Vector3::Cross(axle, n).Normalized();
    if (f.SqrMagnitude() < 0.5f) f = Vector3::Cross(c.right, n).Normalized();
    const Vector3 s = Vector3::Cross(n, f);
    const Vector3 v = PointVelocity(body, c);
    const float vf = Vector3::Dot(v, f);
    const float vs = Vector3::Dot(v, s);

    // Slip from the spin the motor, damping and brake would leave: the tyre force then works
    // against what the wheel will do this step, not what it did.
    const float spinPred = wheel_model::IntegrateSpin(wp.spin, w.motorTorque, 0, r, c.inertia, w.wheelDampingRate, brake, dt);
    const float slipSpeed = vf - spinPred * r;
    const float denom = std::max(std::fabs(vf), kMinSlipSpeed);
    const float kappa = slipSpeed / denom;
    const float beta = std::atan2(vs, denom);
    const float load = c.load;
    float ff = kappa == 0.0f ? 0.0f : -std::copysign(w.forwardFriction.Evaluate(kappa), kappa) * load;
    float slipLeft = kappa;
    float fs = beta == 0.0f ? 0.0f : -std::copysign(w.sidewaysFriction.Evaluate(beta), beta) * load;
    const float pf = Peak(w.forwardFriction) * load, ps = Peak(w.sidewaysFriction) * load;
    // A wheel the brake stops within the step is held: it is part of the body, not a free
    // flywheel. Crawling, it grips up to the curve's peak like a tyre that does not slide.
    const bool held = brake > 0.0f && spinPred == 0.0f;
    // Crawling on a held wheel, the tyre also takes what gravity adds along it within the step
    // (a wheel after it sees what is left), so a braked bike stands on a slope instead of creeping.
    float stopSlip = slipSpeed;
    if (held && std::fabs(vf) < kMinSlipSpeed) {
      stopSlip = slipSpeed + Vector3::Dot(FromBt(body.getGravity()), f) * dt;
      if (stopSlip != 0.0f) ff = -std::copysign(pf, stopSlip);
    }
    const btVector3 P = ToBt(c.point);
    const btVector3 Papp = ToBt(c.point + c.up * w.forceAppPointDistance);
    float invF = body.computeImpulseDenominator(Papp, ToBt(f));
    float invS = body.computeImpulseDenominator(Papp, ToBt(s));
    if (c.groundBody) {
      invF += c.groundBody->computeImpulseDenominator(P, ToBt(f));
      invS += c.groundBody->computeImpulseDenominator(P, ToBt(s));
    }
    if (!held && c.pushes) {
      const auto [force, left] = FreeWheelForce(w.forwardFriction, load, slipSpeed, (invF + r * r / c.inertia) * dt, denom);
      ff = force;
      slipLeft = left;
    }
    if (pf > 0.0f && ps > 0.0f) {
      const float e = (ff / pf) * (ff / pf) + (fs / ps) * (fs / ps);
      if (e > 1.0f) {
        const float k = 1.0f / std::sqrt(e);
        ff *= k;
        fs *= k;
      }
    }
    // No more force than stops the slip within the step: an explicit tyre force flips sign
    // from step to step at low speed.
    if (c.pushes) {
      // What stops the slip: a held wheel takes the body's mass only, as long as its brake can
      // bear the tyre torque; a turning wheel gives way with its own inertia.
      float stopF = std::fabs(slipSpeed) / ((invF + r * r / c.inertia) * dt);
      if (held) {
        // Held, the wheel passes the body's stopping force as far as its brake bears the torque.
        const float heldStop = invF > 0.0f ? std::fabs(stopSlip) / (invF * dt) : stopF;
        stopF = std::max(stopF, std::min(heldStop, (brake + std::fabs(w.motorTorque)) / r));
      }
      const float stopS = invS > 0.0f ? std::fabs(vs) / (invS * dt) : 0.0f;
      ff = std::clamp(ff, -stopF, stopF);
      fs = std::clamp(fs, -stopS, stopS);
      // Applied at once, so the next wheel on this body sees the slip this one left.
      const btVector3 J = ToBt((f * ff + s * fs) * dt);
      body.applyImpulse(J, Papp - body.getCenterOfMassPosition());
      if (c.groundBody) {
        c.groundBody->activate(true);
        c.groundBody->applyImpulse(-J, P - c.groundBody->getCenterOfMassPosition());
      }
    } else {
      ff = fs = 0.0f;
    }
    wp.spin = wheel_model::IntegrateSpin(wp.spin, w.motorTorque, ff, r, c.inertia, w.wheelDampingRate, brake, dt);

    res.grounded = true;
    res.compression = c.compression;
    res.hit.point = c.point;
    res.hit.normal = n;
    res.hit.forwardDir = f;
    res.hit.sidewaysDir = s;
    res.hit.force = load;
    res.hit.forwardSlip = slipLeft;
    res.hit.sidewaysSlip = beta;
    res.hit.forwardForce = ff;
    res.hit.sidewaysForce = fs;
    res.hit.collider = c.ground->c;
  }
  wp.angle = std::fmod(wp.angle + wp.spin * dt, kTwoPi);
  res.spin = wp.spin;
  res.spinAngle = wp.angle;
  WheelAccess::StoreResult(w, res);
}

void BulletPhysicsWorld::Impl::ApplySuspension(btRigidBody& body, const WheelContact& c, float dt) {
  if (!c.grounded || !c.pushes || c.load <= 0.0f) return;
  const btVector3 P = ToBt(c.point);
  const btVector3 J = ToBt(c.normal * (c.load * dt));
  body.applyImpulse(J, P - body.getCenterOfMassPosition());
  if (c.groundBody) {
    c.groundBody->activate(true);
    c.groundBody->applyImpulse(-J, P - c.groundBody->getCenterOfMassPosition());
  }
}

}  // namespace lk
