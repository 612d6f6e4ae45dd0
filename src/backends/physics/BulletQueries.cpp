// Casts against the Bullet world, filtered per collider by layer and trigger flag. A cast takes in
// nothing (no registration, pose or bounds): a flush run for a cast would reorder Bullet's
// objects and pairs against a run without it, and so change where everything ends.
#include <algorithm>
#include <cmath>

#include "backends/physics/BulletWorldImpl.h"
#include "engine/scene/SceneObject.h"

namespace lk {

using namespace bullet;

namespace {

// Casts longer than this are cut: Bullet works in fractions of the cast length. [m]
constexpr float kLongestCast = 1.0e5f;

}  // namespace

// Finds the collider behind a Bullet object. A collider with an object of its own is that object's
// user pointer; on a body, the child index picks the part, so the order of parts has to match the
// order of the compound's children. Without a usable index, a body answers only if it has exactly
// one part, since with more the hit could belong to any of them.
ColliderProxy* BulletPhysicsWorld::Impl::Resolve(const btCollisionObject* o, int childIndex) const {
  if (!o) return nullptr;
  if (o->getUserIndex() == kColliderTag) return static_cast<ColliderProxy*>(o->getUserPointer());
  if (o->getUserIndex() != kBodyTag) return nullptr;
  const auto* bp = static_cast<const BodyProxy*>(o->getUserPointer());
  if (childIndex >= 0 && static_cast<std::size_t>(childIndex) < bp->parts.size()) return bp->parts[static_cast<std::size_t>(childIndex)];
  return bp->parts.size() == 1 ? bp->parts[0] : nullptr;
}

// The trigger flag comes from the key the shape was last built with, while layer and
// DetectCollisions are read live. A proxy whose collider is gone is refused.
bool BulletPhysicsWorld::Impl::Accepts(const ColliderProxy* cp, LayerMask mask, QueryTriggers triggers) const {
  if (!cp || !cp->c) return false;
  if (cp->key.trigger && triggers == QueryTriggers::Ignore) return false;
  if (cp->owner && cp->owner->rb && !cp->owner->rb->DetectCollisions()) return false;
  return mask.Contains(cp->c->GetObject().Layer());
}

namespace {

// Dot product in doubles, for the box cut below.
double DotD(const btVector3& u, const btVector3& v) {
  // Widened before multiplying: the product of two floats fits a double exactly, so only the
  // additions can round.
  return static_cast<double>(u.x()) * static_cast<double>(v.x()) + static_cast<double>(u.y()) * static_cast<double>(v.y()) +
         static_cast<double>(u.z()) * static_cast<double>(v.z());
}

/// Where the ray from `from` to `to` enters the box of half size `half` at `pose`, as a fraction of
/// the ray, with the face normal. A ray that starts inside does not count, as for other shapes.
bool RayBox(const btTransform& pose, const btVector3& half, const btVector3& from, const btVector3& to, double& fraction,
            btVector3& normal) {
  // Doubles: a 500 m box in floats leaves tens of micrometres of round-off at its ends.
  const btMatrix3x3& b = pose.getBasis();
  const btVector3 d0 = from - pose.getOrigin(), d1 = to - pose.getOrigin();
  // Slab test: the ray is inside the box from the latest entry to the earliest exit over the three
  // axes. For half size 1 at the origin and a ray from x = -3 to x = 3, a = -3 and v = 6 give t0 =
  // 1/3 and t1 = 2/3, with normal -x. Both starting values lie outside the 0 to 1 range of the
  // ray.
  double enter = -1.0, exit = 2.0;
  int face = -1;
  double sign = 0.0;
  for (int i = 0; i < 3; ++i) {
    const btVector3 axis = b.getColumn(i);
    const double a = DotD(axis, d0);
    const double e = DotD(axis, d1);
    const double h = half[i], v = e - a;
    // Parallel to this pair of faces: dividing by v is impossible, and the ray either misses the
    // slab altogether or is not limited by it.
    if (v == 0.0) {
      if (a < -h || a > h) return false;
      continue;
    }
    double t0 = (-h - a) / v, t1 = (h - a) / v;
    double s = -1.0;  // entering through the -h face when moving up the axis
    // Moving down the axis, the ray meets the +h face first, so the times swap and the normal
    // points along +axis.
    if (t0 > t1) {
      std::swap(t0, t1);
      s = 1.0;
    }
    if (t0 > enter) {
      enter = t0;
      face = i;
      sign = s;
    }
    exit = std::min(exit, t1);
  }
  // A negative entry means the start is inside or the box lies behind; above 1 the box is past the
  // ray's end. An entry after the exit means the slabs are crossed at separate times, a miss.
  if (face < 0 || enter < 0.0 || enter > 1.0 || enter > exit) return false;
  fraction = enter;
  normal = b.getColumn(face) * static_cast<btScalar>(sign);
  return true;
}

}  // namespace

// For a compound, Bullet passes the child index in m_triangleIndex. A bare box gives false here,
// as it is no compound.
bool RayCallback::IsBoxPart(const btCollisionObject* o, const btCollisionWorld::LocalShapeInfo* info) {
  const btCollisionShape* s = o->getCollisionShape();
  if (!s || !s->isCompound() || !info) return false;
  const auto* c = static_cast<const btCompoundShape*>(s);
  return info->m_triangleIndex >= 0 && info->m_triangleIndex < c->getNumChildShapes() &&
         c->getChildShape(info->m_triangleIndex)->getShapeType() == BOX_SHAPE_PROXYTYPE;
}

// Tests the object's boxes with RayBox and records the nearest accepted hit. Returns whether
// anything is left for Bullet's own ray test: false for a bare box or a compound of boxes only,
// true as soon as one child has another shape.
bool RayCallback::CutBoxes(const btCollisionObject* o) {
  const btCollisionShape* s = o->getCollisionShape();
  if (!s) return true;
  auto cut = [&](const btBoxShape& box, const btTransform& pose, int child) {
    double f;
    btVector3 n;
    // With the margin: a box shape's margin lies inside its given size.
    if (!RayBox(pose, box.getHalfExtentsWithMargin(), m_rayFromWorld, m_rayToWorld, f, n) || f >= static_cast<double>(m_closestHitFraction)) return;
    btCollisionWorld::LocalShapeInfo info{-1, child};
    ColliderProxy* cp = Accept(o, child >= 0 ? &info : nullptr);
    if (!cp) return;
    hit = cp;
    // Boxes tested later must beat this fraction. Setting m_collisionObject as well is what makes
    // hasHit() true for a hit Bullet did not find itself.
    m_closestHitFraction = static_cast<btScalar>(f);
    m_collisionObject = o;
    m_hitNormalWorld = n;
    m_hitPointWorld.setInterpolate3(m_rayFromWorld, m_rayToWorld, static_cast<btScalar>(f));
  };
  if (s->getShapeType() == BOX_SHAPE_PROXYTYPE) {
    cut(*static_cast<const btBoxShape*>(s), o->getWorldTransform(), -1);
    return false;
  }
  if (!s->isCompound()) return true;
  const auto* c = static_cast<const btCompoundShape*>(s);
  bool rest = false;
  for (int i = 0; i < c->getNumChildShapes(); ++i) {
    const btCollisionShape* child = c->getChildShape(i);
    if (child->getShapeType() == BOX_SHAPE_PROXYTYPE)
      cut(*static_cast<const btBoxShape*>(child), o->getWorldTransform() * c->getChildTransform(i), i);
    else
      rest = true;
  }
  return rest;
}

namespace {

struct SweepCallback final : btCollisionWorld::ClosestConvexResultCallback, CastFilter {
  SweepCallback(const BulletPhysicsWorld::Impl& world, const btVector3& from, const btVector3& to, LayerMask layers,
                QueryTriggers triggerMode)
      : ClosestConvexResultCallback(from, to), CastFilter{world, layers, triggerMode, nullptr} {}
  bool needsCollision(btBroadphaseProxy* proxy) const override { return Wants(proxy); }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    // A sweep that starts inside a collider reports it at fraction 0; such overlaps are not hits.
    if (r.m_hitFraction <= 1e-6f) return m_closestHitFraction;
    // A refused collider returns the fraction unchanged, so it does not shorten the sweep and hide
    // what lies behind it.
    ColliderProxy* cp = Accept(r.m_hitCollisionObject, r.m_localShapeInfo);
    if (!cp) return m_closestHitFraction;
    hit = cp;
    return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
  }
  ColliderProxy* hit = nullptr;
};

// Gathers the distinct colliders that touch the probe object.
struct OverlapCallback final : btCollisionWorld::ContactResultCallback {
  OverlapCallback(const BulletPhysicsWorld::Impl& impl, const btCollisionObject* probe, LayerMask mask, QueryTriggers triggers)
      : impl_(impl), probe_(probe), mask_(mask), triggers_(triggers) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return o != probe_ && CastFilter{impl_, mask_, triggers_, probe_}.Wants(proxy);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    // Bullet also reports points that are close but still apart; distance 0 counts as touching.
    if (cp.getDistance() > 0) return 0;
    // The probe can come as either object of the pair, so the other side and its child index are
    // chosen together.
    const bool probeFirst = w0->getCollisionObject() == probe_;
    const btCollisionObjectWrapper* other = probeFirst ? w1 : w0;
    ColliderProxy* c = impl_.Resolve(other->getCollisionObject(), probeFirst ? index1 : index0);
    // One collider can yield several contact points, hence the search before adding.
    if (impl_.Accepts(c, mask_, triggers_) && std::find(found.begin(), found.end(), c->c) == found.end()) found.push_back(c->c);
    return 0;
  }
  const BulletPhysicsWorld::Impl& impl_;
  const btCollisionObject* probe_;
  LayerMask mask_;
  QueryTriggers triggers_;
  std::vector<Collider*> found;
};

