/*
 * Runs the game's rigid bodies, colliders, wheels and joints in a Bullet world. Attach gives a
 * component a proxy record and Detach only clears the record's component pointer; the next Flush
 * builds, changes or frees the Bullet objects. BeginFrame picks the pose to show, then each
 * FixedStep flushes, steps Bullet, writes poses back and sends the new contacts to game code.
 * Bullet calls BeforeIntegration from inside its step to apply forces, drag and speed limits. The
 * proxies carry the state shared by these stages, above all the last pose written to a transform,
 * which is how a move made by game code is recognised.
 */
#include "engine/physics/BulletPhysicsWorld.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/BulletWorldImpl.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"

namespace lk {

using namespace bullet;

namespace {

// Bullet multiplies the two frictions of a contact; this gives 0.6 between two of ours.
constexpr btScalar kFriction = 0.775f;
// A solid pair counts as touching from this separation on (Bullet keeps points up to 0.02 apart).
constexpr btScalar kTouchSlop = 0.01f;
// Shape of a body that has no solid collider, so that it still gets an inertia. For a mass of 10 a
// sphere of this radius gives 0.4 * 10 * 0.25 * 0.25 = 0.25 about each axis. AddBody gives such a
// body no collision group, so the sphere touches nothing.
constexpr float kPlaceholderRadius = 0.25f;

// Bends a new contact on a static mesh's triangle to the mesh's true surface normal: on the edge
// between two flat triangles Bullet reports the edge's normal, which kicks a sliding body up.
bool AdjustEdgeContact(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                       const btCollisionObjectWrapper* w1, int part1, int index1) {
  // The triangle can be on either side of the pair, so both are tried, and the part and index
  // passed on must belong to the triangle's side.
  if (w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
  else if (w0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w0, w1, part0, index0);
  return false;
}

// The user index tells which proxy type the user pointer holds, so it must be checked before the
// cast. The result is null for a collider without a body, such as scenery.
BodyProxy* OwnerOf(const btCollisionObject* o) {
  if (o->getUserIndex() == kBodyTag) return static_cast<BodyProxy*>(o->getUserPointer());
  if (o->getUserIndex() == kColliderTag) return static_cast<ColliderProxy*>(o->getUserPointer())->owner;
  return nullptr;
}

// Mirrored objects have negative scales. Extents need the absolute value, while offsets and mesh
// points keep the sign.
Vector3 AbsScale(Vector3 s) { return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pair filter

bool BulletPhysicsWorld::Impl::PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  // Both sides must accept the other. An object added with group 0 and mask 0 therefore fails here
  // against everything.
  if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) || !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
    return false;
  const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
  const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
  const BodyProxy* b0 = OwnerOf(o0);
  if (b0 && b0 == OwnerOf(o1)) return false;  // a body's own triggers
  // User index 2 is 1 on rigid bodies and on colliders owned by one. So a static trigger still
  // meets a kinematic body, while two static walls are dropped before any contact work is done.
  if (!o0->isStaticOrKinematicObject() || !o1->isStaticOrKinematicObject()) return true;
  // Static and kinematic objects never meet, except a trigger with something on a rigid body.
  return (!o0->hasContactResponse() && o1->getUserIndex2() == 1) || (!o1->hasContactResponse() && o0->getUserIndex2() == 1);
}

// ---------------------------------------------------------------------------------------------
// Impl set-up

BulletPhysicsWorld::Impl::Impl(BulletPhysicsWorld& o) : owner(o) {
  world.getPairCache()->setOverlapFilterCallback(&filter);
  world.setForceUpdateAllAabbs(false);  // static objects are updated by hand when they move
  // The last argument asks for the call before the step's integration, so that forces applied in
  // BeforeIntegration count in the same step.
  world.setInternalTickCallback(&Impl::PreTick, this, true);
  world.setGravity(ToBt(owner.Gravity()));
  world.getSolverInfo().m_numIterations = 7;
  gContactAddedCallback = &AdjustEdgeContact;  // runs only for objects flagged CF_CUSTOM_MATERIAL_CALLBACK
}

// Joints go first because a Bullet constraint refers to its bodies, and because RemoveJoint also
// edits the joint lists inside the body records, which must still exist.
BulletPhysicsWorld::Impl::~Impl() {
  for (auto& jp : joints) RemoveJoint(*jp);
  for (auto& cp : colliders) RemoveStandalone(*cp);
  for (auto& bp : bodies) RemoveBody(*bp);
}

// Gives a layer its own bit: layer 3 has group 8, and its mask comes from the world's layer
// settings. With detection off or a layer out of range both become 0, which makes the pair filter
// refuse the object.
void BulletPhysicsWorld::Impl::Groups(int layer, bool detect, int& group, int& mask) const {
  if (!detect || layer < 0 || layer >= kLayerCount) {
    group = 0;
    mask = 0;
    return;
  }
  group = static_cast<int>(1u << layer);
  mask = static_cast<int>(owner.CollisionMask(layer).value);
}

// Null when there is no body or when the body is not registered in this world; SyncCollider then
// treats the collider as having no owner.
BodyProxy* BulletPhysicsWorld::Impl::BodyOf(RigidBody* rb) const {
  if (!rb) return nullptr;
  PhysicsWorld::Slot& s = SlotOf(*rb);
  return s.World() == &owner ? static_cast<BodyProxy*>(ProxyOf(s)) : nullptr;
}

// Bullet places a body by its centre of mass, the engine by the object's origin. An unrotated
// object at (0, 5, 0) with its centre of mass at (0, 1, 0) is at (0, 6, 0) for Bullet.
btTransform BulletPhysicsWorld::Impl::BodyTransform(const BodyProxy& bp) const {
  const Transform& t = bp.rb->GetTransform();
  const Quaternion q = t.Rotation();
  return Pose(t.Position() + q * bp.com, q);
}

// Makes the colliders below an object look up their body again at the next flush. A collider
// without an owner does that lookup only when it is dirty, so a body added above it would
// otherwise go unnoticed.
void BulletPhysicsWorld::Impl::MarkSubtree(SceneObject& root) {
  pending = true;
  for (Collider* c : root.GetComponentsInChildren<Collider>(true)) {
    PhysicsWorld::Slot& s = SlotOf(*c);
    if (s.World() == &owner) static_cast<ColliderProxy*>(ProxyOf(s))->dirty = true;
  }
}

// ---------------------------------------------------------------------------------------------
// Removal

void BulletPhysicsWorld::Impl::RemoveJoint(JointProxy& jp) {
  // Does nothing when there is no constraint, so it may be called twice. The record must leave
  // both bodies' lists, or a later rebuild of a body would write through a pointer to a freed
  // joint.
  if (!jp.constraint) return;
  world.removeConstraint(jp.constraint.get());
  for (BodyProxy* b : {jp.a, jp.b})
    if (b) std::erase(b->joints, &jp);
  jp.constraint.reset();
  jp.a = jp.b = nullptr;
}

// The world keeps a plain pointer to the object, so it has to be taken out before the object is
// destroyed.
void BulletPhysicsWorld::Impl::RemoveStandalone(ColliderProxy& cp) {
  if (!cp.object) return;
  world.removeCollisionObject(cp.object.get());
  cp.object.reset();
}

// The btRigidBody itself is kept, so AddBody can put it back with its velocities. Several settings
// can be changed only by this round trip.
void BulletPhysicsWorld::Impl::RemoveBody(BodyProxy& bp) {
  if (bp.body && bp.inWorld) world.removeRigidBody(bp.body.get());
  bp.inWorld = false;
}

// Frees the records whose component has left. Constraints go before the bodies they hold, and dead
// colliders leave their owner's lists before the records are erased, since those lists hold plain
// pointers.
void BulletPhysicsWorld::Impl::FreeDead() {
  if (!dead) return;
  dead = false;
  for (auto& jp : joints)
    if (!jp->j || (jp->a && !jp->a->rb) || (jp->b && !jp->b->rb)) {
      // A joint that is alive but has lost a body drops its constraint and stays dirty, so
      // SyncJoint can build it again once both ends are there.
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
      // The owner's compound still points at this collider's shape, so it must be rebuilt later in
      // the same flush.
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
        // The body's colliders outlive it. With no owner and marked dirty, they look for a body
        // further up when SyncCollider runs next, or become static.
        cp->owner = nullptr;
        cp->part = false;
        cp->dirty = true;
      }
  }
  std::erase_if(bodies, [](const auto& bp) { return !bp->rb; });
}

// ---------------------------------------------------------------------------------------------
// Colliders

namespace {

// Collects the values a shape is built from. SyncCollider compares this key with the stored one,
// so a changed radius, scale, trigger flag or mesh version is noticed without the component having
// to report it.
ShapeKey KeyOf(const Collider& c, bool onBody) {
  ShapeKey k;
  k.scale = c.GetTransform().LossyScale();
  k.trigger = c.isTrigger;
  if (auto* b = dynamic_cast<const BoxCollider*>(&c)) {
    k.type = 0;
    k.center = b->center;
    k.size = b->size;
  } else if (auto* s = dynamic_cast<const SphereCollider*>(&c)) {
    k.type = 1;
    k.center = s->center;
    k.radius = s->radius;
  } else if (auto* cap = dynamic_cast<const CapsuleCollider*>(&c)) {
    k.type = 2;
    k.center = cap->center;
    k.radius = cap->radius;
    k.height = cap->height;
    k.direction = std::clamp(cap->direction, 0, 2);
  } else if (auto* m = dynamic_cast<const MeshCollider*>(&c)) {
    k.type = 3;
    k.mesh = m->mesh.get();
    k.meshVersion = m->mesh ? m->mesh->version : 0;
    k.convex = m->convex;
    // Bullet's triangle mesh shape is meant for static geometry, so a mesh on a rigid body becomes
    // a convex hull even when it is not marked convex.
    k.hull = m->convex || onBody;
  }
  return k;
}

}  // namespace

// Builds the shape with the scale already applied to it. When the mesh is unusable the shape stays
// null: AddStandalone then adds nothing and RebuildBody leaves the part out.
void BulletPhysicsWorld::Impl::BuildShape(ColliderProxy& cp, bool onBody) {
  const Collider& c = *cp.c;
  cp.key = KeyOf(c, onBody);
  // The shape goes first because a triangle mesh shape keeps pointers to both the edge table and
  // the triangles.
  cp.shape.reset();
  cp.edges.reset();
  cp.triangles.reset();
  const ShapeKey& k = cp.key;
  const Vector3 s = AbsScale(k.scale);
  // The centre keeps the sign of the scale: a centre at x = 2 under a scale of -1 lies at -2.
  cp.offset = Vector3::Scale(k.scale, k.center);
  switch (k.type) {
    case 0: {
      Vector3 half = Vector3::Scale(s, AbsScale(k.size)) * 0.5f;
      // Keeps a flat box solid. A size of (2, 0, 4) gives half extents (1, 0.005, 2) and a volume
      // of 8 * 1 * 0.005 * 2 = 0.08.
      half = Vector3::Max(half, {0.005f, 0.005f, 0.005f});
      cp.shape = std::make_unique<btBoxShape>(ToBt(half));
      cp.volume = 8.0f * half.x * half.y * half.z;
      break;
    }
    case 1: {
      // A sphere cannot be stretched, so the largest scale wins: radius 0.5 under a scale of (1,
      // 3, 2) gives 1.5.
      const float r = std::max(0.005f, std::fabs(k.radius) * std::max({s.x, s.y, s.z}));
      cp.shape = std::make_unique<btSphereShape>(r);
      cp.volume = 4.18879f * r * r * r;
      break;
    }
    case 2: {
      const int d = k.direction;
      const float axisScale = d == 0 ? s.x : (d == 1 ? s.y : s.z);
      const float sideScale = d == 0 ? std::max(s.y, s.z) : (d == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
      const float r = std::max(0.005f, std::fabs(k.radius) * sideScale);
      // The height includes both round ends, while Bullet wants the length between their centres.
      // Height 2 with radius 0.5 leaves 1; a height shorter than the two radii leaves 0, which is
      // a sphere.
      const float cyl = std::max(0.0f, std::fabs(k.height) * axisScale - 2.0f * r);
      if (d == 0)
        cp.shape = std::make_unique<btCapsuleShapeX>(r, cyl);
      else if (d == 2)
        cp.shape = std::make_unique<btCapsuleShapeZ>(r, cyl);
      else
        cp.shape = std::make_unique<btCapsuleShape>(r, cyl);
      cp.volume = 3.14159f * r * r * (cyl + 1.33333f * r);
      break;
    }
    case 3: {
      const Mesh* mesh = k.mesh;
      // A hull needs points only, while a triangle mesh also needs at least one full triple of
      // indices.
      if (!mesh || mesh->positions.empty() || (!k.hull && mesh->indices.size() < 3)) {
        c.GetLog().Warning("MeshCollider on \"" + c.GetObject().Name() + "\" has no triangles; it collides with nothing");
        return;
      }
      if (k.hull) {
        auto hull = std::make_unique<btConvexHullShape>();
        // The false puts off the bounds update, which is then done once after the last point.
        for (Vector3 p : mesh->positions) hull->addPoint(ToBt(Vector3::Scale(k.scale, p)), false);
        hull->recalcLocalAabb();
        btVector3 mn, mx;
        hull->getAabb(btTransform::getIdentity(), mn, mx);
        const btVector3 e = mx - mn;
        // The bounding box stands in for the hull's real volume. It serves as a weight when
        // RebuildBody averages the centre of mass.
        cp.volume = e.x() * e.y() * e.z();
        cp.shape = std::move(hull);
      } else {
        cp.triangles = std::make_unique<btTriangleMesh>();
        const auto& idx = mesh->indices;
        const auto n = static_cast<std::uint32_t>(mesh->positions.size());
        // One or two indices left over at the end are ignored: eight indices give two triangles. A
        // triangle with an index past the last point is skipped, as reading it would run off the
        // array.
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
          if (idx[i] >= n || idx[i + 1] >= n || idx[i + 2] >= n) continue;
          cp.triangles->addTriangle(ToBt(Vector3::Scale(k.scale, mesh->positions[idx[i]])),
                                    ToBt(Vector3::Scale(k.scale, mesh->positions[idx[i + 1]])),
                                    ToBt(Vector3::Scale(k.scale, mesh->positions[idx[i + 2]])), false);
        }
        if (cp.triangles->getNumTriangles() == 0) {
          c.GetLog().Warning("MeshCollider on \"" + c.GetObject().Name() + "\" has no valid triangles; it collides with nothing");
          cp.triangles.reset();
          return;
        }
        // The shape refers to the triangle data instead of copying it, so cp.triangles has to live
        // as long as the shape. The edge table is what AdjustEdgeContact relies on, and its
        // presence makes AddStandalone set the callback flag.
        auto tri = std::make_unique<btBvhTriangleMeshShape>(cp.triangles.get(), true);
        cp.edges = std::make_unique<btTriangleInfoMap>();
        btGenerateInternalEdgeInfo(tri.get(), cp.edges.get());
        cp.shape = std::move(tri);
        cp.volume = 0.0f;
      }
      // The points were scaled one by one and a mesh has no centre of its own, so nothing is left
      // to shift.
      cp.offset = {};
      break;
    }
    default: return;
  }
}

// Makes a Bullet object for a collider that is not a solid part of a body: scenery, and triggers
// with or without a body. The pose is set before the object is added because Bullet works out its
// broadphase box while adding it.
void BulletPhysicsWorld::Impl::AddStandalone(ColliderProxy& cp) {
  if (!cp.shape) return;
  const Collider& c = *cp.c;
  auto o = std::make_unique<btCollisionObject>();
  o->setCollisionShape(cp.shape.get());
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (c.isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (cp.edges) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;  // contacts go through AdjustEdgeContact
  o->setCollisionFlags(flags);
  o->setFriction(kFriction);
  o->setUserPointer(&cp);
  o->setUserIndex(kColliderTag);
  o->setUserIndex2(cp.owner ? 1 : 0);
  o->setUserIndex3(0);
  const Transform& t = c.GetTransform();
  // Remembered so that SyncCollider can tell whether the object has moved since.
  cp.pos = t.Position();
  cp.rot = t.Rotation();
  o->setWorldTransform(Pose(cp.pos + cp.rot * cp.offset, cp.rot));
  cp.layer = c.GetObject().Layer();
  int group, mask;
  Groups(cp.layer, true, group, mask);
  world.addCollisionObject(o.get(), group, mask);
  // Objects on a body move every step; the rest sleep so that sleeping bodies never test them.
  o->forceActivationState(cp.owner ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  cp.object = std::move(o);
}

// Settles three things in order: which body owns the collider, whether its shape is out of date,
// and where it is. A solid collider on a body ends up in that body's compound; the others keep an
// object of their own.
void BulletPhysicsWorld::Impl::SyncCollider(ColliderProxy& cp) {
  Collider& c = *cp.c;
  // A collider on its body's own object cannot leave it; others may have been re-parented.
  BodyProxy* want = cp.owner;
  const bool sameObject = cp.owner && cp.owner->rb && &cp.owner->rb->GetObject() == &c.GetObject();
  if (cp.dirty || (cp.owner && !sameObject)) want = BodyOf(c.AttachedRigidbody());
  if (want && !want->rb) want = nullptr;
  const bool wantPart = want && !c.isTrigger;
  // Changing between part and trigger counts as a move too, as the two are kept in separate lists.
  // Both the old and the new body need a rebuild when a solid part leaves or arrives.
  if (want != cp.owner || wantPart != cp.part) {
    if (BodyProxy* o = cp.owner) {
      std::erase(o->parts, &cp);
      std::erase(o->triggers, &cp);
      if (cp.part) o->shapeDirty = true;
    }
    RemoveStandalone(cp);
    cp.owner = want;
    cp.part = wantPart;
    if (want) (wantPart ? want->parts : want->triggers).push_back(&cp);
    if (wantPart) want->shapeDirty = true;
    cp.dirty = true;
  }
  // Taken after the owner is settled, because having a body decides whether a mesh becomes a hull.
  const ShapeKey key = KeyOf(c, cp.owner != nullptr);
  if (cp.dirty || !(key == cp.key)) {
    RemoveStandalone(cp);
    BuildShape(cp, cp.owner != nullptr);
    if (cp.part) cp.owner->shapeDirty = true;
  }
  cp.dirty = false;
  // A part has no object of its own; SyncBodyPose follows its movement inside the compound.
  if (cp.part) return;
  if (!cp.object) {
    AddStandalone(cp);
    return;
  }
  const Transform& t = c.GetTransform();
  const Vector3 p = t.Position();
  const Quaternion q = t.Rotation();
  if (p != cp.pos || q != cp.rot) {
    cp.pos = p;
    cp.rot = q;
    cp.object->setWorldTransform(Pose(p + q * cp.offset, q));
    // Bullet was told not to refresh the boxes of sleeping objects, so without this call a moved
    // static collider would still be found at its old place.
    world.updateSingleAabb(cp.object.get());
  }
  // Bullet stores group and mask when an object is added, so a new layer or a changed layer mask
  // means adding it again.
  if (regrouped || c.GetObject().Layer() != cp.layer) {
    RemoveStandalone(cp);
    AddStandalone(cp);
  }
}

// ---------------------------------------------------------------------------------------------
// Bodies

void BulletPhysicsWorld::Impl::ApplyMass(BodyProxy& bp) {
  RigidBody& rb = *bp.rb;
  btRigidBody& b = *bp.body;
  bp.mass = rb.Mass();
  bp.constraints = rb.Constraints();
  bp.kinematic = rb.IsKinematic();
  // Read before setMassProps, which marks a body of mass 0 as static. Writing these flags back
  // afterwards leaves the body kinematic without that mark.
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
  // Position locks act on world axes, unlike the rotation locks: a factor of 0 cancels impulses
  // along that axis.
  b.setLinearFactor(btVector3((bp.constraints & kFreezePositionX) ? 0 : 1, (bp.constraints & kFreezePositionY) ? 0 : 1,
                              (bp.constraints & kFreezePositionZ) ? 0 : 1));
  // Gyroscopic terms would turn the body about a locked axis.
  b.setFlags(b.getFlags() & ~(BT_ENABLE_GYROSCOPIC_FORCE_EXPLICIT | BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_WORLD |
                              BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY));
  BodyAccess::StoreInertia(rb, FromBt(bp.inertia));
}

// Puts a built body into the world with its current gravity, layer and collision settings. These
// are fixed while it is in there, so callers use RemoveBody first and then this.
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
  // A body without solid parts still moves and falls, but joins no collision pair.
  const bool collides = bp.detect && !bp.parts.empty();
  int group, mask;
  Groups(bp.layer, collides, group, mask);
  b.setUserIndex3(collides ? 0 : 1);
  world.addRigidBody(&b, group, mask);
  // The sleep state comes from the component, so a body that is taken out and put back for a layer
  // change does not wake up by it.
  if (bp.kinematic)
    b.forceActivationState(DISABLE_DEACTIVATION);  // moved by hand every step: never asleep
  else if (rb.IsSleeping())
    b.forceActivationState(ISLAND_SLEEPING);
  else {
    b.forceActivationState(ACTIVE_TAG);
    b.setDeactivationTime(0);
  }
  bp.inWorld = true;
}

// Works out the part poses, centre of mass, compound and inertia, then puts the body into the
// world. An existing btRigidBody is kept and given the new shape, so its velocities carry over and
// references held by constraints stay valid.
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
    // The centre of mass is an average weighted by volume, as if all parts had one density: volume
    // 1 at x = 0 and volume 3 at x = 4 give 12 / 4 = 3. The lower limit keeps the division
    // defined.
    const float v = std::max(cp->volume, 1e-6f);
    weighted += (cp->localPos + cp->localRot * cp->offset) * v;
    volume += v;
  }
  // Stored before CenterOfMass() is read, since the value read there becomes the origin of the
  // compound.
  BodyAccess::StoreAutoCenterOfMass(rb, volume > 0.0f ? weighted / volume : Vector3{});
  bp.com = rb.CenterOfMass();

  auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(bp.parts.size()));
  for (std::size_t i = 0; i < bp.parts.size(); ++i) {
    ColliderProxy* cp = bp.parts[i];
    // SyncBodyPose uses this index to move one child, so it must match the order of adding.
    // Children are placed relative to the centre of mass: with that at x = 3, a part at x = 4 sits
    // at 1.
    cp->childIndex = static_cast<int>(i);
    compound->addChildShape(Pose(cp->localPos - bp.com, cp->localRot) * Pose(cp->offset, {}), cp->shape.get());
  }
  if (!bp.placeholder) bp.placeholder = std::make_unique<btSphereShape>(kPlaceholderRadius);
  btCollisionShape* shape = bp.parts.empty() ? static_cast<btCollisionShape*>(bp.placeholder.get()) : compound.get();
  bp.inertia = btVector3(0, 0, 0);
  shape->calculateLocalInertia(rb.Mass(), bp.inertia);

  const btTransform pose = Pose(bpos + brot * bp.com, brot);
  // Only the first build takes velocities from the component. Later builds leave those Bullet
  // already has.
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
    // Leaving the world drops the overlap pairs and contacts that were made for the old shape.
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
  // Half extents of (1, 0.5, 2) give a threshold of 0.5 and a swept sphere of radius 0.4, so the
  // sweep starts once the body covers more than 0.5 in a step. A threshold of 0 turns it off.
  const float minHalf = std::max(0.02f, std::min({half.x(), half.y(), half.z()}));
  const bool ccd = rb.CollisionDetection() != CollisionDetectionMode::Discrete;
  bp.body->setCcdMotionThreshold(ccd ? minHalf : 0.0f);
  bp.body->setCcdSweptSphereRadius(ccd ? minHalf * 0.8f : 0.0f);
  bp.body->setSleepingThresholds(rb.SleepThreshold(), rb.SleepThreshold());
  // BeforeIntegration applies drag itself, so Bullet's own damping would slow the body a second
  // time.
  bp.body->setDamping(0, 0);

  AddBody(bp);
  // With the written pose equal to the transform, the SyncBodyPose that follows sees no hand move;
  // with previous and current pose equal, there is no blend from a stale pose.
  bp.writtenPos = bpos;
  bp.writtenRot = brot;
  bp.written = true;
  bp.curPos = bp.prevPos = bpos;
  bp.curRot = bp.prevRot = brot;
  bp.shapeDirty = false;
  // Joint frames are stored relative to the centre of mass, which may just have moved.
  for (JointProxy* jp : bp.joints) jp->dirty = true;
}

