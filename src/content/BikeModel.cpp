#include "content/BikeModel.h"

#include <memory>

#include "bike/RiderPose.h"
#include "content/Parts.h"
#include "platform/Animator.h"
#include "platform/Collider.h"
#include "platform/MeshBuilder.h"
#include "platform/Ragdoll.h"
#include "platform/RigidBody.h"
#include "platform/SceneObject.h"

namespace content {

namespace {

using lk::Color;
using lk::Vector3;

constexpr Color kTyre{0.08f, 0.08f, 0.09f, 1};
constexpr Color kRim{0.6f, 0.62f, 0.66f, 1};
constexpr Color kMetal{0.3f, 0.31f, 0.34f, 1};
constexpr Color kSeat{0.12f, 0.12f, 0.13f, 1};

// A wheel on its axle: the axle moves with the suspension, the wheel spins on it.
lk::SceneObject& Wheel(lk::Scene& s, lk::SceneObject& body, const std::string& name, lk::Vector3 at, float radius,
                       lk::SceneObject*& axle) {
  axle = &Empty(s, name + " Axle", &body, at);
  lk::SceneObject& w = Empty(s, name, axle, {});
  lk::MeshBuilder mb;
  mb.Cylinder({}, radius, 0.16f, 14, kTyre).Cylinder({}, radius * 0.62f, 0.18f, 10, kRim);
  Draw(w, mb, name);
  return w;
}

}  // namespace

BikeLook LookOf(int index) {
  // From a plain white patrol bike to a dark high-speed interceptor.
  static const BikeLook looks[] = {
      {{0.95f, 0.95f, 0.97f, 1}, {0.1f, 0.25f, 0.7f, 1}, 1.40f, 0.32f},
      {{0.92f, 0.92f, 0.9f, 1}, {0.05f, 0.45f, 0.25f, 1}, 1.42f, 0.32f},
      {{0.1f, 0.2f, 0.45f, 1}, {0.95f, 0.95f, 0.97f, 1}, 1.44f, 0.33f},
      {{0.95f, 0.8f, 0.1f, 1}, {0.1f, 0.1f, 0.12f, 1}, 1.45f, 0.33f},
      {{0.75f, 0.08f, 0.1f, 1}, {0.95f, 0.95f, 0.97f, 1}, 1.46f, 0.33f},
      {{0.2f, 0.22f, 0.25f, 1}, {0.2f, 0.55f, 0.95f, 1}, 1.48f, 0.34f},
      {{0.95f, 0.95f, 0.97f, 1}, {0.85f, 0.1f, 0.1f, 1}, 1.48f, 0.34f},
      {{0.05f, 0.05f, 0.06f, 1}, {0.95f, 0.75f, 0.1f, 1}, 1.50f, 0.34f},
      {{0.1f, 0.35f, 0.75f, 1}, {0.05f, 0.05f, 0.06f, 1}, 1.52f, 0.35f},
      {{0.08f, 0.08f, 0.1f, 1}, {0.1f, 0.85f, 0.95f, 1}, 1.55f, 0.35f},
  };
  return looks[(index % 10 + 10) % 10];
}

BikeModelParts BuildBikeModel(lk::Scene& s, lk::SceneObject& root, const BikeLook& look) {
  BikeModelParts parts;
  const float r = look.wheelRadius, half = look.wheelBase * 0.5f;
  // The body pivots at the rear tyre's contact point: positions below are in the root's frame
  // and P() moves them into the body's.
  auto P = [half](float x, float y, float z) { return Vector3(x, y, z + half); };
  lk::SceneObject& body = Empty(s, "Body", &root, {0, 0, -half});
  parts.body = &body;
  parts.rearWheel = &Wheel(s, body, "Rear Wheel", P(0, r, -half), r, parts.rearAxle);
  parts.frontWheel = &Wheel(s, body, "Front Wheel", P(0, r, half), r, parts.frontAxle);

  lk::MeshBuilder mb;
  const float axle = r;
  // Frame, engine block, tank, seat, tail and fairing in side profile.
  mb.Box(P(0, axle + 0.12f, -0.05f), {0.3f, 0.32f, 0.55f}, kMetal);                       // engine
  mb.Box(P(0, axle + 0.45f, 0.2f), {0.34f, 0.22f, 0.5f}, look.accent);                    // tank
  mb.Box(P(0, axle + 0.5f, -0.3f), {0.3f, 0.1f, 0.55f}, kSeat);                           // seat
  mb.Box(P(0, axle + 0.48f, -half + 0.05f), {0.26f, 0.14f, 0.45f}, look.body,
         lk::Quaternion::Euler(-12, 0, 0));                                                 // tail
  mb.ExtrudeX(P(0, 0, 0),
              {{axle + 0.25f, half - 0.35f}, {axle + 0.95f, half - 0.15f}, {axle + 0.75f, half + 0.05f},
               {axle + 0.2f, half - 0.05f}},
              0.44f, look.body);                                                            // fairing
  mb.Box(P(0.2f, axle + 0.3f, -0.55f), {0.28f, 0.3f, 0.45f}, look.body);                  // pannier right
  mb.Box(P(-0.2f, axle + 0.3f, -0.55f), {0.28f, 0.3f, 0.45f}, look.body);                 // pannier left
  mb.Box(P(0.35f, axle + 0.3f, -0.55f), {0.02f, 0.08f, 0.46f}, look.accent);              // stripes
  mb.Box(P(-0.35f, axle + 0.3f, -0.55f), {0.02f, 0.08f, 0.46f}, look.accent);
  mb.Box(P(0, axle, -half * 0.5f), {0.08f, 0.06f, half}, kMetal);                         // swing arm
  mb.Box(P(0.16f, axle + 0.02f, -half * 0.4f), {0.07f, 0.07f, 0.7f}, kMetal);             // exhausts
  mb.Box(P(-0.16f, axle + 0.02f, -half * 0.4f), {0.07f, 0.07f, 0.7f}, kMetal);
  mb.Box(P(0.18f, axle - 0.05f, -0.1f), {0.1f, 0.03f, 0.04f}, kMetal);                    // foot pegs
  mb.Box(P(-0.18f, axle - 0.05f, -0.1f), {0.1f, 0.03f, 0.04f}, kMetal);
  Draw(body, mb, "Bike Body");

  lk::SceneObject& bar = Empty(s, "Handlebar", &body, P(0, axle + 0.85f, half - 0.3f));
  lk::MeshBuilder hb;
  hb.Box({0, 0, 0}, {0.7f, 0.04f, 0.04f}, kMetal);
  hb.Box({0, -0.4f, 0.15f}, {0.06f, 0.85f, 0.06f}, kRim, lk::Quaternion::Euler(-20, 0, 0));  // fork
  hb.Box({0, 0.12f, 0.18f}, {0.3f, 0.2f, 0.03f}, {0.6f, 0.75f, 0.85f, 0.6f}, lk::Quaternion::Euler(-25, 0, 0));  // screen
  Draw(bar, hb, "Handlebar");
  parts.handlebar = &bar;
  parts.gripLeft = &Empty(s, "Grip Left", &bar, {-0.31f, 0, 0});
  parts.gripRight = &Empty(s, "Grip Right", &bar, {0.31f, 0, 0});
  parts.pegLeft = &Empty(s, "Peg Left", &body, P(-0.2f, axle - 0.05f, -0.1f));
  parts.pegRight = &Empty(s, "Peg Right", &body, P(0.2f, axle - 0.05f, -0.1f));
  parts.seat = &Empty(s, "Seat", &body, P(0, axle + 0.56f, -0.32f));

  lk::SceneObject& brake = Empty(s, "Brake Light", &body, P(0, axle + 0.5f, -half - 0.16f));
  lk::MeshBuilder lb;
  lb.Box({}, {0.16f, 0.06f, 0.03f}, {0.9f, 0.05f, 0.05f, 1});
  Draw(brake, lb, "Brake Light", lk::Shading::Lit, {0.4f, 0, 0, 1});
  parts.brakeLight = &brake;

  const lk::Quaternion backwards = lk::Quaternion::Euler(0, 180, 0);
  parts.exhaustLeft = &Empty(s, "Exhaust Left", &body, P(-0.16f, axle + 0.02f, -half * 0.4f - 0.36f));
  parts.exhaustLeft->transform.SetLocalRotation(backwards);
  parts.exhaustRight = &Empty(s, "Exhaust Right", &body, P(0.16f, axle + 0.02f, -half * 0.4f - 0.36f));
  parts.exhaustRight->transform.SetLocalRotation(backwards);

  parts.sirenMount = &Empty(s, "Siren Mount", &body, P(0, axle + 0.72f, -0.62f));
  return parts;
}


namespace {

constexpr Color kSuit{0.08f, 0.1f, 0.2f, 1};
constexpr Color kVest{0.85f, 0.9f, 0.12f, 1};
constexpr Color kHelmet{0.94f, 0.95f, 0.97f, 1};
constexpr Color kVisor{0.1f, 0.12f, 0.16f, 1};
constexpr Color kBoot{0.05f, 0.05f, 0.06f, 1};

// One part of the figure: a rigid body (kinematic until the ragdoll goes live), its collider
// (off until then) and a joint to the parent part's body.
lk::SceneObject& Part(lk::Scene& s, const std::string& name, lk::SceneObject& parent, Vector3 at, lk::Quaternion rest,
                      float mass, int layer) {
  lk::SceneObject& o = Empty(s, name, &parent, at);
  o.transform.SetLocalRotation(rest);
  o.SetLayer(layer);
  auto& rb = o.AddComponent<lk::RigidBody>();
  rb.SetMass(mass);
  rb.SetKinematic(true);
  if (auto* up = parent.GetComponent<lk::RigidBody>()) {
    auto& joint = o.AddComponent<lk::CharacterJoint>();
    joint.connectedBody = up;
  }
  return o;
}

lk::CapsuleCollider& Capsule(lk::SceneObject& o, float radius, float length, const Color& c) {
  auto& col = o.AddComponent<lk::CapsuleCollider>();
  col.radius = radius;
  col.height = length;
  col.center = {0, -length * 0.5f, 0};
  col.SetEnabled(false);
  lk::MeshBuilder mb;
  // Limbs hang along -y; a cylinder turned upright stands in for the capsule.
  mb.Cylinder({0, -length * 0.5f, 0}, radius, length, 8, c, lk::Quaternion::Euler(0, 0, 90));
  Draw(o, mb, o.Name());
  return col;
}

}  // namespace

RiderParts BuildRider(lk::Scene& s, lk::SceneObject& seat, int layer) {
  using Q = lk::Quaternion;
  RiderParts out;
  lk::SceneObject& root = Empty(s, "Rider", &seat, {});
  root.SetLayer(layer);
  root.AddComponent<lk::Animator>();
  auto& pose = root.AddComponent<RiderPose>();
  out.root = &root;

  lk::SceneObject& hips = Part(s, "Hips", root, {}, Q::Identity(), 14.0f, layer);
  {
    auto& box = hips.AddComponent<lk::BoxCollider>();
    box.size = {0.34f, 0.2f, 0.26f};
    box.SetEnabled(false);
    lk::MeshBuilder mb;
    mb.Box({}, box.size, kSuit);
    Draw(hips, mb, "Hips");
  }
  lk::SceneObject& torso = Part(s, "Torso", hips, {0, 0.1f, 0}, Q::Euler(18, 0, 0), 26.0f, layer);
  {
    auto& cap = torso.AddComponent<lk::CapsuleCollider>();
    cap.radius = 0.16f;
    cap.height = 0.56f;
    cap.center = {0, 0.27f, 0};
    cap.SetEnabled(false);
    lk::MeshBuilder mb;
    mb.Box({0, 0.27f, 0}, {0.36f, 0.5f, 0.22f}, kVest).Box({0, 0.27f, -0.115f}, {0.3f, 0.08f, 0.01f}, kSuit);
    Draw(torso, mb, "Torso");
  }
  lk::SceneObject& head = Part(s, "Head", torso, {0, 0.58f, 0}, Q::Identity(), 5.0f, layer);
  {
    auto& ball = head.AddComponent<lk::SphereCollider>();
    ball.radius = 0.14f;
    ball.center = {0, 0.1f, 0};
    ball.SetEnabled(false);
    lk::MeshBuilder mb;
    mb.Box({0, 0.1f, 0}, {0.26f, 0.27f, 0.29f}, kHelmet).Box({0, 0.1f, 0.145f}, {0.2f, 0.09f, 0.01f}, kVisor);
    Draw(head, mb, "Head");
  }
  RiderPose::Parts& p = pose.parts;
  p.hips = hips;
  p.torso = torso;
  p.head = head;
  for (int side : {-1, 1}) {
    const float x = static_cast<float>(side);
    const std::string tag = side < 0 ? " Left" : " Right";
    lk::SceneObject& upper = Part(s, "Upper Arm" + tag, torso, {0.22f * x, 0.48f, 0}, Q::Euler(-55, 0, 8 * x), 2.5f, layer);
    Capsule(upper, 0.055f, 0.3f, kSuit);
    lk::SceneObject& fore = Part(s, "Forearm" + tag, upper, {0, -0.29f, 0}, Q::Euler(-35, 0, 0), 1.8f, layer);
    Capsule(fore, 0.05f, 0.28f, kBoot);
    lk::SceneObject& thigh = Part(s, "Thigh" + tag, hips, {0.12f * x, -0.04f, 0.02f}, Q::Euler(-75, 0, -6 * x), 8.0f, layer);
    Capsule(thigh, 0.075f, 0.44f, kSuit);
    lk::SceneObject& shin = Part(s, "Shin" + tag, thigh, {0, -0.43f, 0}, Q::Euler(100, 0, 0), 4.5f, layer);
    Capsule(shin, 0.06f, 0.42f, kBoot);
    (side < 0 ? p.upperArmL : p.upperArmR) = upper;
    (side < 0 ? p.forearmL : p.forearmR) = fore;
    (side < 0 ? p.thighL : p.thighR) = thigh;
    (side < 0 ? p.shinL : p.shinR) = shin;
  }
  out.hips = &hips;
  out.torso = &torso;
  out.head = &head;
  return out;
}

}  // namespace content
