// Colliders as Bullet shapes: what a collider's shape is built from, static and trigger objects
// of their own, and keeping them in step with their colliders.
#include <algorithm>
#include <cmath>
#include <limits>

#include "backends/physics/BulletWorldImpl.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

namespace lk {

using namespace bullet;

namespace {
Vector3 AbsScale(Vector3 s) { return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}; }
}  // namespace

namespace {
// The list index of an object kept out of Bullet's list: past its end, so Bullet's removal looks
// for it, finds nothing and only frees its proxy.
constexpr int kUnlisted = std::numeric_limits<int>::max();
}  // namespace

void BulletPhysicsWorld::Impl::Listed(btCollisionObject& o, bool islands) {
  listedAt[&o] = {listed.size(), islands};
  listed.push_back(&o);
  if (islands) return;
  // Bullet's island pass walks the world's object list three times a step, and a static object
  // only ever gets the tag "no island" there. Left in the broadphase alone, it still meets
  // everything (contacts, casts, pairs).
  btCollisionObjectArray& list = world.getCollisionObjectArray();
  LK_ASSERT(list.size() > 0 && list[list.size() - 1] == &o, "a static object leaves the list as it joins it");
  list.pop_back();
  o.setWorldArrayIndex(kUnlisted);
  o.setIslandTag(-1);
  o.setCompanionId(-2);
}

void BulletPhysicsWorld::Impl::Unlisted(btCollisionObject& o) {
  const auto at = listedAt.find(&o);
  if (at == listedAt.end()) return;
  // Bullet removes by moving the last object into the gap. The moving objects keep the order
  // they would have had in a list with the static ones in it: that order decides the order of
  // islands and of the solver's work, so the simulation does not change.
  const auto [i, wasListed] = at->second;
  listedAt.erase(at);
  bool reorder = false;
  if (i + 1 < listed.size()) {
    // Where the one moved and the one removed are alike, Bullet's own list moved the same one.
    reorder = (listed.back()->getWorldArrayIndex() != kUnlisted) != wasListed;
    listed[i] = listed.back();
    listedAt[listed[i]].first = i;
  }
  listed.pop_back();
  if (!reorder) return;
  btCollisionObjectArray& list = world.getCollisionObjectArray();
  list.resize(0);
  for (btCollisionObject* x : listed) {
    if (x->getWorldArrayIndex() == kUnlisted) continue;
    x->setWorldArrayIndex(list.size());
    list.push_back(x);
  }
}

void BulletPhysicsWorld::Impl::RemoveStandalone(ColliderProxy& cp) {
  if (!cp.object) return;
  world.removeCollisionObject(cp.object.get());
  Unlisted(*cp.object);
  cp.object.reset();
}


namespace {

ShapeKey KeyOf(const Collider& c, bool onBody) {
  ShapeKey k;
  k.scale = c.GetTransform().LossyScale();
  k.trigger = c.isTrigger;
  // Every step for every collider: a switch on the kind, no type tests.
  switch (c.Shape()) {
    case ColliderShape::Box: {
      const auto& b = static_cast<const BoxCollider&>(c);
      k.type = 0;
      k.center = b.center;
      k.size = b.size;
      break;
    }
    case ColliderShape::Sphere: {
      const auto& sp = static_cast<const SphereCollider&>(c);
      k.type = 1;
      k.center = sp.center;
      k.radius = sp.radius;
      break;
    }
    case ColliderShape::Capsule: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      k.type = 2;
      k.center = cap.center;
      k.radius = cap.radius;
      k.height = cap.height;
      k.direction = std::clamp(cap.direction, 0, 2);
      break;
    }
    case ColliderShape::Mesh: {
      const auto& m = static_cast<const MeshCollider&>(c);
      k.type = 3;
      k.mesh = m.mesh.get();
      k.meshVersion = m.mesh ? m.mesh->version : 0;
      k.convex = m.convex;
      k.hull = m.convex || onBody;
      break;
    }
  }
  return k;
}

}  // namespace

