// Private to the Bullet world: the records it keeps per component and the Bullet objects they own.
#pragma once

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backends/physics/BulletPhysicsWorld.h"
#include "backends/physics/PhysicsAccess.h"
#include "backends/physics/TriangleShapeCache.h"
#include "engine/core/Assert.h"
#include "engine/physics/Collider.h"
#include "engine/core/Quaternion.h"
#include "engine/physics/Ragdoll.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"
#include "engine/physics/WheelCollider.h"

namespace lk::bullet {

using physics_internal::BodyAccess;
using physics_internal::WheelAccess;

inline btVector3 ToBt(Vector3 v) { return {v.x, v.y, v.z}; }
inline Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(Quaternion q) { return {q.x, q.y, q.z, q.w}; }
inline Quaternion FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline btTransform Pose(Vector3 p, Quaternion q) { return btTransform(ToBt(q), ToBt(p)); }

// Collision object user indices: what the user pointer points at.
inline constexpr int kBodyTag = 1;
inline constexpr int kColliderTag = 2;
// Bullet multiplies the two frictions of a contact; this gives 0.6 between two of ours.
inline constexpr btScalar kFriction = 0.775f;
// A solid pair counts as touching from this separation on (Bullet keeps points up to 0.02 apart).
inline constexpr btScalar kTouchSlop = 0.01f;
// The stand-in shape of a body without colliders. [m]
inline constexpr float kPlaceholderRadius = 0.25f;
// User index 2: 1 when the object moves with a rigid body (trigger pairs need one).
// User index 3: 1 when casts must skip the object (a body without colliders, or with collisions off).

struct BodyProxy;

/// What a collider's shape was built from; a difference means a rebuild.
struct ShapeKey {
  int type = -1;
  Vector3 center{}, size{};
  float radius = 0, height = 0;
  int direction = 0;
  Vector3 scale{};
  const Mesh* mesh = nullptr;
  std::uint64_t meshVersion = 0;
  bool convex = false;
  bool trigger = false;
  bool hull = false;  // built as a convex hull (on a rigid body)
  bool operator==(const ShapeKey&) const = default;
};

struct ColliderProxy {
  Collider* c = nullptr;  // null once detached; freed at the next flush
  std::uint64_t id = 0;
  BodyProxy* owner = nullptr;  // the rigid body it moves with
  bool part = false;           // part of the owner's compound (solid colliders on a body)
  bool dirty = true;
  // What the last sync saw (the Transform's world version, the collider's fields version): while
  // both stand, nothing about the collider is read again.
  bool seen = false;
  std::uint32_t seenWorld = 0, seenFields = 0;
  const Transform* transform = nullptr;  // the collider's, kept so the check needs no call
  const SceneObject* sceneObject = nullptr;
  ShapeKey key;
  std::unique_ptr<btTriangleMesh> triangles;
  std::unique_ptr<btTriangleInfoMap> edges;  // a static mesh's edge angles, so nothing bumps on internal edges
  TreeMemory tree;  // a static mesh's tree read from the cache; `shape` uses it, so it goes after
  std::unique_ptr<btCollisionShape> shape;
  Vector3 offset{};  // shape centre in the collider object's frame, scale applied [m]
  float volume = 0;
  // Standalone object (static colliders and every trigger).
  std::unique_ptr<btCollisionObject> object;
  int layer = -1;
  Vector3 pos{};
  Quaternion rot{};
  // As a compound part: pose relative to the owner object's frame.
  int childIndex = -1;
  Vector3 localPos{};
  Quaternion localRot{};
  std::uint32_t localWorld = 0;  // the part's world version when localPos/localRot were taken
  // Puts the collider on the world's list of moved colliders when its watched Transform moves,
  // so a flush visits only those (see Impl::SyncColliders).
  struct MoveNote final : TransformWatch {
    std::vector<ColliderProxy*>* queue = nullptr;
    ColliderProxy* proxy = nullptr;
    bool queued = false;
    void Moved() override {
      if (queued || !queue) return;
      queued = true;
      queue->push_back(proxy);
    }
  };
  MoveNote note;
  std::uint32_t index = 0;  // in the world's list, as of the last full sync
};

struct JointProxy;
struct WheelProxy;

struct BodyProxy {
  RigidBody* rb = nullptr;  // null once detached
  std::uint64_t id = 0;
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btSphereShape> placeholder;
  std::vector<ColliderProxy*> parts;  // index = compound child index
  std::vector<ColliderProxy*> triggers;
  bool inWorld = false;
  bool shapeDirty = true;
  // Applied settings, to act only on real changes.
  float mass = -1;
  Vector3 com{};
  std::uint32_t constraints = 0;
  bool kinematic = false;
  bool detect = true;
  int layer = -1;
  btVector3 inertia{1, 1, 1};
  // Pose written to the Transform after the last step (a difference is a hand move).
  Vector3 writtenPos{};
  Quaternion writtenRot{};
  bool written = false;
  // The Transform's world version when the world last wrote or read its pose: unchanged, the
  // Transform still shows writtenPos/writtenRot (or, kinematic, the target Bullet already has).
  std::uint32_t seenWorld = 0;
  bool seen = false;
  // A kinematic body without collisions sleeps in Bullet, which then skips its bounds and its
  // velocity; the flush derives the velocity itself (stillSteps: steps since its pose last changed).
  bool selfSaved = false;
  int stillSteps = 0;
  // Interpolation: the poses of the last two steps, and the true pose to restore.
  Vector3 prevPos{}, curPos{};
  Quaternion prevRot{}, curRot{};
  bool drawnInterpolated = false;
  // State at the start of the step, for relative velocities of new contacts.
  btVector3 preVel{0, 0, 0}, preAngVel{0, 0, 0}, preCom{0, 0, 0};
  btTransform preStep = btTransform::getIdentity();  // pose before integration, for the sweep
  btVector3 sweptVel{0, 0, 0};  // velocity before a sweep stopped the body, for the contact event
  // Kinematic: the velocity of the step before, so a pose jump's one-step velocity is told
  // from the body's own motion. Dynamic: the most speed kinematic contacts allow this step.
  btVector3 lastKinematicVel{0, 0, 0};
  btScalar kinematicLimit = -1;
  bool swept = false;
  std::vector<JointProxy*> joints;
};

struct WheelProxy {
  WheelCollider* w = nullptr;
  std::uint64_t id = 0;
  float spin = 0;
  float angle = 0;
};

struct JointProxy {
  Joint* j = nullptr;
  std::uint64_t id = 0;
  std::unique_ptr<btTypedConstraint> constraint;
  BodyProxy* a = nullptr;
  BodyProxy* b = nullptr;
  bool dirty = true;
};

/// One wheel's ground contact within a step, between the suspension and the tyre passes.
struct WheelContact {
  bool grounded = false;
  bool pushes = false;
  Vector3 up{}, right{}, point{}, normal{};
  float radius = 0, inertia = 0, sprungMass = 0, travel = 0, compression = 0, xDot = 0, load = 0;
  ColliderProxy* ground = nullptr;
  btRigidBody* groundBody = nullptr;                // dynamic ground that takes the reaction
  const btRigidBody* groundVelocityBody = nullptr;  // any moving ground the slip is measured against
};

/// The rigid body record an object of the world moves with, or nullptr.
inline BodyProxy* OwnerOf(const btCollisionObject* o) {
  if (o->getUserIndex() == kBodyTag) return static_cast<BodyProxy*>(o->getUserPointer());
  if (o->getUserIndex() == kColliderTag) return static_cast<ColliderProxy*>(o->getUserPointer())->owner;
  return nullptr;
}

/// A collision start or trigger entry waiting to be sent.
struct PendingEvent {
  bool trigger = false;
  Ref<Collider> a, b;  // a: the trigger for trigger events
  Ref<RigidBody> ra, rb;
  Vector3 relVelA{};  // a relative to b
  Vector3 impulseA{};
  std::vector<ContactPoint> contactsA;  // normals from b toward a
};

/// Bullet's dynamics world with a bounds update and a kinematic pass that visit only what can be
/// awake (bodies and the triggers they carry); Bullet's own walk every object, the static ones too.
class DynamicsWorld final : public btDiscreteDynamicsWorld {
 public:
  DynamicsWorld(btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s, btCollisionConfiguration* c,
                BulletPhysicsWorld::Impl& owner)
      : btDiscreteDynamicsWorld(d, b, s, c), impl(owner) {}
  void updateAabbs() override;
  /// Bullet's walks every object to find the kinematic ones; the world's bodies are all there are.
  void saveKinematicState(btScalar timeStep) override;
  /// Bullet's predicts the motion of sleeping bodies too, which stand still with no velocity.
  void predictUnconstraintMotion(btScalar timeStep) override;

