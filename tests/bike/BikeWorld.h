// A ride bike from the game's own templates on a flat street, in the test world with the Bullet
// world (or without one, where bodies keep whatever velocity a test gives them and casts miss), stepped
// at the game's fixed frame time.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bike/BikeAnimation.h"
#include "bike/BikeControl.h"
#include "content/Parts.h"
#include "backends/physics/BulletPhysicsWorld.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Layers.h"
#include "engine/render/MeshBuilder.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/physics/WheelCollider.h"
#include "support/TestWorld.h"
#include "support/Require.h"

namespace bike_test {

using lk::test::kFrame;

/// A flat street from z0 to z1, 40 m wide, as a triangle mesh in 10 m cells.
inline lk::SceneObject& Street(lk::Scene& s, float z0, float z1, const std::string& tag = "street") {
  lk::SceneObject& o = s.CreateObject("Street");
  o.SetTag(tag);
  o.SetLayer(lk::layer::kRoad);
  lk::MeshBuilder mb;
  for (float x = -20; x < 20; x += 10)
    for (float z = z0; z < z1; z += 10) mb.Quad({x + 5, 0, z + 5}, 10, 10, lk::Color::White());
  o.AddComponent<lk::MeshCollider>().mesh = mb.Build("Street");
  return o;
}

struct BikeOptions {
  int bike = 0;
  bool physics = true;
  float streetLength = 400.0f;  ///< [m]
  lk::Vector3 start{0, 0.6f, 0};
  /// Scene additions (walls, zones) built with the street.
  std::function<void(lk::Scene&)> scene;
  /// Template values changed before the bike's set-up runs.
  std::function<void(BikeControl&)> tune;
};

/// Options for a world without physics (with the Bullet world when `physics`).
inline BikeOptions Options(bool physics, std::function<void(lk::Scene&)> scene = {}, std::function<void(BikeControl&)> tune = {}) {
  BikeOptions o;
  o.physics = physics;
  o.scene = std::move(scene);
  o.tune = std::move(tune);
  return o;
}

class BikeWorld : public lk::test::TestWorld {
 public:
  explicit BikeWorld(BikeOptions o = {}) : TestWorld(lk::test::WorldOptions().Physics(o.physics).Named("Bike Test").LoadLater()) {
    Load([o, this](lk::Scene& s) {
      Street(s, -20.0f, o.streetLength);
      if (o.scene) o.scene(s);
      lk::SceneObject& b = content::BikeTemplate(o.bike)->build(s);
      b.transform.SetPosition(o.start);
      if (o.tune) o.tune(lk::test::Require<BikeControl>(b));
      root_ = &b;
    });
  }

  lk::SceneObject& Root() { return *root_; }
  BikeControl& Bike() { return lk::test::Require<BikeControl>(*root_); }
  BikeAnimation& Rider() { return lk::test::Require<BikeAnimation>(*root_); }
  lk::RigidBody& Body() { return lk::test::Require<lk::RigidBody>(*root_); }
  const lk::WheelCollider& Wheel(int i) { return *Bike().Wheels()[static_cast<std::size_t>(i)].collider; }

  /// Gives the body the velocity that reads as `speed` along +z (speed units).
  void SetSpeed(float speed) { Body().SetVelocity({0, 0, speed / 2.7f}); }

 private:
  lk::SceneObject* root_ = nullptr;
};

/// The physics pose's heading and the yaw rate its body commands, once per physics step.
struct HeadingTrace {
  std::vector<float> yaw, rate;  // [deg] about world up, [rad/s] about world up

  void Record(const lk::Transform& t, const lk::RigidBody& rb) {
    yaw.push_back(t.EulerAngles().y);
    rate.push_back(rb.AngularVelocity().y);
  }
  void Clear() {
    yaw.clear();
    rate.clear();
  }
  /// The heading's turn over what the angular velocity commanded (1 when the pose follows the
  /// body); 0 when nothing was commanded.
  double Ratio() const {
    double turned = 0, commanded = 0;
    for (std::size_t i = 1; i < yaw.size(); ++i) {
      turned += static_cast<double>(lk::DeltaAngle(yaw[i - 1], yaw[i]));
      commanded += static_cast<double>(rate[i - 1] * lk::kRad2Deg) * kFrame;
    }
    return commanded != 0.0 ? turned / commanded : 0.0;
  }
};

}  // namespace bike_test