void BulletPhysicsWorld::Impl::BuildShape(ColliderProxy& cp, bool onBody) {
  const Collider& c = *cp.c;
  cp.key = KeyOf(c, onBody);
  cp.shape.reset();
  cp.tree.reset();
  cp.edges.reset();
  cp.triangles.reset();
  const ShapeKey& k = cp.key;
  const Vector3 s = AbsScale(k.scale);
  cp.offset = Vector3::Scale(k.scale, k.center);
  switch (k.type) {
    case 0: {
      Vector3 half = Vector3::Scale(s, AbsScale(k.size)) * 0.5f;
      half = Vector3::Max(half, {0.005f, 0.005f, 0.005f});
      cp.shape = std::make_unique<btBoxShape>(ToBt(half));
      cp.volume = 8.0f * half.x * half.y * half.z;
      break;
    }
    case 1: {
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
      if (!mesh || mesh->positions.empty() || (!k.hull && mesh->indices.size() < 3)) {
        c.GetLog().Warning("MeshCollider on \"" + c.GetObject().Name() + "\" has no triangles; it collides with nothing");
        return;
      }
      if (k.hull) {
        auto hull = std::make_unique<btConvexHullShape>();
        for (Vector3 p : mesh->positions) hull->addPoint(ToBt(Vector3::Scale(k.scale, p)), false);
        hull->recalcLocalAabb();
        btVector3 mn, mx;
        hull->getAabb(btTransform::getIdentity(), mn, mx);
        const btVector3 e = mx - mn;
        cp.volume = e.x() * e.y() * e.z();
        cp.shape = std::move(hull);
      } else {
        cp.triangles = std::make_unique<btTriangleMesh>();
        const auto& idx = mesh->indices;
        const auto n = static_cast<std::uint32_t>(mesh->positions.size());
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
        TriangleShape tri = MakeTriangleShape(*cp.triangles, shapeCache, c.GetLog());
        cp.edges = std::move(tri.edges);
        cp.tree = std::move(tri.tree);
        cp.shape = std::move(tri.shape);
        cp.volume = 0.0f;
      }
      cp.offset = {};
      break;
    }
    default: return;
  }
}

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
  cp.pos = t.Position();
  cp.rot = t.Rotation();
  o->setWorldTransform(Pose(cp.pos + cp.rot * cp.offset, cp.rot));
  cp.layer = c.GetObject().Layer();
  int group, mask;
  Groups(cp.layer, true, group, mask);
  world.addCollisionObject(o.get(), group, mask);
  // Objects on a body move every step; the rest sleep so that sleeping bodies never test them.
  o->forceActivationState(cp.owner ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  Listed(*o, cp.owner != nullptr);
  cp.object = std::move(o);
}

bool BulletPhysicsWorld::Impl::Unchanged(const ColliderProxy& cp, bool compareFields) const {
  if (cp.dirty || regrouped || !cp.seen) return false;
  const Collider& c = *cp.c;
  // A move or re-parenting changes the world version; so does a parent's scale.
  if (cp.transform->WorldVersion() != cp.seenWorld || c.FieldsVersion() != cp.seenFields) return false;
  if (cp.object && cp.sceneObject->Layer() != cp.layer) return false;
  // A mesh's triangles are shared and say themselves when they change.
  if (cp.key.type == 3) {
    const Mesh* m = static_cast<const MeshCollider&>(c).mesh.get();
    if (m != cp.key.mesh || (m && m->version != cp.key.meshVersion)) return false;
  }
  if (compareFields) {
    // Fields changed without Refresh() would go unseen in a build without checks.
    const bool same = KeyOf(c, cp.owner != nullptr) == cp.key;
    LK_ASSERT(same, "collider fields changed without Refresh(); the world does not compare them every step");
    if (!same) return false;
  }
  return true;
}

BulletPhysicsWorld::Impl::Watch BulletPhysicsWorld::Impl::WatchOf(const ColliderProxy& cp) {
  if (!cp.c || !cp.seen || cp.key.type == 3) return {};
  return {cp.transform, cp.seenWorld};
}