// Brings the Bullet body in line with its component, choosing the cheapest way: a full rebuild
// when the shape or centre of mass changed, otherwise new mass values, or taking the body out and
// putting it back.
void BulletPhysicsWorld::Impl::ApplyBodySettings(BodyProxy& bp, std::uint32_t dirty) {
  RigidBody& rb = *bp.rb;
  if (!bp.shapeDirty && (dirty & BodyAccess::kDirtyMass) && rb.CenterOfMass() != bp.com) bp.shapeDirty = true;
  if (bp.shapeDirty || !bp.body) {
    RebuildBody(bp);
    // The rebuild does not look at what else was reported, so the checks below run as well.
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
    // Turning continuous detection on or off needs the sphere sizes that RebuildBody computes.
    // After a rebuild above, the two sides agree and this is skipped.
    if (ccd != (b.getCcdMotionThreshold() > 0)) {
      bp.shapeDirty = true;
      RebuildBody(bp);
    }
    b.setSleepingThresholds(rb.SleepThreshold(), rb.SleepThreshold());
    const bool gravityOff = (b.getFlags() & BT_DISABLE_WORLD_GRAVITY) != 0;
    // The two flags have opposite meanings, so equal values mean that they disagree about gravity.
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

// Carries a change made to a blended pose over to the physics pose. Shown at x = 9.6 while physics
// is at 10, an object moved by hand to 9.9 ends at 10.3, since the hand moved it by 0.3. It does
// nothing when the object was not drawn blended or was left alone.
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

// Passes poses, velocities and sleep requests from the component to Bullet. A dynamic body takes
// its pose from the transform only when that differs from the last one written, so Bullet's own
// result is not fed back each step.
void BulletPhysicsWorld::Impl::SyncBodyPose(BodyProxy& bp, std::uint32_t dirty) {
  RigidBody& rb = *bp.rb;
  btRigidBody& b = *bp.body;
  // Must come before the pose is read below, because it may rewrite the transform.
  if (!bp.kinematic) SettleHandMove(bp);
  const Transform& t = rb.GetTransform();
  const Vector3 p = t.Position();
  const Quaternion q = t.Rotation();
  const btTransform pose = Pose(p + q * bp.com, q);
  if (bp.kinematic) {
    // Bullet derives the step's velocity from the interpolation pose to this target.
    b.setWorldTransform(pose);
    // With both poses equal the step sees no motion. Otherwise a jump of 50 in a 0.02 s step would
    // count as a speed of 2500 and fling away what the body touches.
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
      // Setting both ends of the blend to the new pose stops the object from being drawn sliding
      // there from its old place.
      bp.curPos = bp.prevPos = p;
      bp.curRot = bp.prevRot = q;
    }
    // Sleep wins over a velocity or a wake-up reported in the same flush.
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
  // Parts that moved on the body (a wheel on its axle, say) follow without a rebuild.
  const Quaternion inv = Quaternion::Inverse(q);
  bool moved = false;
  for (ColliderProxy* cp : bp.parts) {
    if (&cp->c->GetObject() == &rb.GetObject()) continue;  // always at the body's own origin
    const Transform& ct = cp->c->GetTransform();
    const Vector3 lp = inv * (ct.Position() - p);
    const Quaternion lr = (inv * ct.Rotation()).Normalized();
    // The tolerances, 0.00001 in position and a few hundredths of a degree in rotation, keep
    // rounding noise from updating the compound at each step.
    if (Vector3::Distance(lp, cp->localPos) < 1e-5f && Quaternion::Dot(lr, cp->localRot) > 0.9999999f) continue;
    cp->localPos = lp;
    cp->localRot = lr;
    // The centre of mass stays where the last rebuild put it. The false leaves the bounds alone
    // until all moved parts are in place.
    bp.compound->updateChildTransform(cp->childIndex, Pose(lp - bp.com, lr) * Pose(cp->offset, {}), false);
    moved = true;
  }
  if (moved) {
    bp.compound->recalculateLocalAabb();
    world.updateSingleAabb(&b);
  }
}

// ---------------------------------------------------------------------------------------------
// Joints

void BulletPhysicsWorld::Impl::SyncJoint(JointProxy& jp) {
  // Builds the Bullet constraint from the bodies' present poses. The joint stays dirty when an end
  // is not in the world yet, so a later flush tries again; without a connected body it is tied to
  // the world.
  if (!jp.dirty) return;
  Joint& j = *jp.j;
  BodyProxy* a = BodyOf(j.GetComponent<RigidBody>());
  BodyProxy* b = j.connectedBody ? BodyOf(j.connectedBody.Get()) : nullptr;
  if (!a || !a->rb || !a->inWorld || (j.connectedBody && (!b || !b->rb || !b->inWorld)) || a == b) return;
  RemoveJoint(jp);
  const Transform& t = j.GetTransform();
  const Vector3 pivot = t.TransformPoint(j.anchor);
  Vector3 axis = t.TransformDirection(j.axis).Normalized();
  // A zero axis stays zero when normalized, so the object's right axis replaces it.
  if (axis.SqrMagnitude() < 0.5f) axis = t.Right();
  Vector3 swing = Vector3::Right();
  if (auto* cj = dynamic_cast<CharacterJoint*>(&j)) swing = t.TransformDirection(cj->swingAxis);
  swing = Vector3::ProjectOnPlane(swing, axis).Normalized();
  // A swing axis parallel to the joint axis vanishes in the projection. Up takes its place, or
  // right when the joint axis is itself nearly vertical, so that the new projection cannot vanish
  // as well.
  if (swing.SqrMagnitude() < 0.5f) swing = Vector3::ProjectOnPlane(std::fabs(axis.y) < 0.9f ? Vector3::Up() : Vector3::Right(), axis).Normalized();
  // The three directions are now unit vectors at right angles and form the columns of the bases
  // below; btMatrix3x3 takes its values row by row.
  const Vector3 third = Vector3::Cross(axis, swing);

  btTypedConstraint* made = nullptr;
  // Expresses one world frame at the pivot relative to each body, so the frames coincide at the
  // moment of building and the present pose is the joint's zero position.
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
      // Bullet has a single twist limit for both directions, so the larger one is used: -20 and 70
      // become 70 either way.
      twist = std::max(std::fabs(cj->lowTwistLimit), std::fabs(cj->highTwistLimit));
    }
    // The second swing limit goes first: Bullet's first span turns about the frame's z axis and
    // its second about y, which here is the swing axis.
    c->setLimit(std::clamp(s2, 0.0f, 180.0f) * kDeg2Rad, std::clamp(s1, 0.0f, 180.0f) * kDeg2Rad, std::clamp(twist, 0.0f, 180.0f) * kDeg2Rad);
    made = c;
  }
  jp.constraint.reset(made);
  world.addConstraint(made, true);  // joined bodies do not collide with each other
  jp.a = a;
  jp.b = b;
  // Lets a rebuild of either body mark this joint dirty. RemoveJoint undoes it.
  a->joints.push_back(&jp);
  if (b) b->joints.push_back(&jp);
  jp.dirty = false;
}

