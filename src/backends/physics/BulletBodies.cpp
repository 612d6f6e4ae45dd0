// Rigid bodies and joints in Bullet: compound shapes, mass and locks, adding and removing,
// settings and hand moves taken over before a step.
#include <algorithm>
#include <cmath>

#include "backends/physics/BulletWorldImpl.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

namespace lk {

using namespace bullet;

void BulletPhysicsWorld::Impl::RemoveJoint(JointProxy& jp) {
  if (!jp.constraint) return;
  world.removeConstraint(jp.constraint.get());
  for (BodyProxy* b : {jp.a, jp.b})
    if (b) std::erase(b->joints, &jp);
  jp.constraint.reset();
  jp.a = jp.b = nullptr;
}

void BulletPhysicsWorld::Impl::RemoveBody(BodyProxy& bp) {
  if (bp.body && bp.inWorld) {
    world.removeRigidBody(bp.body.get());
    Unlisted(*bp.body);
  }
  bp.inWorld = false;
}


void BulletPhysicsWorld::Impl::ApplyMass(BodyProxy& bp) {
  RigidBody& rb = *bp.rb;
  btRigidBody& b = *bp.body;
  bp.mass = rb.Mass();
  bp.constraints = rb.Constraints();
  bp.kinematic = rb.IsKinematic();
  int flags = b.getCollisionFlags();
  if (bp.kinematic) {
    b.setMassProps(0, btVector3(0, 0, 0));
    b.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
  } else {
    b.setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    b.setMassProps(bp.mass, bp.inertia);
    // Rotation locks act on the body's own axes: the inverse inertia about a locked axis is 0,
    // so nothing can turn the body about it however it is oriented.
    btVector3 inv = b.getInvInertiaDiagLocal();
    if (bp.constraints & kFreezeRotationX) inv.setX(0);
    if (bp.constraints & kFreezeRotationY) inv.setY(0);
    if (bp.constraints & kFreezeRotationZ) inv.setZ(0);
    b.setInvInertiaDiagLocal(inv);
    b.updateInertiaTensor();
  }
  b.setLinearFactor(btVector3((bp.constraints & kFreezePositionX) ? 0 : 1, (bp.constraints & kFreezePositionY) ? 0 : 1,
                              (bp.constraints & kFreezePositionZ) ? 0 : 1));
  // Gyroscopic terms would turn the body about a locked axis.
  b.setFlags(b.getFlags() & ~(BT_ENABLE_GYROSCOPIC_FORCE_EXPLICIT | BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_WORLD |
                              BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY));
  BodyAccess::StoreInertia(rb, FromBt(bp.inertia));
}

void BulletPhysicsWorld::Impl::AddBody(BodyProxy& bp) {
  RigidBody& rb = *bp.rb;
  btRigidBody& b = *bp.body;
  // Gravity before adding: the world overwrites a body's gravity unless told not to.
  if (rb.UseGravity()) {
    b.setFlags(b.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    b.setGravity(ToBt(owner.Gravity()));
  } else {
    b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    b.setGravity(btVector3(0, 0, 0));
  }
  bp.layer = rb.GetObject().Layer();
  bp.detect = rb.DetectCollisions();
  const bool collides = bp.detect && !bp.parts.empty();
  int group, mask;
  Groups(bp.layer, collides, group, mask);
  b.setUserIndex3(collides ? 0 : 1);
  world.addRigidBody(&b, group, mask);
  Listed(b, true);
  bp.selfSaved = bp.kinematic && !collides;
  bp.stillSteps = 0;
  if (bp.selfSaved)
    b.forceActivationState(ISLAND_SLEEPING);  // nothing meets it: no bounds to keep (see SaveKinematicState)
  else if (bp.kinematic)
    b.forceActivationState(DISABLE_DEACTIVATION);  // moved by hand every step: never asleep
  else if (rb.IsSleeping())
    b.forceActivationState(ISLAND_SLEEPING);
  else {
    b.forceActivationState(ACTIVE_TAG);
    b.setDeactivationTime(0);
  }
  bp.inWorld = true;
}

void BulletPhysicsWorld::Impl::RebuildBody(BodyProxy& bp) {
  RigidBody& rb = *bp.rb;
  const Transform& t = rb.GetTransform();
  const Vector3 bpos = t.Position();
  const Quaternion brot = t.Rotation();
  const Quaternion inv = Quaternion::Inverse(brot);

  // Parts without a shape (an empty mesh) stay out of the compound.
  std::erase_if(bp.parts, [](ColliderProxy* cp) {
    if (cp->shape) return false;
    cp->childIndex = -1;
    return true;
  });
  Vector3 weighted{};
  float volume = 0.0f;
  for (ColliderProxy* cp : bp.parts) {
    const Transform& ct = cp->c->GetTransform();
    cp->localPos = inv * (ct.Position() - bpos);
    cp->localRot = (inv * ct.Rotation()).Normalized();
    cp->localWorld = CleanVersion(ct);
    const float v = std::max(cp->volume, 1e-6f);
    weighted += (cp->localPos + cp->localRot * cp->offset) * v;
    volume += v;
  }
  BodyAccess::StoreAutoCenterOfMass(rb, volume > 0.0f ? weighted / volume : Vector3{});
  bp.com = rb.CenterOfMass();

  auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(bp.parts.size()));
  for (std::size_t i = 0; i < bp.parts.size(); ++i) {
    ColliderProxy* cp = bp.parts[i];
    cp->childIndex = static_cast<int>(i);
    compound->addChildShape(Pose(cp->localPos - bp.com, cp->localRot) * Pose(cp->offset, {}), cp->shape.get());
  }
  if (!bp.placeholder) bp.placeholder = std::make_unique<btSphereShape>(kPlaceholderRadius);
  btCollisionShape* shape = bp.parts.empty() ? static_cast<btCollisionShape*>(bp.placeholder.get()) : compound.get();
  bp.inertia = btVector3(0, 0, 0);
  shape->calculateLocalInertia(rb.Mass(), bp.inertia);

  const btTransform pose = Pose(bpos + brot * bp.com, brot);
  if (!bp.body) {
    btRigidBody::btRigidBodyConstructionInfo info(rb.Mass(), nullptr, shape, bp.inertia);
    info.m_startWorldTransform = pose;
    info.m_friction = kFriction;
    bp.body = std::make_unique<btRigidBody>(info);
    bp.body->setUserPointer(&bp);
    bp.body->setUserIndex(kBodyTag);
    bp.body->setUserIndex2(1);
    bp.body->setLinearVelocity(ToBt(rb.Velocity()));
    bp.body->setAngularVelocity(ToBt(rb.AngularVelocity()));
  } else {
    RemoveBody(bp);
    bp.body->setCollisionShape(shape);
    bp.body->setWorldTransform(pose);
    bp.body->setInterpolationWorldTransform(pose);
  }
  bp.compound = std::move(compound);  // the old one goes only now that nothing points at it
  ApplyMass(bp);

  // Continuous detection sweeps a sphere that fits inside the body.
  btVector3 mn, mx;
  shape->getAabb(btTransform::getIdentity(), mn, mx);
  const btVector3 half = (mx - mn) * 0.5f;
  const float minHalf = std::max(0.02f, std::min({half.x(), half.y(), half.z()}));
  const bool ccd = rb.CollisionDetection() != CollisionDetectionMode::Discrete;
  bp.body->setCcdMotionThreshold(ccd ? minHalf : 0.0f);
  bp.body->setCcdSweptSphereRadius(ccd ? minHalf * 0.8f : 0.0f);
  bp.body->setSleepingThresholds(rb.SleepThreshold(), rb.SleepThreshold());
  bp.body->setDamping(0, 0);

  AddBody(bp);
  bp.writtenPos = bpos;
  bp.writtenRot = brot;
  bp.written = true;
  bp.curPos = bp.prevPos = bpos;
  bp.curRot = bp.prevRot = brot;
  SeeBody(bp);
  bp.shapeDirty = false;
  for (JointProxy* jp : bp.joints) jp->dirty = true;
}

void BulletPhysicsWorld::Impl::ApplyBodySettings(BodyProxy& bp, std::uint32_t dirty) {
  RigidBody& rb = *bp.rb;
  if (!bp.shapeDirty && (dirty & BodyAccess::kDirtyMass) && rb.CenterOfMass() != bp.com) bp.shapeDirty = true;
  if (bp.shapeDirty || !bp.body) {
    RebuildBody(bp);
    dirty |= BodyAccess::kDirtyFlags;
  } else if (dirty & BodyAccess::kDirtyMass) {
    if (rb.IsKinematic() != bp.kinematic) {
      // A new pair set: the body must leave the broadphase and come back.
      RemoveBody(bp);
      ApplyMass(bp);
      AddBody(bp);
    } else if (rb.Mass() != bp.mass || rb.Constraints() != bp.constraints) {
      ApplyMass(bp);
    }
  }
  btRigidBody& b = *bp.body;
  if (dirty & BodyAccess::kDirtyFlags) {
    const bool ccd = rb.CollisionDetection() != CollisionDetectionMode::Discrete;
    if (ccd != (b.getCcdMotionThreshold() > 0)) {
      bp.shapeDirty = true;
      RebuildBody(bp);
    }
    b.setSleepingThresholds(rb.SleepThreshold(), rb.SleepThreshold());
    const bool gravityOff = (b.getFlags() & BT_DISABLE_WORLD_GRAVITY) != 0;
    if (gravityOff == rb.UseGravity() || rb.DetectCollisions() != bp.detect) {
      RemoveBody(bp);
      AddBody(bp);
    }
  }
  if (regrouped || rb.GetObject().Layer() != bp.layer) {
    RemoveBody(bp);
    AddBody(bp);
  }
}

void BulletPhysicsWorld::Impl::SettleHandMove(BodyProxy& bp) {
  if (!bp.drawnInterpolated) return;
  Transform& t = bp.rb->GetTransform();
  const bool moved = t.Position() != bp.writtenPos, turned = t.Rotation() != bp.writtenRot;
  if (!moved && !turned) return;
  bp.drawnInterpolated = false;
  if (BodyAccess::PendingDirty(*bp.rb) & BodyAccess::kDirtyTeleport) return;  // a teleport is exact
  // The hand changed the blended pose it was shown; that change goes onto the physics pose, so
  // a turn made every frame adds to the body's own turning instead of replacing a step of it.
  const Vector3 p = moved ? bp.curPos + (t.Position() - bp.writtenPos) : bp.curPos;
  const Quaternion q = turned ? (bp.curRot * (Quaternion::Inverse(bp.writtenRot) * t.Rotation())).Normalized() : bp.curRot;
  t.SetPositionAndRotation(p, q);
}

void BulletPhysicsWorld::Impl::SyncBodyPose(BodyProxy& bp, std::uint32_t dirty) {
  RigidBody& rb = *bp.rb;
  btRigidBody& b = *bp.body;
  const Transform& t = rb.GetTransform();
  // Untouched since the world last wrote or read it: Bullet already has this pose.
  const bool unchanged = bp.seen && t.WorldVersion() == bp.seenWorld;
  if (!unchanged || dirty != 0) {
    if (!bp.kinematic) SettleHandMove(bp);
    const Vector3 p = t.Position();
    const Quaternion q = t.Rotation();
    const btTransform pose = Pose(p + q * bp.com, q);
    if (bp.kinematic) {
      // Bullet derives the step's velocity from the interpolation pose to this target.
      b.setWorldTransform(pose);
      if (dirty & BodyAccess::kDirtyTeleport) b.setInterpolationWorldTransform(pose);
    } else {
      if (!bp.written || p != bp.writtenPos || q != bp.writtenRot) {
        b.setWorldTransform(pose);
        b.setInterpolationWorldTransform(pose);
        b.activate(true);
        world.updateSingleAabb(&b);
        bp.writtenPos = p;
        bp.writtenRot = q;
        bp.written = true;
        bp.curPos = bp.prevPos = p;
        bp.curRot = bp.prevRot = q;
      }
      if (dirty & BodyAccess::kDirtySleep) {
        b.setLinearVelocity(btVector3(0, 0, 0));
        b.setAngularVelocity(btVector3(0, 0, 0));
        b.forceActivationState(ISLAND_SLEEPING);
      } else {
        if (dirty & BodyAccess::kDirtyVelocity) {
          b.setLinearVelocity(ToBt(rb.Velocity()));
          b.setAngularVelocity(ToBt(rb.AngularVelocity()));
        }
        if (dirty & BodyAccess::kDirtyWake) b.activate(true);
      }
    }
    SeeBody(bp);
  }
  // Parts that moved on the body (a wheel on its axle, say) follow without a rebuild. A body at
  // rest that nothing touched this step is left alone: its parts are read again once it wakes.
  if (bp.parts.empty() || (!bp.kinematic && !b.isActive() && dirty == 0)) return;
  const Vector3 p = t.Position();
  const Quaternion inv = Quaternion::Inverse(t.Rotation());
  bool moved = false;
  for (ColliderProxy* cp : bp.parts) {
    if (&cp->c->GetObject() == &rb.GetObject()) continue;  // always at the body's own origin
    const Transform& ct = cp->c->GetTransform();
    const std::uint32_t version = CleanVersion(ct);
    if (unchanged && version == cp->localWorld) continue;  // neither the part nor the body moved
    cp->localWorld = version;
    const Vector3 lp = inv * (ct.Position() - p);
    const Quaternion lr = (inv * ct.Rotation()).Normalized();
    if (Vector3::Distance(lp, cp->localPos) < 1e-5f && Quaternion::Dot(lr, cp->localRot) > 0.9999999f) continue;
    cp->localPos = lp;
    cp->localRot = lr;
    bp.compound->updateChildTransform(cp->childIndex, Pose(lp - bp.com, lr) * Pose(cp->offset, {}), false);
    moved = true;
  }
  if (moved) {
    bp.compound->recalculateLocalAabb();
    world.updateSingleAabb(&b);
  }
}

void BulletPhysicsWorld::Impl::SaveKinematicState(BodyProxy& bp, std::uint32_t dirty) {
  btRigidBody& b = *bp.body;
  // Not moved since a step that already found it standing: the same poses give the same velocity.
  const bool still = b.getWorldTransform() == b.getInterpolationWorldTransform();
  if (still && bp.stillSteps > 0 && dirty == 0) return;
  b.saveKinematicState(stepDt);
  bp.stillSteps = still ? bp.stillSteps + 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Joints

void BulletPhysicsWorld::Impl::SyncJoint(JointProxy& jp) {
  if (!jp.dirty) return;
  Joint& j = *jp.j;
  BodyProxy* a = BodyOf(j.GetComponent<RigidBody>());
  BodyProxy* b = j.connectedBody ? BodyOf(j.connectedBody.Get()) : nullptr;
  if (!a || !a->rb || !a->inWorld || (j.connectedBody && (!b || !b->rb || !b->inWorld)) || a == b) return;
  RemoveJoint(jp);
  const Transform& t = j.GetTransform();
  const Vector3 pivot = t.TransformPoint(j.anchor);
  Vector3 axis = t.TransformDirection(j.axis).Normalized();
  if (axis.SqrMagnitude() < 0.5f) axis = t.Right();
  Vector3 swing = Vector3::Right();
  if (auto* cj = dynamic_cast<CharacterJoint*>(&j)) swing = t.TransformDirection(cj->swingAxis);
  swing = Vector3::ProjectOnPlane(swing, axis).Normalized();
  if (swing.SqrMagnitude() < 0.5f) swing = Vector3::ProjectOnPlane(std::fabs(axis.y) < 0.9f ? Vector3::Up() : Vector3::Right(), axis).Normalized();
  const Vector3 third = Vector3::Cross(axis, swing);

  btTypedConstraint* made = nullptr;
  auto frames = [&](const btMatrix3x3& basis, btTransform& fa, btTransform& fb) {
    const btTransform w(basis, ToBt(pivot));
    fa = a->body->getWorldTransform().inverse() * w;
    fb = b ? b->body->getWorldTransform().inverse() * w : w;
  };
  if (auto* h = dynamic_cast<HingeJoint*>(&j)) {
    // Bullet hinges turn about the frame's z axis.
    btMatrix3x3 basis(swing.x, third.x, axis.x, swing.y, third.y, axis.y, swing.z, third.z, axis.z);
    btTransform fa, fb;
    frames(basis, fa, fb);
    auto* c = b ? new btHingeConstraint(*a->body, *b->body, fa, fb) : new btHingeConstraint(*a->body, fa);
    if (h->useLimits) c->setLimit(h->minAngle * kDeg2Rad, h->maxAngle * kDeg2Rad);
    made = c;
  } else {
    // Cone-twist: twist about the frame's x axis.
    btMatrix3x3 basis(axis.x, swing.x, third.x, axis.y, swing.y, third.y, axis.z, swing.z, third.z);
    btTransform fa, fb;
    frames(basis, fa, fb);
    auto* c = b ? new btConeTwistConstraint(*a->body, *b->body, fa, fb) : new btConeTwistConstraint(*a->body, fa);
    float s1 = 40, s2 = 40, twist = 45;
    if (auto* cj = dynamic_cast<CharacterJoint*>(&j)) {
      s1 = cj->swing1Limit;
      s2 = cj->swing2Limit;
      twist = std::max(std::fabs(cj->lowTwistLimit), std::fabs(cj->highTwistLimit));
    }
    c->setLimit(std::clamp(s2, 0.0f, 180.0f) * kDeg2Rad, std::clamp(s1, 0.0f, 180.0f) * kDeg2Rad, std::clamp(twist, 0.0f, 180.0f) * kDeg2Rad);
    made = c;
  }
  jp.constraint.reset(made);
  world.addConstraint(made, true);  // joined bodies do not collide with each other
  jp.a = a;
  jp.b = b;
  a->joints.push_back(&jp);
  if (b) b->joints.push_back(&jp);
  jp.dirty = false;
}

}  // namespace lk
