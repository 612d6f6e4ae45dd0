// Cost of one physics step of a ride-like scene: a bike body on two wheels, a rider of kinematic
// bodies, 30 kinematic cars driving through it and 200 dormant props, over a static ground; and
// the same among the static colliders of a city block (kerbs, walls, posts) that never move.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace {

using namespace lk;

struct RideScene {
  Runtime rt;
  BulletPhysicsWorld& physics = rt.Install(std::make_unique<BulletPhysicsWorld>(rt));
  std::vector<SceneObject*> cars;
  SceneObject* bike = nullptr;
  int step = 0;

  explicit RideScene(int carCount = 30, int props = 200, int statics = 0) {
    physics.Attach();
    rt.RegisterScene("Bench", [](Scene&) {});
    rt.LoadSceneNow("Bench");
    Scene& s = *rt.ActiveScene();
    SceneObject& ground = s.CreateObject("Ground");
    ground.SetLayer(layer::kRoad);
    ground.transform.SetPosition({0, -0.5f, 0});
    ground.AddComponent<BoxCollider>().size = {400, 1, 400};

    bike = &s.CreateObject("Bike");
    bike->SetLayer(layer::kPlayer);
    bike->transform.SetPosition({0, 0.9f, -100});
    RigidBody& rb = bike->AddComponent<RigidBody>();
    rb.SetMass(250);
    rb.SetConstraints(kFreezeRotationZ);
    rb.SetCenterOfMass({0, -0.6f, 0});
    rb.SetCollisionDetection(CollisionDetectionMode::Continuous);
    SceneObject& body = s.CreateObject("Body", bike);
    body.SetLayer(layer::kPlayer);
    body.transform.SetLocalPosition({0, 0.2f, 0});
    body.AddComponent<BoxCollider>().size = {0.4f, 0.6f, 1.8f};
    for (int i = 0; i < 2; ++i) {
      SceneObject& w = s.CreateObject(i == 0 ? "FrontWheelCollider" : "BackWheelCollider", bike);
      w.transform.SetLocalPosition({0, -0.3f, i == 0 ? 0.8f : -0.8f});
      auto& wc = w.AddComponent<WheelCollider>();
      wc.radius = 0.3f;
      wc.mass = 1000.0f;
      wc.suspensionDistance = 0.2f;
      wc.suspensionSpring = {35000, 4000, 0.5f};
      if (i == 1) wc.motorTorque = 400.0f;
    }
    // The rider: kinematic while riding, colliders off, joined in a chain.
    RigidBody* previous = nullptr;
    for (int i = 0; i < 6; ++i) {
      SceneObject& part = s.CreateObject("Rider" + std::to_string(i), bike);
      part.SetLayer(layer::kRider);
      part.transform.SetLocalPosition({0, 0.8f + 0.2f * static_cast<float>(i), -0.2f});
      part.AddComponent<CapsuleCollider>().radius = 0.1f;
      RigidBody& prb = part.AddComponent<RigidBody>();
      prb.SetMass(10);
      if (previous) part.AddComponent<CharacterJoint>().connectedBody = previous;
      previous = &prb;
    }
    for (int i = 0; i < 6; ++i) SetRagdollLive(*bike->Find("Rider" + std::to_string(i)), false);

    for (int i = 0; i < carCount; ++i) {
      SceneObject& car = s.CreateObject("Car");
      car.SetLayer(layer::kTraffic);
      car.transform.SetPosition({-60.0f + 4.0f * static_cast<float>(i % 30), 0.75f, -30.0f + 20.0f * static_cast<float>(i / 30)});
      car.AddComponent<BoxCollider>().size = {2, 1.5f, 4.5f};
      car.AddComponent<RigidBody>().SetKinematic(true);
      cars.push_back(&car);
    }
    for (int i = 0; i < props; ++i) {
      SceneObject& prop = s.CreateObject("Prop");
      prop.SetLayer(layer::kProps);
      // Beside the traffic lanes: they stay dormant, as props off the road do.
      prop.transform.SetPosition({70.0f + 5.0f * static_cast<float>(i % 20), 0.5f, 20.0f + 5.0f * static_cast<float>(i / 20)});
      prop.AddComponent<BoxCollider>().size = {0.6f, 1.0f, 0.6f};
      RigidBody& prb = prop.AddComponent<RigidBody>();
      prb.SetMass(20);
      prb.SetConstraints(kFreezeAll);
      prb.SetUseGravity(false);
      prb.SetSolverIterations(1);
      prb.SetSolverVelocityIterations(1);
      prb.Sleep();
    }
    for (int i = 0; i < statics; ++i) {
      SceneObject& post = s.CreateObject("Post");
      // Off the bike's line and the lanes.
      post.transform.SetPosition({5.0f + 1.5f * static_cast<float>(i % 100), 0.5f, -150.0f + 6.0f * static_cast<float>(i / 100)});
      post.AddComponent<BoxCollider>().size = {0.3f, 1.0f, 0.3f};
    }
    for (int i = 0; i < 10; ++i) Step();
  }

  void Step() {
    ++step;
    for (SceneObject* car : cars) car->transform.Translate({0, 0, 0.2f}, Space::World);  // 10 m/s
    if (step % 500 == 0)
      for (SceneObject* car : cars) car->transform.Translate({0, 0, -100.0f}, Space::World);
    rt.Frame(0.02);
    if (bike->transform.Position().z > 150.0f) bike->GetComponent<RigidBody>()->Teleport({0, 0.9f, -100}, Quaternion::Identity());
  }
};

void BM_PhysicsRideStep(benchmark::State& state) {
  RideScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) scene.Step();
  const auto& st = scene.physics.GetStats();
  state.counters["bodies"] = st.bodies;
  state.counters["awake"] = st.awakeBodies;
  state.counters["pairs"] = st.overlappingPairs;
  state.counters["manifolds"] = st.manifolds;
}
BENCHMARK(BM_PhysicsRideStep)->Args({30, 200})->Args({0, 0})->Args({300, 0})->Args({300, 200})->Unit(benchmark::kMicrosecond);

// With 2,000 static colliders around: what they cost a step once built.
void BM_PhysicsRideStepAmongStatics(benchmark::State& state) {
  RideScene scene(30, 200, static_cast<int>(state.range(0)));
  for (auto _ : state) scene.Step();
  state.counters["static"] = scene.physics.GetStats().staticObjects;
}
BENCHMARK(BM_PhysicsRideStepAmongStatics)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The same scene without the runtime's frame around the step.
void BM_PhysicsFixedStepOnly(benchmark::State& state) {
  RideScene scene;
  for (auto _ : state) {
    for (SceneObject* car : scene.cars) car->transform.Translate({0, 0, 0.01f}, Space::World);
    scene.physics.FixedStep(0.02f);
  }
}
BENCHMARK(BM_PhysicsFixedStepOnly)->Unit(benchmark::kMicrosecond);

// A cast as game code makes them (the crash probe, the camera's line of sight).
void BM_Raycast(benchmark::State& state) {
  RideScene scene;
  RaycastHit hit;
  for (auto _ : state) benchmark::DoNotOptimize(scene.rt.Physics().Raycast({0, 5, 0}, {0, -1, 0}, hit, 10.0f));
}
BENCHMARK(BM_Raycast);

}  // namespace