// ---------------------------------------------------------------------------------------------
// Flush and step

void BulletPhysicsWorld::Impl::Flush(bool forStep) {
  // Casts take in new and removed components only; poses and settings wait for the step.
  if (!forStep && !pending) return;
  // The order below matters. Colliders fill the part lists that bodies are built from, and joints
  // need their bodies to be in the world already.
  pending = false;
  FreeDead();
  for (auto& cp : colliders)
    if (cp->c) SyncCollider(*cp);
  int iterations = 0;
  for (auto& bp : bodies) {
    if (!bp->rb) continue;
    // Taken once and handed to both calls, so they work from the same set of changes.
    const std::uint32_t dirty = BodyAccess::TakeDirty(*bp->rb);
    ApplyBodySettings(*bp, dirty);
    SyncBodyPose(*bp, dirty);
    if (!bp->kinematic && bp->body->isActive())
      iterations = std::max(iterations, bp->rb->SolverIterations() + bp->rb->SolverVelocityIterations());
  }
  for (auto& jp : joints) {
    if (!jp->j) continue;
    SyncJoint(*jp);
    // A dormant ragdoll's joints hold nothing: both ends follow their animation.
    if (jp->constraint) jp->constraint->setEnabled(!(jp->a->kinematic && (!jp->b || jp->b->kinematic)));
  }
  // The solver has one iteration count for the whole world, so the most demanding awake body sets
  // it: bodies asking for 6 + 1 and 10 + 4 give 14.
  world.getSolverInfo().m_numIterations = std::max(2, iterations);
  // Cleared only after both loops, because colliders and bodies alike test it to join the world
  // with new masks.
  regrouped = false;
}