 private:
  BulletPhysicsWorld::Impl& impl;
};

}  // namespace lk::bullet

namespace lk {

struct BulletPhysicsWorld::Impl {
  /// Keeps only pairs in which something can move the other (see PhysicsWorld.h).
  struct PairFilter final : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
  };
  struct PairKey {
    std::uint64_t a = 0, b = 0;
    auto operator<=>(const PairKey&) const = default;
  };

  explicit Impl(BulletPhysicsWorld& owner);
  ~Impl();

  // registration and sync (BulletShapes.cpp, BulletBodies.cpp; Flush and FreeDead in BulletPhysicsWorld.cpp)
  void Flush(bool forStep);
  void FreeDead();
  void SyncCollider(bullet::ColliderProxy& cp);
  /// Nothing the collider's sync reads has changed since it last ran. With `compareFields` (the
  /// default where checks are on) the shape fields are compared too, and a change made without
  /// Refresh() is reported.
  bool Unchanged(const bullet::ColliderProxy& cp, bool compareFields = kAssertsOn) const;
  /// The colliders' quick check, parallel to `colliders`: the Transform and the world version the
  /// last sync saw, or no Transform where only the full check will do (meshes, new colliders).
  /// While no collider was attached or removed, refreshed or moved to another layer, a collider
  /// whose Transform kept its version is not looked at.
  struct Watch {
    const Transform* transform = nullptr;
    std::uint32_t seen = 0;
  };
  static Watch WatchOf(const bullet::ColliderProxy& cp);
  void SyncColliders(bool everything);
  std::vector<Watch> watch;
  std::uint32_t seenRefreshes = 0, seenLayerChanges = 0;
  /// Since the last sync: colliders whose watched Transform moved, and (by index, ascending)
  /// those without a quick check, which every sync visits.
  std::vector<bullet::ColliderProxy*> movedColliders;
  std::vector<std::uint32_t> unwatched, syncOrder;
  void BuildShape(bullet::ColliderProxy& cp, bool hull);
  void AddStandalone(bullet::ColliderProxy& cp);
  /// Every object of the world in the order Bullet's object list would hold them; the static
  /// ones are kept out of Bullet's own list (`islands` false), see BulletShapes.cpp. Called after
  /// adding and after removing an object.
  void Listed(btCollisionObject& o, bool islands);
  void Unlisted(btCollisionObject& o);
  std::vector<btCollisionObject*> listed;
  std::unordered_map<const btCollisionObject*, std::pair<std::size_t, bool>> listedAt;  // index, in Bullet's list
  void RemoveStandalone(bullet::ColliderProxy& cp);
  void RebuildBody(bullet::BodyProxy& bp);
  void ApplyBodySettings(bullet::BodyProxy& bp, std::uint32_t dirty);
  void ApplyMass(bullet::BodyProxy& bp);
  void AddBody(bullet::BodyProxy& bp);
  void RemoveBody(bullet::BodyProxy& bp);
  void SyncBodyPose(bullet::BodyProxy& bp, std::uint32_t dirty);
  /// What Bullet's step does for an awake kinematic body: the velocity from the last pose to this one.
  void SaveKinematicState(bullet::BodyProxy& bp, std::uint32_t dirty);
  /// Notes the Transform's version. A Transform counts a change only when it goes from clean to
  /// changed, so it is read clean first: a version taken while it is stale would miss later moves.
  static std::uint32_t CleanVersion(const Transform& t) {
    (void)t.Position();
    return t.WorldVersion();
  }
  static void SeeBody(bullet::BodyProxy& bp) {
    bp.seenWorld = CleanVersion(bp.rb->GetTransform());
    bp.seen = true;
  }
  /// A hand move made while the Transform showed a blended pose keeps what the hand changed and
  /// takes the rest from the physics pose: a turn alone must not also move the body back to the blend.
  void SettleHandMove(bullet::BodyProxy& bp);
  void SyncJoint(bullet::JointProxy& jp);
  void RemoveJoint(bullet::JointProxy& jp);
  void MarkSubtree(SceneObject& root);
  bullet::BodyProxy* BodyOf(RigidBody* rb) const;
  void Groups(int layer, bool detect, int& group, int& mask) const;
  btTransform BodyTransform(const bullet::BodyProxy& bp) const;

