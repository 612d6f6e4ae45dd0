// The test world with the Bullet world installed before its scene is built, stepped one fixed step
// per frame, and helpers that put boxes, spheres and recorders into the scene.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "support/TestWorld.h"

namespace lk::test {

class PhysicsFixture : public TestWorld {
 public:
  PhysicsFixture() : TestWorld(WorldOptions().Physics().Named("Physics")), physics(*TestWorld::physics) {}

  BulletPhysicsWorld& physics;

  Scene& S() { return *runtime.ActiveScene(); }

  /// A box collider on a new object; static unless a body is added.
  SceneObject& Box(const std::string& name, Vector3 pos, Vector3 size, int layer = 0, SceneObject* parent = nullptr) {
    SceneObject& o = S().CreateObject(name, parent);
    o.SetLayer(layer);
    o.transform.SetPosition(pos);
    o.AddComponent<BoxCollider>().size = size;
    return o;
  }
  SceneObject& Sphere(const std::string& name, Vector3 pos, float radius, int layer = 0) {
    SceneObject& o = S().CreateObject(name);
    o.SetLayer(layer);
    o.transform.SetPosition(pos);
    o.AddComponent<SphereCollider>().radius = radius;
    return o;
  }
  /// Adds a dynamic body of `mass` to `o`.
  RigidBody& Body(SceneObject& o, float mass = 1.0f) {
    RigidBody& rb = o.AddComponent<RigidBody>();
    rb.SetMass(mass);
    return rb;
  }
  /// A static floor whose top face is at y = 0.
  SceneObject& Floor(float half = 50.0f, int layer = 0) { return Box("Floor", {0, -0.5f, 0}, {2 * half, 1, 2 * half}, layer); }
};

/// Records collision starts and trigger entries of its object.
class ContactRecorder final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "ContactRecorder"; }
  std::vector<Collision> collisions;
  std::vector<std::string> triggers;  ///< names of the other colliders' objects

 protected:
  void OnCollisionEnter(const Collision& c) override { collisions.push_back(c); }
  void OnTriggerEnter(Collider& other) override { triggers.push_back(other.GetObject().Name()); }
};

}  // namespace lk::test