void BulletPhysicsWorld::Impl::PreTick(btDynamicsWorld* w, btScalar dt) {
  static_cast<Impl*>(w->getWorldUserInfo())->BeforeIntegration(static_cast<float>(dt));
}

// Applies what the step needs before Bullet integrates, and records the velocities from before the
// contacts are solved. CollectEvents reads them later, when Bullet's own values already show the
// outcome of the impact.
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
    // Forces taken above are not applied to a kinematic or sleeping body.
    if (bp.kinematic || !b.isActive()) {
      bp.preVel = b.getLinearVelocity();
      bp.preAngVel = b.getAngularVelocity();
      continue;
    }
    // Forces go in as impulses: a force left in Bullet's accumulator after the step is lost.
    if (f.any) {
      // A force of 100 over 0.02 s is an impulse of 2 and adds 0.5 to the speed of a mass of 4. An
      // acceleration of 100 adds 2 whatever the mass, so it goes straight into the velocity, where
      // the locked axes have to be masked by hand.
      b.applyCentralImpulse(ToBt(f.force * dt + f.impulse));
      b.setLinearVelocity(b.getLinearVelocity() + ToBt(f.acceleration * dt + f.velocityChange) * b.getLinearFactor());
      b.applyTorqueImpulse(ToBt(f.torque * dt + f.angularImpulse));
      b.setAngularVelocity(b.getAngularVelocity() + ToBt(f.angularAcceleration * dt + f.angularVelocityChange));
    }
    // Dividing can slow a body but not turn it round, however large the drag: a drag of 50 over
    // 0.02 s halves the speed.
    btVector3 v = b.getLinearVelocity() / (1.0f + rb.Drag() * dt);
    btVector3 av = b.getAngularVelocity() / (1.0f + rb.AngularDrag() * dt);
    if (bp.constraints & kFreezeRotation) {
      const btMatrix3x3& basis = b.getWorldTransform().getBasis();
      // The locks act on the body's own axes, so the spin is turned into them and back. Velocity
      // changes set directly above bypass the zeroed inverse inertia.
      btVector3 local = basis.transpose() * av;
      if (bp.constraints & kFreezeRotationX) local.setX(0);
      if (bp.constraints & kFreezeRotationY) local.setY(0);
      if (bp.constraints & kFreezeRotationZ) local.setZ(0);
      av = basis * local;
    }
    const btScalar maxW = rb.MaxAngularVelocity();
    // Scales the whole vector, which keeps the axis of rotation and limits just the speed.
    if (av.length2() > maxW * maxW) av *= maxW / av.length();
    b.setLinearVelocity(v);
    b.setAngularVelocity(av);
    bp.preVel = bp.swept ? bp.sweptVel : v;
    bp.preAngVel = av;
    bp.swept = false;
  }
}