  // the step (BulletPhysicsWorld.cpp; CollectEvents in BulletEvents.cpp)
  static void PreTick(btDynamicsWorld* world, btScalar dt);
  void BeforeIntegration(float dt);
  void WriteBack();
  void CollectEvents();
  /// Holds every dynamic body that touched a kinematic one to the speed it had or the kinematic
  /// body's own, whichever is more (BulletEvents.cpp).
  void BoundKinematicPushes(float dt);
  /// Puts fast bodies back where their sweep over the step first met something (BulletContinuous.cpp).
  void SweepFastBodies();
  std::uint64_t sweptStops = 0;
  /// A fast body stopped by the sweep before Bullet saw the contact: reported as a collision
  /// start with the approach it had (the next step may find no contact at all, when the other
  /// side moves away in it).
  struct SweptHit {
    const btCollisionObject* self;
    int selfPart;
    const btCollisionObject* other;
    int otherPart;
    btVector3 point, normal, relVel, impulse;
  };
  std::vector<SweptHit> sweptHits;
  /// Interpolated bodies to the blend `alpha` (0 the previous step's pose, 1 the latest), or back
  /// to the latest pose with a negative alpha.
  void ShowInterpolated(float alpha);

  // wheels (BulletWheels.cpp)
  void StepWheels(float dt);
  void ProbeWheel(bullet::WheelProxy& wp, bullet::BodyProxy& bp, float sprungMass, bullet::WheelContact& c);
  void StepTyre(bullet::WheelProxy& wp, btRigidBody& body, bullet::WheelContact& c, float dt);
  void ApplySuspension(btRigidBody& body, const bullet::WheelContact& c, float dt);
  static Vector3 PointVelocity(const btRigidBody& body, const bullet::WheelContact& c);
  void SuspensionLoads(btRigidBody& body, WheelCollider* const* bodyWheels, bullet::WheelContact* cs, std::size_t n, float dt);
  std::vector<bullet::WheelContact> contacts;
  std::vector<WheelCollider*> wheelsOf;

