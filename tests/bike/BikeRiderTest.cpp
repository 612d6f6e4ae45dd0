// The crash probe's rules and the rider's animator feed, with a physics world whose ray casts the
// test answers, and the chase camera's views.
#include <gtest/gtest.h>

#include <string>

#include "BikeWorld.h"
#include "bike/BikeCamera.h"
#include "bike/LimitRenderDistance.h"
#include "bike/RiderPose.h"
#include "engine/scene/Animator.h"
#include "engine/render/Camera.h"
#include "support/Require.h"

namespace bike_test {
namespace {

// Every ray hits `target` at 0.5 m, when set.
class ProbeWorld final : public lk::PhysicsWorld {
 public:
  // Unset in a new ProbeWorld, so each ray misses until a test assigns a collider, and misses
  // again after Reset.
  lk::Ref<lk::Collider> target;
  // Written before the hit is decided, so a ray that misses still leaves its direction here, at
  // unit length whatever length the caller passed.
  lk::Vector3 lastDirection{};
  bool Raycast(lk::Vector3, lk::Vector3 direction, lk::RaycastHit& hit, float maxDistance, lk::LayerMask,
               lk::QueryTriggers) override {
    lastDirection = direction.Normalized();
    // A ray shorter than half a metre misses even with a target set, so the reported 0.5 m is
    // within the range the caller asked for.
    if (!target || maxDistance < 0.5f) return false;
    // Just the collider and the distance are filled in; the other fields of the hit keep whatever
    // the caller had in them.
    hit.collider = target;
    hit.distance = 0.5f;
    return true;
  }
  // Both sphere queries find nothing, which leaves the rays as the one way this world reports a
  // contact.
  bool SphereCast(lk::Vector3, float, lk::Vector3, lk::RaycastHit&, float, lk::LayerMask, lk::QueryTriggers) override {
    return false;
  }
  int OverlapSphere(lk::Vector3, float, std::vector<lk::Collider*>& out, lk::LayerMask, lk::QueryTriggers) override {
    out.clear();
    return 0;
  }
};

// The bike world is built without its own physics and then given the probe, so the test decides
// what each ray hits. The obstacle is looked up once the scene exists and belongs to that scene,
// so the pointer is good only while the rig lives.
struct ProbeRig {
  ProbeRig() {
    BikeOptions o;
    o.physics = false;
    o.scene = [](lk::Scene& s) { s.CreateObject("Obstacle").AddComponent<lk::BoxCollider>(); };
    world = std::make_unique<BikeWorld>(o);
    world->rt.SetPhysics(&probe);
    obstacle = world->rt.ActiveScene()->FindRoot("Obstacle")->GetComponent<lk::BoxCollider>();
  }
  // The runtime lets go of the probe before any member is destroyed. Members then go in reverse
  // order of declaration, so `world` is torn down while `probe` still exists; keep `probe`
  // declared first.
  ~ProbeRig() { world->rt.SetPhysics(nullptr); }
  ProbeWorld probe;
  std::unique_ptr<BikeWorld> world;
  lk::BoxCollider* obstacle = nullptr;
};

// The rule has two parts: 120.0 and 120.5 straddle the speed limit against a foreign obstacle, and
// the third case is well above it but hits the bike's own collider.
TEST(BikeProbeTest, CrashNeedsAHitStrictlyAbove120OnSomethingNotTheBike) {
  struct Case {
    const char* name;
    float speed;
    bool ownCollider;
    bool crash;
  };
  const Case cases[] = {
      {"at 120 exactly", 120.0f, false, false},
      {"just above 120", 120.5f, false, true},
      {"the bike's own body", 150.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRig rig;
    BikeWorld& w = *rig.world;
    // One step with no target comes first, so the bike has been updated once before the ray can
    // hit anything.
    w.Step();
    lk::Collider* own = &lk::test::Require<lk::Collider>(lk::test::Deref(w.Root().Find("Body Collider"), "Body Collider"));
    rig.probe.target = c.ownCollider ? own : static_cast<lk::Collider*>(rig.obstacle);
    w.SetSpeed(c.speed);
    w.Step();
    EXPECT_EQ(w.Bike().crash, c.crash);
    // A rider without a parent has been thrown off, so this ties the detaching to the crash flag
    // in both directions.
    EXPECT_EQ(w.Bike().bikeSetting.bikerMan->transform.Parent() == nullptr, c.crash);
  }
}

TEST(BikeProbeTest, AirborneProbeLooksDownAndEachHitRestartsTheRestTime) {
  ProbeRig rig;
  BikeWorld& w = *rig.world;
  BikeControl& b = w.Bike();
  w.SetSpeed(130.0f);  // the probe looks only above crash speed
  w.Step();
  // In the air (no world to land on) the probe points forward and a quarter down.
  EXPECT_FALSE(b.grounded);
  // The expected direction is (0, -0.25, 1) before scaling. Its length is the root of 1.0625,
  // about 1.031, so y comes to about -0.243.
  EXPECT_NEAR(rig.probe.lastDirection.y, -0.25f / std::sqrt(1.0f + 0.0625f), 1e-4f);
  rig.probe.target = rig.obstacle;
  // The speed is set again so that the step which meets the obstacle starts above 120.
  w.SetSpeed(130.0f);
  w.Step();
  ASSERT_TRUE(b.crash);
  const auto& crashSound = *w.Rider().crashSound;
  EXPECT_TRUE(crashSound.IsPlaying());
  w.StepFor(3.0);
  w.Step();  // another hit: the countdown starts over
  // With the target cleared no later ray can hit, so the countdown now runs undisturbed from the
  // full RestTime checked below.
  rig.probe.target.Reset();
  EXPECT_FLOAT_EQ(w.Rider().Timer(), w.Rider().RestTime);
  // The two waits bracket the end of the rest: 0.1 s before it the bike is still crashed, and 0.1
  // s after it the rider is back on.
  w.StepFor(static_cast<double>(w.Rider().RestTime) - 0.1);
  EXPECT_TRUE(b.crash);
  w.StepFor(0.2);
  EXPECT_FALSE(b.crash);
  EXPECT_EQ(b.stats.crashes, 1);  // one crash, however many hits while off
}

TEST(BikeAnimatorTest, FeedsSpeedSteeringAndAGroundedGrace) {
  BikeWorld w;  // on the Bullet world, so the bike stands on the street
  BikeControl& b = w.Bike();
  lk::Animator& anim = lk::test::Require<lk::Animator>(*b.bikeSetting.bikerMan);
  w.StepFor(0.5);
  EXPECT_TRUE(anim.GetBool("grounded"));
  // Reversing sends a negative speed.
  b.currentGear = 0;
  // The animator's speed is expected to be the bike's speed with the sign turned, so `b.speed`
  // itself stays positive while reversing.
  b.Backward = true;
  w.SetSpeed(10.0f);
  w.Step();
  EXPECT_NEAR(anim.GetFloat("speed"), -b.speed, 1e-4f);
  // Off the ground for under 0.2 s still counts as grounded.
  w.Root().transform.SetPosition(w.Root().transform.Position() + lk::Vector3(0, 3, 0));
  // Two steps of 0.02 s are 0.04 s off the ground, inside the grace. The twelve further down bring
  // it to 0.28 s, past the 0.2 s limit.
  w.Step(2);
  ASSERT_FALSE(b.grounded);
  EXPECT_TRUE(anim.GetBool("grounded"));
  w.Step(12);
  EXPECT_FALSE(anim.GetBool("grounded"));
}

TEST(BikeAnimatorTest, IKPinsHandsAndFeetToTheBike) {
  BikeWorld w(Options(false));
  BikeControl& b = w.Bike();
  BikeAnimation& rider = w.Rider();
  RiderPose& pose = lk::test::Require<RiderPose>(*b.bikeSetting.bikerMan);
  using G = RiderPose::Goal;
  w.StepFor(0.5);
  EXPECT_EQ(pose.IKPositionWeight(G::RightHand), 1.0f);
  EXPECT_EQ(pose.IKPosition(G::LeftHand), rider.IKPoints.leftHand->transform.Position());
  EXPECT_EQ(pose.IKPosition(G::RightFoot), rider.IKPoints.rightFoot->transform.Position());
  // The forearm reaches toward the grip.
  const lk::Transform& fore = pose.parts.forearmL->transform;
  const lk::Vector3 toGrip = (rider.IKPoints.leftHand->transform.Position() - fore.Position()).Normalized();
  // The forearm's bone runs along its local down axis. A dot product above 0.999 allows about 2.6
  // degrees between it and the line to the grip.
  EXPECT_GT(lk::Vector3::Dot(fore.TransformDirection(lk::Vector3::Down()), toGrip), 0.999f);
  // Turning the flag off must drop both the position and the rotation weight by the next step,
  // releasing the hand to the animation.
  rider.ikActive = false;
  w.Step();
  EXPECT_EQ(pose.IKPositionWeight(G::RightHand), 0.0f);
  EXPECT_EQ(pose.IKRotationWeight(G::RightHand), 0.0f);
}

TEST(BikeCameraTest, SwitchCyclesTheViewsAndTheChaseSetsItsDistance) {
  struct Case {
    int views;
    std::vector<int> cycle;
  };
  // The cycle has two more stops than there are views: one view gives 1, 2, 0 and two give 1, 2,
  // 3, 0.
  const Case cases[] = {{1, {1, 2, 0}}, {2, {1, 2, 3, 0}}};
  for (const Case& c : cases) {
    BikeWorld w(Options(false, {}, [&c](BikeControl& b) {
      // The list is padded with copies of its first entry, so the bike must come with at least one
      // view. The loop only adds and never shortens the list.
      while (static_cast<int>(b.bikeSetting.cameraSwitchView.size()) < c.views)
        b.bikeSetting.cameraSwitchView.push_back(b.bikeSetting.cameraSwitchView[0]);
    }));
    lk::SceneObject& camObj = w.rt.ActiveScene()->CreateObject("Camera");
    BikeCamera& cam = camObj.AddComponent<BikeCamera>();
    cam.SetTarget(w.Root());
    EXPECT_EQ(cam.BikerMan, w.Bike().bikeSetting.bikerMan);
    std::vector<int> seen;
    // One switch per entry of the expected cycle ends on Switch 0, the view whose distance and
    // height are checked after the loop.
    for (std::size_t i = 0; i < c.cycle.size(); ++i) {
      cam.CameraSwitch();
      seen.push_back(cam.Switch);
    }
    EXPECT_EQ(seen, c.cycle);
    EXPECT_FLOAT_EQ(cam.distance, 5.0f);
    EXPECT_FLOAT_EQ(cam.height, 1.5f);
    // Starting from 1 makes the next switch land on 2, which has the longer distance of 12 and
    // height of 3.
    cam.Switch = 1;
    cam.CameraSwitch();
    EXPECT_FLOAT_EQ(cam.distance, 12.0f);
    EXPECT_FLOAT_EQ(cam.height, 3.0f);
  }
}

TEST(BikeCameraTest, ChaseSitsBehindAndAboveCrashOnlyTurnsAndGKicksOnceInTwoSeconds) {
  BikeWorld w(Options(false));
  lk::SceneObject& camObj = w.rt.ActiveScene()->CreateObject("Camera");
  BikeCamera& cam = camObj.AddComponent<BikeCamera>();
  cam.SetTarget(w.Root());
  // The camera gets two seconds to settle behind the bike, since the position is then compared
  // within 0.05.
  w.StepFor(2.0);
  const lk::Vector3 bike = w.Root().transform.Position();
  const lk::Vector3 p = camObj.transform.Position();
  // Pitched down by Angle, `distance` behind the pivot `height` above the bike.
  const float a = cam.Angle * lk::kDeg2Rad;
  EXPECT_NEAR(p.z, bike.z - cam.distance * std::cos(a), 0.05f);
  EXPECT_NEAR(p.y, bike.y + cam.height + cam.distance * std::sin(a), 0.05f);
  EXPECT_NEAR(camObj.transform.EulerAngles().x, cam.Angle, 0.05f);

  w.Rider().SetEnabled(false);  // the rider would get back on at once: no rest time runs
  w.Bike().crash = true;
  w.Step();
  // The comparison is exact: during a crash the camera may turn toward the rider but must not move
  // at all.
  EXPECT_EQ(camObj.transform.Position(), p);
  const lk::Vector3 look = (w.Bike().bikeSetting.bikerMan->transform.Position() - p).Normalized();
  EXPECT_GT(lk::Vector3::Dot(camObj.transform.Forward(), look), 0.9999f);

  w.rt.GetInput().TapKey("G");
  w.Step();
  // The kick starts a rest of about 2 s, and the step that handled the key may already have used a
  // little of it.
  EXPECT_GT(cam.RestTime(), 1.9f);
  const float kicked = cam.RestTime();
  w.StepFor(1.0);
  w.rt.GetInput().TapKey("G");
  w.Step();
  // After 1.0 s and one more step the rest should be down by about 1.02. Had the second press
  // counted, it would be back near 2 and fail here.
  EXPECT_LT(cam.RestTime(), kicked - 0.9f);  // the second press within 2 s did nothing
}

// A house behind the bike: the chase comes in along its line and stays out of the house however
// near it stands, then goes back out smoothly once the house is gone.
TEST(BikeCameraTest, TheChaseComesInFrontOfWhatBlocksItAndEasesBackOut) {
  for (const float gap : {3.0f, 0.1f}) {  // from the bike's root to the house's face [m]
    SCOPED_TRACE("house " + std::to_string(gap) + " m behind");
    lk::SceneObject* house = nullptr;
    BikeWorld w(Options(true, [&](lk::Scene& s) {
      house = &s.CreateObject("House");
      house->transform.SetPosition({0, 5, -gap - 5});  // face at z = -gap, 10 m deep
      house->AddComponent<lk::BoxCollider>().size = {20, 10, 10};
    }));
    lk::SceneObject& camObj = w.rt.ActiveScene()->CreateObject("Camera");
    BikeCamera& cam = camObj.AddComponent<BikeCamera>();
    cam.lineOfSightMask = lk::LayerMask::Of(lk::layer::kDefault);
    cam.SetTarget(w.Root());
    w.StepFor(1.0);
    const lk::Vector3 p = camObj.transform.Position();
    EXPECT_GT(p.z, -gap + cam.collisionRadius * 0.9f) << "in front of the house";
    EXPECT_LT(cam.ChaseDistance(), cam.distance);
    house->SetActive(false);
    std::vector<float> out;
    for (int i = 0; i < 60; ++i) {
      w.Step();
      out.push_back(cam.ChaseDistance());
    }
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_LE(out[i] - out[i - 1], cam.releaseSpeed * 0.02f + 1e-4f);
    EXPECT_FLOAT_EQ(out.back(), cam.distance);
  }
}

TEST(LimitRenderDistanceTest, ListedLayersGetTheirDistanceAndTheRestKeepTheFarPlane) {
  lk::Runtime rt;
  rt.RegisterScene("T", [](lk::Scene& s) {
    lk::SceneObject& o = s.CreateObject("Camera");
    o.AddComponent<lk::Camera>();
    auto& limit = o.AddComponent<LimitRenderDistance>();
    limit.RenderLimitData = {{"Props", 50.0f}, {"Traffic", 300.0f}, {"Props", 80.0f}, {"No Such Layer", 10.0f}};
    // This object has no camera, so it must end in the log message checked last and not stop the
    // scene from loading.
    s.CreateObject("Lonely").AddComponent<LimitRenderDistance>();
  });
  // The distances are read straight after loading, with no frame run, so the component has to
  // apply its list while the scene loads.
  rt.LoadSceneNow("T");
  const auto& d = lk::test::Require<lk::Camera>(*rt.ActiveScene()->FindRoot("Camera")).layerCullDistances;
  EXPECT_EQ(d[lk::layer::kProps], 80.0f);  // the later entry wins
  EXPECT_EQ(d[lk::layer::kTraffic], 300.0f);
  // Zero is the value of a layer with no distance of its own, which is then drawn out to the far
  // plane.
  EXPECT_EQ(d[lk::layer::kDefault], 0.0f);
  EXPECT_TRUE(rt.GetLog().ContainsFragment("no layer named \"No Such Layer\""));
  EXPECT_TRUE(rt.GetLog().Contains("LimitRenderDistance was not attached to a camera!"));
}

}  // namespace
}  // namespace bike_test