// Copies Bullet's result to the components, taking the centre of mass offset back out of the pose.
// Kinematic bodies get velocities only, since game code owns their pose.
void BulletPhysicsWorld::Impl::WriteBack() {
  for (auto& bpp : bodies) {
    BodyProxy& bp = *bpp;
    if (!bp.rb || !bp.inWorld) continue;
    RigidBody& rb = *bp.rb;
    btRigidBody& b = *bp.body;
    if (bp.kinematic) {
      BodyAccess::StoreState(rb, FromBt(b.getLinearVelocity()), FromBt(b.getAngularVelocity()), false);
      continue;
    }
    const bool sleeping = b.getActivationState() == ISLAND_SLEEPING;
    // The component still holds the state of the previous step, so a body that has just fallen
    // asleep gets its final pose written once and is left alone afterwards.
    if (!sleeping || !rb.IsSleeping()) {
      const btTransform& T = b.getWorldTransform();
      const Quaternion q = FromBt(T.getRotation()).Normalized();
      const Vector3 p = FromBt(T.getOrigin()) - q * bp.com;
      Transform& t = rb.GetTransform();
      t.SetPositionAndRotation(p, q);
      // Read back from the transform instead of kept from p and q. Later checks compare exactly,
      // and a rounding difference would look like a move by hand.
      bp.writtenPos = t.Position();
      bp.writtenRot = t.Rotation();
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

// Finds the collider pairs that began touching in this step and copies what their events need.
// touchingPrev is a sorted list of the pairs that touched after the previous step; a pair found in
// it gives no new event.
void BulletPhysicsWorld::Impl::CollectEvents() {
  struct Candidate {
    PairKey key;
    int manifold;
  };
  static thread_local std::vector<Candidate> found;
  found.clear();
  events.clear();
  touchingNow.clear();
  const int n = dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    const int points = m->getNumContacts();
    if (points == 0) continue;
    const btManifoldPoint& first = m->getContactPoint(0);
    ColliderProxy* c0 = Resolve(m->getBody0(), first.m_index0);
    ColliderProxy* c1 = Resolve(m->getBody1(), first.m_index1);
    if (!c0 || !c1 || !c0->c || !c1->c) continue;
    const bool t0 = c0->key.trigger, t1 = c1->key.trigger;
    if (t0 && t1) continue;
    btScalar minDist = first.getDistance();
    for (int k = 1; k < points; ++k) minDist = std::min(minDist, m->getContactPoint(k).getDistance());
    // The smaller id goes first, so 7 with 3 and 3 with 7 both give the key {3, 7}.
    const PairKey key{std::min(c0->id, c1->id), std::max(c0->id, c1->id)};
    const bool was = std::binary_search(touchingPrev.begin(), touchingPrev.end(), key);
    // Triggers need the shapes to overlap; a solid pair starts within the slop and stays in
    // contact while Bullet keeps any point, so a resting box does not flicker.
    const bool touching = (t0 || t1) ? minDist <= 0 : (minDist <= kTouchSlop || was);
    if (!touching) continue;
    touchingNow.push_back(key);
    if (!was) found.push_back({key, i});
  }
  // The binary search of the next step needs this order. One pair can have several manifolds, so
  // duplicates are removed here and among the new pairs.
  std::sort(touchingNow.begin(), touchingNow.end());
  touchingNow.erase(std::unique(touchingNow.begin(), touchingNow.end()), touchingNow.end());
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
  found.erase(std::unique(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.key == b.key; }),
              found.end());
  touchingPrev.swap(touchingNow);

  // Speed of a point on a turning body, from the state before the solver. Taken after it, a body
  // stopped by a wall would report hardly any impact speed. Objects without a body count as
  // standing still.
  auto velocityAt = [](const btCollisionObject* o, const btVector3& p) -> btVector3 {
    const BodyProxy* bp = OwnerOf(o);
    if (!bp || !bp->rb) return btVector3(0, 0, 0);
    return bp->preVel + bp->preAngVel.cross(p - bp->preCom);
  };
  for (const Candidate& cand : found) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(cand.manifold);
    const btManifoldPoint& first = m->getContactPoint(0);
    ColliderProxy* c0 = Resolve(m->getBody0(), first.m_index0);
    ColliderProxy* c1 = Resolve(m->getBody1(), first.m_index1);
    PendingEvent ev;
    ev.trigger = c0->key.trigger || c1->key.trigger;
    const bool swap = ev.trigger && c1->key.trigger;  // the trigger goes first
    ColliderProxy* a = swap ? c1 : c0;
    ColliderProxy* b = swap ? c0 : c1;
    ev.a = a->c;
    ev.b = b->c;
    ev.ra = a->owner ? a->owner->rb : nullptr;
    ev.rb = b->owner ? b->owner->rb : nullptr;
    if (!ev.trigger) {
      const btVector3 p = (first.getPositionWorldOnA() + first.getPositionWorldOnB()) * 0.5f;
      ev.relVelA = FromBt(velocityAt(m->getBody0(), p) - velocityAt(m->getBody1(), p));
      btVector3 impulse(0, 0, 0);
      // Bullet's normal points from the second object to the first, so the sum is the push that
      // the first one received.
      for (int k = 0; k < m->getNumContacts(); ++k) {
        const btManifoldPoint& pt = m->getContactPoint(k);
        impulse += pt.m_normalWorldOnB * pt.getAppliedImpulse();
        ev.contactsA.push_back({FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f), FromBt(pt.m_normalWorldOnB),
                                pt.getDistance()});
      }
      ev.impulseA = FromBt(impulse);
    }
    events.push_back(std::move(ev));
  }
}

