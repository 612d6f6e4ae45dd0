// The world on Bullet: set-up, the flush of registrations and changes before each step, the step
// and the drawn poses. Shapes, bodies, events, wheels, sweeps and casts live in files of those names.
#include "backends/physics/BulletPhysicsWorld.h"

#include <algorithm>
#include <cmath>

#include "backends/physics/BulletWorldImpl.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

namespace lk {

using namespace bullet;

namespace {

// Bends a new contact on a static mesh's triangle to the mesh's true surface normal: on the edge
// between two flat triangles Bullet reports the edge's normal, which kicks a sliding body up.
bool AdjustEdgeContact(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                       const btCollisionObjectWrapper* w1, int part1, int index1) {
  if (w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
  else if (w0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w0, w1, part0, index0);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pair filter

bool BulletPhysicsWorld::Impl::PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) || !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
    return false;
  const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
  const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
  const BodyProxy* b0 = OwnerOf(o0);
  if (b0 && b0 == OwnerOf(o1)) return false;  // a body's own triggers
  if (!o0->isStaticOrKinematicObject() || !o1->isStaticOrKinematicObject()) return true;
  // Static and kinematic objects never meet, except a trigger with something on a rigid body.
  return (!o0->hasContactResponse() && o1->getUserIndex2() == 1) || (!o1->hasContactResponse() && o0->getUserIndex2() == 1);
}

// ---------------------------------------------------------------------------------------------
// Bounds update

void bullet::DynamicsWorld::updateAabbs() {
  if (getForceUpdateAllAabbs()) {
    btDiscreteDynamicsWorld::updateAabbs();
    return;
  }
  impl.UpdateAwakeAabbs();
}

void bullet::DynamicsWorld::saveKinematicState(btScalar timeStep) {
  for (const auto& bp : impl.bodies)
    if (bp->inWorld && bp->kinematic && bp->body->getActivationState() != ISLAND_SLEEPING) bp->body->saveKinematicState(timeStep);
}

void bullet::DynamicsWorld::predictUnconstraintMotion(btScalar timeStep) {
  // A sleeping body's predicted pose is read by nothing before the step that wakes it
  // predicts it again (a body woken within a step is moved from its own pose).
  for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
    btRigidBody* body = m_nonStaticRigidBodies[i];
    if (body->isStaticOrKinematicObject() || body->getActivationState() == ISLAND_SLEEPING) continue;
    body->applyDamping(timeStep);
    body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
  }
}

void BulletPhysicsWorld::Impl::UpdateAwakeAabbs() {
  // Static colliders sleep from the start and nothing wakes them (Bullet activates a static
  // object only when forced): bodies and the triggers on them are all that can be awake.
  awake.clear();
  for (const auto& bp : bodies) {
    if (bp->inWorld && bp->body->isActive()) awake.push_back(bp->body.get());
    for (const ColliderProxy* cp : bp->triggers)
      if (cp->object && cp->object->isActive()) awake.push_back(cp->object.get());
  }
  // Bullet's order: it decides the order in which new pairs are found, and so the solver's.
  std::sort(awake.begin(), awake.end(),
            [](const btCollisionObject* a, const btCollisionObject* b) { return a->getWorldArrayIndex() < b->getWorldArrayIndex(); });
  for (btCollisionObject* o : awake) world.updateSingleAabb(o);
}

// ---------------------------------------------------------------------------------------------
// Impl set-up

BulletPhysicsWorld::Impl::Impl(BulletPhysicsWorld& o) : owner(o) {
  world.getPairCache()->setOverlapFilterCallback(&filter);
  // A moving object's broadphase box reaches ahead by its own half size, so a car at cruising
  // speed is re-inserted into the tree every few steps instead of every step.
  broadphase.setVelocityPrediction(1.0f);
  world.setForceUpdateAllAabbs(false);  // static objects are updated by hand when they move
  world.setInternalTickCallback(&Impl::PreTick, this, true);
  world.setGravity(ToBt(owner.Gravity()));
  world.getSolverInfo().m_numIterations = 7;
  gContactAddedCallback = &AdjustEdgeContact;  // runs only for objects flagged CF_CUSTOM_MATERIAL_CALLBACK
}

BulletPhysicsWorld::Impl::~Impl() {
  for (auto& jp : joints) RemoveJoint(*jp);
  for (auto& cp : colliders) RemoveStandalone(*cp);
  for (auto& bp : bodies) RemoveBody(*bp);
}

void BulletPhysicsWorld::Impl::Groups(int layer, bool detect, int& group, int& mask) const {
  if (!detect || layer < 0 || layer >= kLayerCount) {
    group = 0;
    mask = 0;
    return;
  }
  group = static_cast<int>(1u << layer);
  mask = static_cast<int>(owner.CollisionMask(layer).value);
}

BodyProxy* BulletPhysicsWorld::Impl::BodyOf(RigidBody* rb) const {
  if (!rb) return nullptr;
  PhysicsWorld::Slot& s = SlotOf(*rb);
  return s.World() == &owner ? static_cast<BodyProxy*>(ProxyOf(s)) : nullptr;
}

btTransform BulletPhysicsWorld::Impl::BodyTransform(const BodyProxy& bp) const {
  const Transform& t = bp.rb->GetTransform();
  const Quaternion q = t.Rotation();
  return Pose(t.Position() + q * bp.com, q);
}

void BulletPhysicsWorld::Impl::MarkSubtree(SceneObject& root) {
  pending = true;
  for (Collider* c : root.GetComponentsInChildren<Collider>(true)) {
    PhysicsWorld::Slot& s = SlotOf(*c);
    if (s.World() == &owner) static_cast<ColliderProxy*>(ProxyOf(s))->dirty = true;
  }
}


// ---------------------------------------------------------------------------------------------
// Dead records

void BulletPhysicsWorld::Impl::FreeDead() {
  if (!dead) return;
  dead = false;
  for (auto& jp : joints)
    if (!jp->j || (jp->a && !jp->a->rb) || (jp->b && !jp->b->rb)) {
      RemoveJoint(*jp);
      jp->dirty = true;
    }
  std::erase_if(joints, [](const auto& jp) { return !jp->j; });
  std::erase_if(wheels, [](const auto& wp) { return !wp->w; });
  for (auto& cp : colliders) {
    if (cp->c) continue;
    if (BodyProxy* o = cp->owner) {
      std::erase(o->parts, cp.get());
      std::erase(o->triggers, cp.get());
      if (cp->part) o->shapeDirty = true;
    }
    RemoveStandalone(*cp);
  }
  std::erase_if(colliders, [](const auto& cp) { return !cp->c; });
  for (auto& bp : bodies) {
    if (bp->rb) continue;
    RemoveBody(*bp);
    for (auto* list : {&bp->parts, &bp->triggers})
      for (ColliderProxy* cp : *list) {
        cp->owner = nullptr;
        cp->part = false;
        cp->dirty = true;
      }
  }
  std::erase_if(bodies, [](const auto& bp) { return !bp->rb; });
}

// ---------------------------------------------------------------------------------------------
// Flush and step

void BulletPhysicsWorld::Impl::Flush(bool forStep) {
  // Prepare takes in new and removed components only; poses and settings wait for the step.
  if (!forStep && !pending) return;
  // Something attached or detached: colliders may have changed owner without moving.
  const bool attached = pending;
  pending = false;
  FreeDead();
  SyncColliders(attached);
  int iterations = 0;
  for (auto& bp : bodies) {
    if (!bp->rb) continue;
    const std::uint32_t dirty = BodyAccess::TakeDirty(*bp->rb);
    ApplyBodySettings(*bp, dirty);
    SyncBodyPose(*bp, dirty);
    // A cast's flush sets poses too; the velocity belongs to the step alone.
    if (forStep && bp->selfSaved) SaveKinematicState(*bp, dirty);
    if (!bp->kinematic && bp->body->isActive())
      iterations = std::max(iterations, bp->rb->SolverIterations() + bp->rb->SolverVelocityIterations());
  }
  for (auto& jp : joints) {
    if (!jp->j) continue;
    SyncJoint(*jp);
    // A dormant ragdoll's joints hold nothing: both ends follow their animation.
    if (jp->constraint) jp->constraint->setEnabled(!(jp->a->kinematic && (!jp->b || jp->b->kinematic)));
  }
  world.getSolverInfo().m_numIterations = std::max(2, iterations);
  regrouped = false;
}

void BulletPhysicsWorld::Impl::PreTick(btDynamicsWorld* w, btScalar dt) {
  static_cast<Impl*>(w->getWorldUserInfo())->BeforeIntegration(static_cast<float>(dt));
}

void BulletPhysicsWorld::Impl::BeforeIntegration(float dt) {
  StepWheels(dt);
  for (auto& bpp : bodies) {
    BodyProxy& bp = *bpp;
    if (!bp.rb || !bp.inWorld) continue;
    RigidBody& rb = *bp.rb;
    btRigidBody& b = *bp.body;
    const BodyAccess::PendingForces f = BodyAccess::TakeForces(rb);
    bp.preCom = b.getCenterOfMassPosition();
    bp.preStep = b.getWorldTransform();
    if (bp.kinematic || !b.isActive()) {
      bp.preVel = b.getLinearVelocity();
      bp.preAngVel = b.getAngularVelocity();
      continue;
    }
    // Forces go in as impulses: a force left in Bullet's accumulator after the step is lost.
    if (f.any) {
      b.applyCentralImpulse(ToBt(f.force * dt + f.impulse));
      b.setLinearVelocity(b.getLinearVelocity() + ToBt(f.acceleration * dt + f.velocityChange) * b.getLinearFactor());
      b.applyTorqueImpulse(ToBt(f.torque * dt + f.angularImpulse));
      b.setAngularVelocity(b.getAngularVelocity() + ToBt(f.angularAcceleration * dt + f.angularVelocityChange));
    }
    btVector3 v = b.getLinearVelocity() / (1.0f + rb.Drag() * dt);
    btVector3 av = b.getAngularVelocity() / (1.0f + rb.AngularDrag() * dt);
    if (bp.constraints & kFreezeRotation) {
      const btMatrix3x3& basis = b.getWorldTransform().getBasis();
      btVector3 local = basis.transpose() * av;
      if (bp.constraints & kFreezeRotationX) local.setX(0);
      if (bp.constraints & kFreezeRotationY) local.setY(0);
      if (bp.constraints & kFreezeRotationZ) local.setZ(0);
      av = basis * local;
    }
    const btScalar maxW = rb.MaxAngularVelocity();
    if (av.length2() > maxW * maxW) av *= maxW / av.length();
    b.setLinearVelocity(v);
    b.setAngularVelocity(av);
    bp.preVel = bp.swept ? bp.sweptVel : v;
    bp.preAngVel = av;
    bp.swept = false;
  }
}

void BulletPhysicsWorld::Impl::WriteBack() {
  for (auto& bpp : bodies) {
    BodyProxy& bp = *bpp;
    if (!bp.rb || !bp.inWorld) continue;
    RigidBody& rb = *bp.rb;
    btRigidBody& b = *bp.body;
    if (bp.kinematic) {
      bp.lastKinematicVel = b.getLinearVelocity();
      BodyAccess::StoreState(rb, FromBt(b.getLinearVelocity()), FromBt(b.getAngularVelocity()), false);
      continue;
    }
    const bool sleeping = b.getActivationState() == ISLAND_SLEEPING;
    if (!sleeping || !rb.IsSleeping()) {
      const btTransform& T = b.getWorldTransform();
      const Quaternion q = FromBt(T.getRotation()).Normalized();
      const Vector3 p = FromBt(T.getOrigin()) - q * bp.com;
      Transform& t = rb.GetTransform();
      t.SetPositionAndRotation(p, q);
      bp.writtenPos = t.Position();
      bp.writtenRot = t.Rotation();
      SeeBody(bp);
      bp.prevPos = bp.curPos;
      bp.prevRot = bp.curRot;
      bp.curPos = bp.writtenPos;
      bp.curRot = bp.writtenRot;
    } else {
      bp.prevPos = bp.curPos;  // asleep: nothing left to blend
      bp.prevRot = bp.curRot;
    }
    BodyAccess::StoreState(rb, FromBt(b.getLinearVelocity()), FromBt(b.getAngularVelocity()), sleeping);
  }
}

// ---------------------------------------------------------------------------------------------
// The world's face

BulletPhysicsWorld::BulletPhysicsWorld(Runtime& runtime) : impl_(std::make_unique<Impl>(*this)), runtime_(runtime) {}

BulletPhysicsWorld::~BulletPhysicsWorld() {
  if (attached_) {
    runtime_.RemoveSystem(*this);
    if (&runtime_.Physics() == this) runtime_.SetPhysics(nullptr);
  }
  // Components outlive the world in a runtime that is torn down later; cut their links.
  for (auto& bp : impl_->bodies)
    if (bp->rb) Link(SlotOf(*bp->rb), nullptr, nullptr);
  for (auto& cp : impl_->colliders)
    if (cp->c) Link(SlotOf(*cp->c), nullptr, nullptr);
  for (auto& wp : impl_->wheels)
    if (wp->w) Link(SlotOf(*wp->w), nullptr, nullptr);
  for (auto& jp : impl_->joints)
    if (jp->j) Link(SlotOf(*jp->j), nullptr, nullptr);
}

void BulletPhysicsWorld::Attach() {
  if (!attached_) runtime_.AddSystem(*this);
  attached_ = true;
  runtime_.SetPhysics(this);
  runtime_.ForEachComponent([&](Component& c) {
    auto* b = dynamic_cast<Behaviour*>(&c);
    if (!b || !b->IsActiveAndEnabled()) return;
    if (auto* rb = dynamic_cast<RigidBody*>(b); rb && !SlotOf(*rb).World()) Attach(*rb);
    if (auto* col = dynamic_cast<Collider*>(b); col && !SlotOf(*col).World()) Attach(*col);
    if (auto* w = dynamic_cast<WheelCollider*>(b); w && !SlotOf(*w).World()) Attach(*w);
    if (auto* j = dynamic_cast<Joint*>(b); j && !SlotOf(*j).World()) Attach(*j);
  });
}

namespace {

template <class Proxy, class C>
Proxy& AddProxy(std::vector<std::unique_ptr<Proxy>>& list, C& c, C* Proxy::*field, BulletPhysicsWorld::Impl& im) {
  auto p = std::make_unique<Proxy>();
  p.get()->*field = &c;
  p->id = im.nextId++;
  im.pending = true;
  list.push_back(std::move(p));
  return *list.back();
}

// The record stays until the next flush, which frees what it held in Bullet.
template <class Proxy, class C>
void DropProxy(C* Proxy::*field, BulletPhysicsWorld::Impl& im, void* proxy) {
  static_cast<Proxy*>(proxy)->*field = nullptr;
  im.dead = im.pending = true;
}

}  // namespace

template <class Proxy, class C>
Proxy& BulletPhysicsWorld::Join(std::vector<std::unique_ptr<Proxy>>& list, C& c, C* Proxy::*field) {
  Proxy& p = AddProxy(list, c, field, *impl_);
  Link(SlotOf(c), this, &p);
  return p;
}

template <class Proxy, class C>
bool BulletPhysicsWorld::Leave(C& c, C* Proxy::*field) {
  Slot& slot = SlotOf(c);
  if (slot.World() != this) return false;
  DropProxy(field, *impl_, ProxyOf(slot));
  Link(slot, nullptr, nullptr);
  return true;
}

void BulletPhysicsWorld::Attach(RigidBody& c) {
  Join(impl_->bodies, c, &BodyProxy::rb);
  impl_->MarkSubtree(c.GetObject());
}

void BulletPhysicsWorld::Detach(RigidBody& c) {
  // Its colliders become static or join a body further up.
  if (Leave(c, &BodyProxy::rb)) impl_->MarkSubtree(c.GetObject());
}

void BulletPhysicsWorld::Attach(Collider& c) { Join(impl_->colliders, c, &ColliderProxy::c); }
void BulletPhysicsWorld::Detach(Collider& c) { Leave(c, &ColliderProxy::c); }

void BulletPhysicsWorld::Attach(WheelCollider& c) {
  WheelProxy& wp = Join(impl_->wheels, c, &WheelProxy::w);
  wp.spin = c.AngularSpeed();
  wp.angle = c.SpinAngle();
}
void BulletPhysicsWorld::Detach(WheelCollider& c) { Leave(c, &WheelProxy::w); }

void BulletPhysicsWorld::Attach(Joint& c) { Join(impl_->joints, c, &JointProxy::j); }
void BulletPhysicsWorld::Detach(Joint& c) { Leave(c, &JointProxy::j); }

const BulletPhysicsWorld::Stats& BulletPhysicsWorld::GetStats() const {
  const Impl& im = *impl_;
  stats_.bodies = static_cast<int>(im.bodies.size());
  stats_.awakeBodies = 0;
  for (const auto& bp : im.bodies)
    if (bp->rb && bp->inWorld && !bp->kinematic && bp->body->isActive()) ++stats_.awakeBodies;
  stats_.staticObjects = 0;
  for (const auto& cp : im.colliders)
    if (cp->object && !cp->owner) ++stats_.staticObjects;
  auto& world = const_cast<bullet::DynamicsWorld&>(im.world);
  stats_.overlappingPairs = world.getPairCache()->getNumOverlappingPairs();
  stats_.manifolds = im.dispatcher.getNumManifolds();
  stats_.touchingManifolds = 0;
  for (int i = 0; i < stats_.manifolds; ++i)
    if (const_cast<btCollisionDispatcher&>(im.dispatcher).getManifoldByIndexInternal(i)->getNumContacts() > 0) ++stats_.touchingManifolds;
  return stats_;
}

void BulletPhysicsWorld::SettingsChanged() {
  impl_->world.setGravity(ToBt(Gravity()));
  impl_->regrouped = true;
}

void BulletPhysicsWorld::FixedStep(float dt) {
  Impl& im = *impl_;
  if (!(dt > 0.0f)) return;
  im.stepDt = dt;
  im.Flush(true);
  // One step of exactly dt: with no substep count Bullet neither accumulates nor interpolates.
  im.world.stepSimulation(dt, 0, dt);
  im.BoundKinematicPushes(dt);
  im.SweepFastBodies();
  im.WriteBack();
  im.CollectEvents();
  // The last step of the frame leaves interpolated bodies at the blend for the frame's updates
  // and drawing (as far behind the physics pose as the time the next step still waits for).
  if (runtime_.GetTime().LastStepOfFrame()) im.ShowInterpolated(runtime_.GetTime().InterpolationFraction());

  stats_.steps++;
  stats_.collisionEvents = 0;
  stats_.triggerEvents = 0;

  DispatchEvents();
}

void BulletPhysicsWorld::Impl::ShowInterpolated(float alpha) {
  for (auto& bpp : bodies) {
    BodyProxy& bp = *bpp;
    if (!bp.rb || !bp.inWorld || bp.kinematic) continue;
    const RigidbodyInterpolation mode = bp.rb->Interpolation();
    if (mode == RigidbodyInterpolation::None && !bp.drawnInterpolated) continue;
    Transform& t = bp.rb->GetTransform();
    if (t.Position() != bp.writtenPos || t.Rotation() != bp.writtenRot) {  // moved by hand: that wins
      if (alpha < 0.0f) SettleHandMove(bp);
      continue;
    }
    Vector3 p = bp.curPos;
    Quaternion q = bp.curRot;
    if (alpha >= 0.0f && mode == RigidbodyInterpolation::Interpolate) {
      p = Vector3::Lerp(bp.prevPos, bp.curPos, alpha);
      q = Quaternion::Slerp(bp.prevRot, bp.curRot, alpha);
    } else if (alpha >= 0.0f && mode == RigidbodyInterpolation::Extrapolate) {
      p = bp.curPos + (bp.curPos - bp.prevPos) * alpha;
    }
    bp.drawnInterpolated = alpha >= 0.0f && mode != RigidbodyInterpolation::None;
    if (p == t.Position() && q == t.Rotation()) continue;
    t.SetPositionAndRotation(p, q);
    bp.writtenPos = t.Position();
    bp.writtenRot = t.Rotation();
    SeeBody(bp);
  }
}

void BulletPhysicsWorld::BeginFrame(double /*realDt*/) {
  // Fixed-step code sees the true pose; a frame without a step shows the blend at once.
  const Time& time = runtime_.GetTime();
  if (time.StepsThisFrame() > 0)
    impl_->ShowInterpolated(-1.0f);
  else
    impl_->ShowInterpolated(time.InterpolationFraction());
}

}  // namespace lk
