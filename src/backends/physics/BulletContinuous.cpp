// Continuous detection for bodies of any shape. Bullet clamps a fast body's motion only when its
// whole shape is convex, and every body here is a compound, so the world does it itself: after
// each step, each convex part of a fast body is swept from its pose at the start of the step to
// its new one, and the body is put back where the first part met something solid.
#include <algorithm>
#include <cmath>

#include "backends/physics/BulletWorldImpl.h"

namespace lk {

using namespace bullet;

namespace {

// Approaches shallower than this per step are left to the contact solver: it handles them, and
// a body resting on or sliding along a surface must not be held by its own contact. [m]
constexpr btScalar kAllowedPenetration = 0.02f;
// The body is put this far past the first touch, so the next step finds the contact (box pairs
// report only overlaps) and the solver takes the hit. [m]
constexpr btScalar kOverlap = 0.01f;
constexpr btScalar kStartTouch = 0.001f;  // [m]

struct SweepCallback final : btCollisionWorld::ClosestConvexResultCallback {
  SweepCallback(const btCollisionObject* mover, const btVector3& sweep, int group, int mask)
      : ClosestConvexResultCallback(btVector3(0, 0, 0), sweep), self(mover), motion(sweep) {
    m_collisionFilterGroup = group;
    m_collisionFilterMask = mask;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == self || !o->hasContactResponse() || o->getUserIndex3() == 1) return false;
    return ClosestConvexResultCallback::needsCollision(proxy);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    const btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    // Moving away from the surface, along it, or only a little into it: the solver's business.
    if (-n.dot(motion) <= kAllowedPenetration) return m_closestHitFraction;
    // Touching already at the start: the step's contacts had that one (and a cast from inside
    // a shape has no trustworthy normal).
    if (r.m_hitFraction * motion.length() < kStartTouch) return m_closestHitFraction;
    otherPart = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
  }
  const btCollisionObject* self;
  btVector3 motion;
  int otherPart = -1;
};

}  // namespace

void BulletPhysicsWorld::Impl::SweepFastBodies() {
  for (auto& bpp : bodies) {
    BodyProxy& bp = *bpp;
    if (!bp.rb || !bp.inWorld || bp.kinematic || !bp.compound || bp.parts.empty()) continue;
    if (bp.rb->CollisionDetection() == CollisionDetectionMode::Discrete || !bp.rb->DetectCollisions()) continue;
    btRigidBody& b = *bp.body;
    if (!b.isActive() || !b.getBroadphaseHandle()) continue;
    const btTransform from = bp.preStep;
    const btTransform to = b.getWorldTransform();
    const btVector3 motion = to.getOrigin() - from.getOrigin();
    if (motion.length2() <= kAllowedPenetration * kAllowedPenetration) continue;
    const int group = b.getBroadphaseHandle()->m_collisionFilterGroup;
    const int mask = b.getBroadphaseHandle()->m_collisionFilterMask;
    btScalar first = 1.0f;
    btVector3 normal(0, 0, 0), point(0, 0, 0);
    const btCollisionObject* other = nullptr;
    int selfPart = -1, otherPart = -1;
    for (int i = 0; i < bp.compound->getNumChildShapes(); ++i) {
      const btCollisionShape* s = bp.compound->getChildShape(i);
      if (!s->isConvex()) continue;
      const btTransform& local = bp.compound->getChildTransform(i);
      const btTransform a = from * local, z = to * local;
      // A turning body's parts move by more or less than its centre.
      SweepCallback cb(&b, z.getOrigin() - a.getOrigin(), group, mask);
      world.convexSweepTest(static_cast<const btConvexShape*>(s), a, z, cb, 0.0f);
      if (cb.hasHit() && cb.m_closestHitFraction < first) {
        first = cb.m_closestHitFraction;
        normal = cb.m_hitNormalWorld;
        point = cb.m_hitPointWorld;
        other = cb.m_hitCollisionObject;
        selfPart = i;
        otherPart = cb.otherPart;
      }
    }
    if (first >= 1.0f) continue;
    const btScalar f = std::min<btScalar>(1.0f, first + kOverlap / motion.length());
    btTransform at;
    at.setOrigin(from.getOrigin() + motion * f);
    at.setRotation(from.getRotation().slerp(to.getRotation(), f));
    b.proceedToTransform(at);
    world.updateSingleAabb(&b);
    // The hit takes the approach: the contact solver alone does not stop a fast body against a
    // thin triangle in one step. The contact event of the next step still reports it.
    const btVector3 v = b.getLinearVelocity();
    const btScalar vn = v.dot(normal);
    if (vn < 0.0f) {
      bp.sweptVel = v;
      bp.swept = true;
      b.setLinearVelocity(v - normal * vn);
    }
    const BodyProxy* otherBody = OwnerOf(other);
    const btVector3 otherVel =
        otherBody && otherBody->rb ? otherBody->preVel + otherBody->preAngVel.cross(point - otherBody->preCom) : btVector3(0, 0, 0);
    sweptHits.push_back({&b, selfPart, other, otherPart, point, normal, v - otherVel,
                         -normal * (vn < 0.0f ? vn : 0.0f) / (b.getInvMass() > 0.0f ? b.getInvMass() : 1.0f)});
    ++sweptStops;
  }
}

}  // namespace lk