// ---------------------------------------------------------------------------------------------
// The world's face

BulletPhysicsWorld::BulletPhysicsWorld(Runtime& runtime) : impl_(std::make_unique<Impl>(*this)), runtime_(runtime) {}

// The runtime's physics pointer is cleared only if it still names this world, as another one may
// have been set since.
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

// Also takes in components that were active before the world arrived. Those already linked to a
// world are skipped, so calling it again registers nothing twice.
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

// Each record is allocated on its own, so its address holds when the list grows; slots, part lists
// and Bullet user pointers depend on that. Ids count upwards, which keeps a new collider from
// being taken for a removed one in the list of touching pairs.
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
  // Cleared at once because the component may be gone before the next flush. Setting pending lets
  // a cast trigger that flush too, so it does not hit something already removed.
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

// False when the component is not in this world, in which case nothing is changed.
template <class Proxy, class C>
bool BulletPhysicsWorld::Leave(C& c, C* Proxy::*field) {
  Slot& slot = SlotOf(c);
  if (slot.World() != this) return false;
  DropProxy(field, *impl_, ProxyOf(slot));
  Link(slot, nullptr, nullptr);
  return true;
}

// Colliders already registered under the object were static until now and have to become parts of
// this body.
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
  // The wheel goes on from the spin and angle its component holds instead of starting at rest.
  wp.spin = c.AngularSpeed();
  wp.angle = c.SpinAngle();
}
void BulletPhysicsWorld::Detach(WheelCollider& c) { Leave(c, &WheelProxy::w); }

void BulletPhysicsWorld::Attach(Joint& c) { Join(impl_->joints, c, &JointProxy::j); }
void BulletPhysicsWorld::Detach(Joint& c) { Leave(c, &JointProxy::j); }

// Bullet hands new gravity to awake bodies only. The regrouping at the next step adds the bodies
// again, which gives sleeping ones the new value along with the new layer masks.
void BulletPhysicsWorld::SettingsChanged() {
  impl_->world.setGravity(ToBt(Gravity()));
  impl_->regrouped = true;
}