  // casts (BulletQueries.cpp)
  bullet::ColliderProxy* Resolve(const btCollisionObject* o, int childIndex) const;
  bool Accepts(const bullet::ColliderProxy* cp, LayerMask mask, QueryTriggers triggers) const;

  BulletPhysicsWorld& owner;
  const std::filesystem::path shapeCache = TriangleShapeCacheFolder();  // empty: none
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  bullet::DynamicsWorld world{&dispatcher, &broadphase, &solver, &config, *this};
  std::vector<btCollisionObject*> awake;  // scratch of UpdateAwakeAabbs
  /// What Bullet's bounds update does for the objects that are awake, in its order.
  void UpdateAwakeAabbs();
  PairFilter filter;

  std::vector<std::unique_ptr<bullet::BodyProxy>> bodies;
  std::vector<std::unique_ptr<bullet::ColliderProxy>> colliders;
  std::vector<std::unique_ptr<bullet::WheelProxy>> wheels;
  std::vector<std::unique_ptr<bullet::JointProxy>> joints;
  std::uint64_t nextId = 1;
  bool dead = false;         // some proxy was detached
  bool pending = true;       // something attached or detached since the last flush
  bool regrouped = true;     // layers or the collision matrix changed: refilter everything
  float stepDt = kFixedStep;

  std::vector<PairKey> touchingPrev, touchingNow;
  std::vector<bullet::PendingEvent> events;
};

}  // namespace lk

namespace lk::bullet {

/// What every cast skips and accepts: objects without colliders, and colliders outside the mask
/// or triggers unless asked for.
struct CastFilter {
  const BulletPhysicsWorld::Impl& impl;
  LayerMask mask;
  QueryTriggers triggers;
  const btCollisionObject* skip;
  bool Wants(const btBroadphaseProxy* proxy) const {
    const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return o != skip && o->getUserIndex3() != 1 && (o->getUserIndex() == kBodyTag || o->getUserIndex() == kColliderTag);
  }
  /// The collider hit (compound parts by child index), or nullptr when it does not count.
  ColliderProxy* Accept(const btCollisionObject* o, const btCollisionWorld::LocalShapeInfo* info) const {
    ColliderProxy* cp = impl.Resolve(o, info ? info->m_triangleIndex : -1);
    return impl.Accepts(cp, mask, triggers) ? cp : nullptr;
  }
};

/// Closest ray hit. Boxes (alone or as compound parts) are cut exactly here: Bullet's convex
/// ray casts stop short of a box's face by up to centimetres on long boxes, or miss them.
struct RayCallback final : btCollisionWorld::ClosestRayResultCallback, CastFilter {
  RayCallback(const BulletPhysicsWorld::Impl& world, const btVector3& from, const btVector3& to, LayerMask layers,
              QueryTriggers triggerMode, const btCollisionObject* skipObject)
      : ClosestRayResultCallback(from, to), CastFilter{world, layers, triggerMode, skipObject} {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Wants(proxy) && const_cast<RayCallback*>(this)->CutBoxes(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    if (IsBoxPart(r.m_collisionObject, r.m_localShapeInfo)) return m_closestHitFraction;  // already cut exactly
    ColliderProxy* cp = Accept(r.m_collisionObject, r.m_localShapeInfo);
    if (!cp) return m_closestHitFraction;
    hit = cp;
    return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
  }
  /// Cuts the object's boxes exactly; false when nothing is left for Bullet to test (BulletQueries.cpp).
  bool CutBoxes(const btCollisionObject* o);
  static bool IsBoxPart(const btCollisionObject* o, const btCollisionWorld::LocalShapeInfo* info);
  ColliderProxy* hit = nullptr;
};

}  // namespace lk::bullet