void BulletPhysicsWorld::Impl::SyncColliders(bool everything) {
  const std::uint32_t refreshes = Collider::Refreshes(), layers = SceneObject::LayerChanges();
  everything = everything || regrouped || refreshes != seenRefreshes || layers != seenLayerChanges || watch.size() != colliders.size();
  seenRefreshes = refreshes;
  seenLayerChanges = layers;
  // One collider, as a walk over all of them in list order would take it.
  auto visit = [this](std::uint32_t i, bool changed = false) {
    ColliderProxy& cp = *colliders[i];
    Watch& w = watch[i];
    if (changed || (cp.c && !Unchanged(cp))) SyncCollider(cp);
    w = WatchOf(cp);
    // Notes taken while it synced are its own reads, not moves to come back for.
    cp.note.queued = false;
    if (w.transform) {
      cp.note.Watch(const_cast<Transform&>(*w.transform));
    } else {
      cp.note.Unwatch();
      unwatched.push_back(i);
    }
  };
  if (everything) {
    movedColliders.clear();
    unwatched.clear();
    watch.resize(colliders.size());
    for (std::uint32_t i = 0; i < colliders.size(); ++i) {
      ColliderProxy& cp = *colliders[i];
      cp.index = i;
      cp.note.queue = &movedColliders;
      cp.note.proxy = &cp;
      visit(i);
    }
    return;
  }
  // Only what moved, and what has no quick check, in list order (the order Bullet sees the
  // changes in, as before).
  syncOrder.swap(unwatched);
  unwatched.clear();
  for (ColliderProxy* cp : movedColliders) {
    cp->note.queued = false;
    syncOrder.push_back(cp->index);
  }
  movedColliders.clear();
  std::sort(syncOrder.begin(), syncOrder.end());
  syncOrder.erase(std::unique(syncOrder.begin(), syncOrder.end()), syncOrder.end());
  if constexpr (kAssertsOn) {
    // Checked builds confirm that the colliders passed over have not changed.
    std::size_t k = 0;
    for (std::uint32_t i = 0; i < colliders.size(); ++i) {
      if (k < syncOrder.size() && syncOrder[k] == i) {
        ++k;
        visit(i);
        continue;
      }
      ColliderProxy& cp = *colliders[i];
      const Watch& w = watch[i];
      LK_ASSERT(w.transform && w.transform->WorldVersion() == w.seen, "a collider moved without its note");
      LK_ASSERT(!cp.c || Unchanged(cp, false), "a collider change went past the quick check");
      if (cp.c && !Unchanged(cp)) visit(i, true);
    }
    std::sort(unwatched.begin(), unwatched.end());
  } else {
    for (const std::uint32_t i : syncOrder) visit(i);
  }
  syncOrder.clear();
}

void BulletPhysicsWorld::Impl::SyncCollider(ColliderProxy& cp) {
  Collider& c = *cp.c;
  // A collider on its body's own object cannot leave it; others may have been re-parented.
  BodyProxy* want = cp.owner;
  const bool sameObject = cp.owner && cp.owner->rb && &cp.owner->rb->GetObject() == &c.GetObject();
  if (cp.dirty || (cp.owner && !sameObject)) want = BodyOf(c.AttachedRigidbody());
  if (want && !want->rb) want = nullptr;
  const bool wantPart = want && !c.isTrigger;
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
  const ShapeKey key = KeyOf(c, cp.owner != nullptr);
  cp.seen = true;
  cp.transform = &c.GetTransform();
  cp.sceneObject = &c.GetObject();
  cp.seenWorld = CleanVersion(*cp.transform);
  cp.seenFields = c.FieldsVersion();
  if (cp.dirty || !(key == cp.key)) {
    RemoveStandalone(cp);
    BuildShape(cp, cp.owner != nullptr);
    if (cp.part) cp.owner->shapeDirty = true;
  }
  cp.dirty = false;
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
    world.updateSingleAabb(cp.object.get());
  }
  if (regrouped || c.GetObject().Layer() != cp.layer) {
    RemoveStandalone(cp);
    AddStandalone(cp);
  }
}

}  // namespace lk