void BulletPhysicsWorld::FixedStep(float dt) {
  Impl& im = *impl_;
  // Written this way it turns away NaN as well as zero and negative steps.
  if (!(dt > 0.0f)) return;
  im.stepDt = dt;
  im.Flush(true);
  // One step of exactly dt: with no substep count Bullet neither accumulates nor interpolates.
  im.world.stepSimulation(dt, 0, dt);
  im.SweepFastBodies();
  im.WriteBack();
  im.CollectEvents();
  im.fixedTime += dt;
  // The last step of the frame leaves interpolated bodies at the blend for the frame's updates
  // and drawing (as far behind the physics pose as the time the next step still waits for).
  const double behind = runtime_.GetTime().GameTime() - im.fixedTime;
  // With steps of 0.02, game time 1.013 and physics at 1.0, the blend is 0.65. If another step is
  // still due in this frame, the gap is at least a whole step and nothing is shown yet; the small
  // margin absorbs rounding.
  if (behind + 1e-7 < dt) im.ShowInterpolated(Clamp01(static_cast<float>(behind / dt)));

  // Counted before the events are sent, so changes made by handlers do not show in these numbers.
  stats_.steps++;
  stats_.bodies = static_cast<int>(im.bodies.size());
  stats_.awakeBodies = 0;
  for (auto& bp : im.bodies)
    if (bp->rb && bp->inWorld && !bp->kinematic && bp->body->isActive()) ++stats_.awakeBodies;
  stats_.staticObjects = 0;
  for (auto& cp : im.colliders)
    if (cp->object && !cp->owner) ++stats_.staticObjects;
  stats_.overlappingPairs = im.world.getPairCache()->getNumOverlappingPairs();
  stats_.manifolds = im.dispatcher.getNumManifolds();
  stats_.touchingManifolds = 0;
  for (int i = 0; i < stats_.manifolds; ++i)
    if (im.dispatcher.getManifoldByIndexInternal(i)->getNumContacts() > 0) ++stats_.touchingManifolds;
  stats_.collisionEvents = 0;
  stats_.triggerEvents = 0;

  // Handlers may disable, destroy or add anything: the events were copied out first, and every
  // handle is checked before each call.
  std::vector<PendingEvent> events;
  events.swap(im.events);
  std::vector<std::pair<const SceneObject*, const Collider*>> sentTriggers;
  for (const PendingEvent& ev : events) {
    if (!ev.a || !ev.b) continue;
    auto send = [&](Collider& self, const Ref<RigidBody>& selfBody, auto&& call) {
      SceneObject& o = self.GetObject();
      call(o);
      // The body is fetched after the first call, since that handler may have destroyed it. A
      // collider on the body's own object is told once.
      if (RigidBody* r = selfBody.Get(); r && &r->GetObject() != &o) call(r->GetObject());
    };
    if (ev.trigger) {
      ++stats_.triggerEvents;
      // An object hears of an entry once per step whichever of its colliders made it (a body
      // with several colliders in one trigger), and not at all once a handler switched either
      // side off (a pickup collected by the first of them).
      auto deliver = [&](SceneObject& o, const Ref<Collider>& otherRef) {
        Collider* other = otherRef.Get();
        if (!other || !other->InWorld() || !ev.a || !ev.a->InWorld() || !ev.b || !ev.b->InWorld()) return;
        // The key is the receiver and the other collider. A body with two colliders in one trigger
        // has the same key twice and hears once, while the trigger's object has two different
        // keys.
        const std::pair<const SceneObject*, const Collider*> key{&o, other};
        if (std::find(sentTriggers.begin(), sentTriggers.end(), key) != sentTriggers.end()) return;
        sentTriggers.push_back(key);
        runtime_.DispatchTrigger(o, *other);
      };
      send(*ev.a, ev.ra, [&](SceneObject& o) { deliver(o, ev.b); });
      if (Collider* other = ev.b.Get()) send(*other, ev.rb, [&](SceneObject& o) { deliver(o, ev.a); });
    } else {
      ++stats_.collisionEvents;
      Collision ca;
      ca.collider = ev.b;
      ca.rigidbody = ev.rb;
      ca.thisCollider = ev.a;
      ca.relativeVelocity = ev.relVelA;
      ca.impulse = ev.impulseA;
      ca.contacts = ev.contactsA;
      Collision cb;
      cb.collider = ev.a;
      cb.rigidbody = ev.ra;
      cb.thisCollider = ev.b;
      // The second side sees the same hit mirrored: velocity, impulse and normals change sign,
      // while points and distances stay.
      cb.relativeVelocity = -ev.relVelA;
      cb.impulse = -ev.impulseA;
      cb.contacts = ev.contactsA;
      for (ContactPoint& p : cb.contacts) p.normal = -p.normal;
      send(*ev.a, ev.ra, [&](SceneObject& o) { runtime_.DispatchCollision(o, ca); });
      if (Collider* other = ev.b.Get()) send(*other, ev.rb, [&](SceneObject& o) { runtime_.DispatchCollision(o, cb); });
    }
  }
}

// Places dynamic bodies for drawing, or back at their physics pose when alpha is negative. From x
// = 10 to 12 with alpha 0.25, Interpolate shows 10.5 and Extrapolate 12.5; Extrapolate leaves the
// rotation at the current step.
void BulletPhysicsWorld::Impl::ShowInterpolated(float alpha) {
  for (auto& bpp : bodies) {
    BodyProxy& bp = *bpp;
    if (!bp.rb || !bp.inWorld || bp.kinematic) continue;
    const RigidbodyInterpolation mode = bp.rb->Interpolation();
    // A body whose mode was just set to None may still stand at a blend, so it is passed over only
    // after it has been put back.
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
    // Recording the shown pose as written keeps the blend from being taken for a move by hand.
    bp.writtenPos = t.Position();
    bp.writtenRot = t.Rotation();
  }
}

// Decides before the frame's code runs whether a fixed step is coming, and shows the physics pose
// or the blend accordingly.
void BulletPhysicsWorld::BeginFrame(double realDt) {
  Impl& im = *impl_;
  const Time& time = runtime_.GetTime();
  const double dt = im.stepDt;
  // After a frame the runtime holds less than a step; anything else means steps were dropped
  // or the world came in late.
  const double behind = time.GameTime() - im.fixedTime;
  if (behind < -1e-6 || behind > dt + 1e-6) im.fixedTime = time.GameTime();
  // Predicts the game time at the end of this frame. Physics being 0.013 behind, a frame of 0.016
  // gives 0.029, enough for a step of 0.02, so the physics pose is shown; a frame of 0.004 gives
  // 0.017 and a blend of 0.85.
  const double after = time.GameTime() + std::min(std::max(realDt, 0.0), static_cast<double>(kMaxFrameTime)) * time.TimeScale();
  const double ahead = after - im.fixedTime;
  // Fixed-step code sees the true pose; a frame without a step shows the blend at once.
  if (ahead + 1e-7 >= dt)
    im.ShowInterpolated(-1.0f);
  else
    im.ShowInterpolated(Clamp01(static_cast<float>(ahead / dt)));
}

}  // namespace lk
