// Collision starts and trigger entries: found by diffing each step's touching pairs against the
// previous step's, then sent to the objects of both sides.
#include <algorithm>
#include <cmath>

#include "backends/physics/BulletWorldImpl.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

namespace lk {

using namespace bullet;

namespace {

// How fast a kinematic body's own speed may grow from one step to the next: a car pulling away
// or braking hard, not a pose moved by hand in one step. [m/s^2]
constexpr btScalar kKinematicAcceleration = 50;
// Leeway over the allowed speed, so a resting contact never trims a body. [m/s]
constexpr btScalar kPushLeeway = 0.1f;

}  // namespace

void BulletPhysicsWorld::Impl::BoundKinematicPushes(float dt) {
  // A kinematic body moved by hand gets, for that step, the velocity that covers the move; the
  // solver hands it on in full to whatever it touches, so a pose put right by hand next to the
  // bike would throw the bike at tens of m/s. A push gives no more than the pusher's own speed.
  bool any = false;
  const int n = dispatcher.getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    if (m->getNumContacts() == 0) continue;
    BodyProxy* a = OwnerOf(m->getBody0());
    BodyProxy* b = OwnerOf(m->getBody1());
    if (!a || !b || !a->rb || !b->rb || a->kinematic == b->kinematic) continue;
    BodyProxy& kin = a->kinematic ? *a : *b;
    BodyProxy& dyn = a->kinematic ? *b : *a;
    const btScalar own = std::min(kin.preVel.length(), kin.lastKinematicVel.length() + kKinematicAcceleration * dt);
    const btScalar limit = std::max(dyn.preVel.length(), own) + world.getGravity().length() * dt + kPushLeeway;
    dyn.kinematicLimit = std::max(dyn.kinematicLimit, limit);
    any = true;
  }
  if (!any) return;
  for (auto& bp : bodies) {
    if (bp->kinematicLimit < 0) continue;
    const btScalar limit = bp->kinematicLimit;
    bp->kinematicLimit = -1;
    if (!bp->rb || !bp->inWorld) continue;
    btRigidBody& body = *bp->body;
    const btScalar speed = body.getLinearVelocity().length();
    if (speed > limit) body.setLinearVelocity(body.getLinearVelocity() * (limit / speed));
  }
}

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
    const PairKey key{std::min(c0->id, c1->id), std::max(c0->id, c1->id)};
    const bool was = std::binary_search(touchingPrev.begin(), touchingPrev.end(), key);
    // Triggers need the shapes to overlap; a solid pair starts within the slop and stays in
    // contact while Bullet keeps any point, so a resting box does not flicker.
    const bool touching = (t0 || t1) ? minDist <= 0 : (minDist <= kTouchSlop || was);
    if (!touching) continue;
    touchingNow.push_back(key);
    if (!was) found.push_back({key, i});
  }
  std::sort(touchingNow.begin(), touchingNow.end());
  touchingNow.erase(std::unique(touchingNow.begin(), touchingNow.end()), touchingNow.end());
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
  found.erase(std::unique(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.key == b.key; }),
              found.end());
  touchingPrev.swap(touchingNow);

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

  // Contacts the sweep caught before Bullet did start here, once: the pair joins this step's
  // touching set, so a contact found in the next step is not a second start.
  for (const SweptHit& h : sweptHits) {
    ColliderProxy* self = Resolve(h.self, h.selfPart);
    ColliderProxy* other = Resolve(h.other, h.otherPart);
    if (!self || !other || !self->c || !other->c || self->key.trigger || other->key.trigger) continue;
    const PairKey key{std::min(self->id, other->id), std::max(self->id, other->id)};
    const auto at = std::lower_bound(touchingPrev.begin(), touchingPrev.end(), key);
    if (at != touchingPrev.end() && *at == key) continue;
    touchingPrev.insert(at, key);
    PendingEvent ev;
    ev.a = self->c;
    ev.b = other->c;
    ev.ra = self->owner ? self->owner->rb : nullptr;
    ev.rb = other->owner ? other->owner->rb : nullptr;
    ev.relVelA = FromBt(h.relVel);
    ev.impulseA = FromBt(h.impulse);
    ev.contactsA.push_back({FromBt(h.point), FromBt(h.normal), 0.0f});
    events.push_back(std::move(ev));
  }
  sweptHits.clear();
}

void BulletPhysicsWorld::DispatchEvents() {
  Impl& im = *impl_;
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
      cb.relativeVelocity = -ev.relVelA;
      cb.impulse = -ev.impulseA;
      cb.contacts = ev.contactsA;
      for (ContactPoint& p : cb.contacts) p.normal = -p.normal;
      send(*ev.a, ev.ra, [&](SceneObject& o) { runtime_.DispatchCollision(o, ca); });
      if (Collider* other = ev.b.Get()) send(*other, ev.rb, [&](SceneObject& o) { runtime_.DispatchCollision(o, cb); });
    }
  }
}

}  // namespace lk