// Unit direction and cut length of a cast. A squared length under 0.5 means normalizing gave no
// direction. The negated comparison also refuses NaN, and an infinite distance becomes
// kLongestCast. Zero distance passes here, so callers check the length themselves.
bool CastSpan(Vector3 direction, float maxDistance, Vector3& unit, float& length) {
  unit = direction.Normalized();
  if (unit.SqrMagnitude() < 0.5f || !(maxDistance >= 0.0f)) return false;
  length = std::min(maxDistance, kLongestCast);
  return true;
}

void FillHit(RaycastHit& hit, ColliderProxy* cp, const btVector3& point, btVector3 normal, Vector3 unit, float distance) {
  normal.safeNormalize();
  Vector3 n = FromBt(normal);
  if (Vector3::Dot(n, unit) > 0.0f) n = -n;  // a triangle hit from behind still faces the caster
  hit.point = FromBt(point);
  hit.normal = n;
  hit.distance = distance;
  hit.collider = cp->c;
  hit.rigidbody = cp->owner ? cp->owner->rb : nullptr;
}

}  // namespace

// Leaves hit untouched when it returns false. The distance is the fraction times the cut length:
// 0.25 of a 40 m cast is 10 m.
bool BulletPhysicsWorld::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, LayerMask mask,
                                 QueryTriggers triggers) {
  Vector3 unit;
  float length;
  if (!CastSpan(direction, maxDistance, unit, length) || length <= 0.0f) return false;
  const btVector3 from = ToBt(origin), to = ToBt(origin + unit * length);
  RayCallback cb(*impl_, from, to, mask, triggers, nullptr);
  impl_->world.rayTest(from, to, cb);
  if (!cb.hasHit() || !cb.hit) return false;
  FillHit(hit, cb.hit, cb.m_hitPointWorld, cb.m_hitNormalWorld, unit, cb.m_closestHitFraction * length);
  return true;
}

