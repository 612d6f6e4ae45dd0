// Cost of the ride bike's own fixed step (inputs, gearbox, engine, brakes, nitro, both wheels'
// contact and effects, sounds) and per-frame posture, apart from the physics world's step; and of
// a whole frame of a bike riding down a street on the Bullet world.
#include <benchmark/benchmark.h>

#include <memory>

#include "bike/BikeControl.h"
#include "content/Parts.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Layers.h"
#include "engine/render/MeshBuilder.h"
#include "engine/scene/Runtime.h"

namespace {

constexpr double kFrame = 0.02;

struct Ride {
  Ride() {
    physics.Attach();
    rt.RegisterScene("Bench", [this](lk::Scene& s) {
      lk::SceneObject& street = s.CreateObject("Street");
      street.SetTag("street");
      street.SetLayer(lk::layer::kRoad);
      lk::MeshBuilder mb;
      for (float z = -20; z < 4000; z += 10) mb.Quad({0, 0, z + 5}, 20, 10, lk::Color::White());
      street.AddComponent<lk::MeshCollider>().mesh = mb.Build("Street");
      lk::SceneObject& b = content::BikeTemplate(0)->build(s);
      b.transform.SetPosition({0, 0.6f, 0});
      bike = b.GetComponent<BikeControl>();
    });
    rt.LoadSceneNow("Bench");
    for (int i = 0; i < 50; ++i) rt.Frame(kFrame);
    bike->accelFwd = 1.0f;
    for (int i = 0; i < 200; ++i) rt.Frame(kFrame);  // rolling in a middle gear, both wheels down
  }
  lk::Runtime rt;
  lk::BulletPhysicsWorld& physics = rt.Install(std::make_unique<lk::BulletPhysicsWorld>(rt));
  BikeControl* bike = nullptr;
};

void BM_BikeOwnStep(benchmark::State& state) {
  Ride ride;
  for (auto _ : state) {
    ride.bike->PhysicsStep();
    ride.bike->Posture();
  }
  state.counters["speed"] = ride.bike->speed;
}
BENCHMARK(BM_BikeOwnStep);

void BM_BikeRideFrame(benchmark::State& state) {
  Ride ride;
  int frames = 0;
  for (auto _ : state) {
    ride.rt.Frame(kFrame);
    // Back to the start now and then, so the bike never runs off the street.
    if (++frames % 1500 == 0) ride.bike->GetTransform().SetPosition({0, 0.6f, 0});
  }
}
BENCHMARK(BM_BikeRideFrame);

}  // namespace