// The distance is how far the sphere's centre travels, while the hit point lies on the surface
// touched. Zero, negative and NaN radii find nothing.
bool BulletPhysicsWorld::SphereCast(Vector3 origin, float radius, Vector3 direction, RaycastHit& hit, float maxDistance,
                                    LayerMask mask, QueryTriggers triggers) {
  Vector3 unit;
  float length;
  if (!(radius > 0.0f) || !CastSpan(direction, maxDistance, unit, length) || length <= 0.0f) return false;
  btSphereShape sphere(radius);
  const btTransform from = Pose(origin, {}), to = Pose(origin + unit * length, {});
  SweepCallback cb(*impl_, from.getOrigin(), to.getOrigin(), mask, triggers);
  impl_->world.convexSweepTest(&sphere, from, to, cb, 0.0f);
  if (!cb.hasHit() || !cb.hit) return false;
  FillHit(hit, cb.hit, cb.m_hitPointWorld, cb.m_hitNormalWorld, unit, cb.m_closestHitFraction * length);
  return true;
}

// Casts see the world as last flushed; this takes in pending changes on request.
void BulletPhysicsWorld::Prepare() { impl_->Flush(false); }

int BulletPhysicsWorld::OverlapSphere(Vector3 center, float radius, std::vector<Collider*>& out, LayerMask mask,
                                      QueryTriggers triggers) {
  // Cleared before the radius check, so a refused call leaves no old results behind.
  out.clear();
  if (!(radius > 0.0f)) return 0;
  btSphereShape sphere(radius);
  // The probe is never added to the world and only borrows the sphere; both live on the stack
  // until the test is over.
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(Pose(center, {}));
  OverlapCallback cb(*impl_, &probe, mask, triggers);
  impl_->world.contactTest(&probe, cb);
  out = std::move(cb.found);
  return static_cast<int>(out.size());
}

}  // namespace lk
