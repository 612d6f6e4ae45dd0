/*
 * Builds the visible motorbike and its seated rider out of primitive meshes under empty scene
 * objects. LookOf picks livery and size for an index, and ShapeOf turns the look's style into
 * proportions, which BuildBikeModel reads to place each box and cylinder. Fixed panels go into one
 * mesh on the body, while wheels, handlebar and brake light are separate objects that can be moved
 * or handled on their own. BuildRider then hangs a chain of kinematic rigid bodies from a seat
 * object, parent before child, because each joint looks up the body of its parent. The returned
 * structs hold pointers into the scene's objects.
 */
#include "content/BikeModel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "bike/RiderPose.h"
#include "content/Parts.h"
#include "engine/scene/Animator.h"
#include "engine/physics/Collider.h"
#include "engine/render/MeshBuilder.h"
#include "engine/physics/Ragdoll.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/SceneObject.h"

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
  // The caller gets the axle through the reference parameter and the wheel as the result, so
  // suspension travel and spin can be applied to two different transforms without disturbing each
  // other.
  axle = &Empty(s, name + " Axle", &body, at);
  lk::SceneObject& w = Empty(s, name, axle, {});
  lk::MeshBuilder mb;
  // Cylinders lie along x by default, which is already the axle direction. The rim is 0.18 wide
  // against the tyre's 0.16, so it stands 0.01 proud on each side; at equal or smaller width the
  // tyre's end caps would hide it.
  mb.Cylinder({}, radius, 0.16f, 14, kTyre).Cylinder({}, radius * 0.62f, 0.18f, 10, kRim);
  Draw(w, mb, name);
  return w;
}

}  // namespace

// Any index gives a valid look, because it wraps round the table instead of being checked.
BikeLook LookOf(int index) {
  // Ten police bikes, from the light commuter to the superbike; every one in a patrol livery:
  // its body colour, a blue accent and a chequered band of the accent and `check`.
  constexpr Color kWhite{0.95f, 0.95f, 0.97f, 1}, kBlue{0.08f, 0.22f, 0.68f, 1}, kNavy{0.06f, 0.1f, 0.26f, 1};
  constexpr Color kYellow{0.98f, 0.85f, 0.1f, 1}, kBlack{0.06f, 0.06f, 0.07f, 1}, kSilver{0.72f, 0.74f, 0.78f, 1};
  constexpr Color kGreen{0.05f, 0.42f, 0.24f, 1}, kLime{0.8f, 0.95f, 0.2f, 1};
  // Each row follows the member order of BikeLook: body, accent, wheelbase, wheel radius, style,
  // check. The row number is the garage index, so reordering rows changes which bike an index
  // shows.
  static const BikeLook looks[] = {
      {kWhite, kBlue, 1.40f, 0.32f, BikeStyle::Commuter, kYellow},
      {kWhite, kGreen, 1.42f, 0.32f, BikeStyle::Scooter, kYellow},
      {kBlack, kWhite, 1.44f, 0.33f, BikeStyle::Cruiser, kBlue},
      {kWhite, kBlue, 1.45f, 0.33f, BikeStyle::Tourer, kLime},
      {kNavy, kWhite, 1.46f, 0.33f, BikeStyle::Sport, kYellow},
      {kWhite, kBlue, 1.48f, 0.34f, BikeStyle::DualSport, kYellow},
      {kSilver, kBlue, 1.48f, 0.34f, BikeStyle::Adventure, kLime},
      {kBlack, kBlue, 1.50f, 0.34f, BikeStyle::Roadster, kWhite},
      {kNavy, kWhite, 1.52f, 0.35f, BikeStyle::Bagger, kBlue},
      {kWhite, kBlue, 1.55f, 0.35f, BikeStyle::Superbike, kYellow},
  };
  // The double modulo also handles negative indices, for which % alone gives a negative result: -1
  // becomes (-1 + 10) % 10 = 9, and 12 becomes 2. Both tens must match the number of rows above.
  return looks[(index % 10 + 10) % 10];
}

namespace {

// The proportions of a kind of bike. Heights are above the ground, lengths along +z from the
// middle of the wheelbase. [m]
struct Shape {
  // The defaults describe a plain mid-sized bike; ShapeOf overrides just what differs, so changing
  // a default alters every style that does not set that field.
  float seatY = 0.8f, seatZ = -0.3f, seatLen = 0.55f;
  float tankY = 0.8f, tankZ = 0.18f;
  // Full box extents as width, height and length, not half sizes; the engine is given the same
  // way. A width of zero means that the bike has no tank.
  Vector3 tank{0.34f, 0.22f, 0.5f};
  float barY = 1.15f, barZ = 0.42f, barWidth = 0.7f;
  Vector3 engine{0.3f, 0.32f, 0.55f};
  enum Fairing { None, Cowl, Half, Full, Shield, Touring } fairing = Cowl;
  // Independent of the fairing: a bike without a fairing still gets a windscreen unless this is
  // zero.
  float screen = 0.2f;  // windscreen height
  bool hardCases = false, bags = false, topBox = false, crashBars = false, highFender = false, floorboard = false;
  bool highPipe = false, twinPipes = true;
  float pegY = 0.3f, pegZ = -0.1f;
  float tailRise = -12.0f;  // tail pitch [deg]
};

// Starts from the Shape defaults and lets the style overwrite some of them. A style without a case
// of its own would come back as the default shape.
Shape ShapeOf(BikeStyle style) {
  Shape h;
  switch (style) {
    case BikeStyle::Commuter:
      h.engine = {0.26f, 0.28f, 0.42f};
      h.tank = {0.3f, 0.2f, 0.42f};
      h.fairing = Shape::Cowl;
      h.twinPipes = false;
      h.topBox = true;
      break;
    case BikeStyle::Scooter:
      h.seatY = 0.78f;
      h.seatZ = -0.22f;
      h.seatLen = 0.7f;
      // The zero width makes BuildBikeModel skip both the tank and its stripe, leaving the
      // step-through gap between shield and seat.
      h.tank = {0.0f, 0.0f, 0.0f};
      h.engine = {0.34f, 0.26f, 0.5f};
      h.fairing = Shape::Shield;
      h.floorboard = true;
      h.topBox = true;
      h.twinPipes = false;
      h.barY = 1.12f;
      h.barZ = 0.38f;
      h.pegY = 0.3f;
      h.pegZ = 0.12f;
      h.screen = 0.32f;
      break;
    case BikeStyle::Cruiser:
      h.seatY = 0.66f;
      h.seatZ = -0.22f;
      h.seatLen = 0.5f;
      h.tankY = 0.82f;
      h.tankZ = 0.2f;
      h.tank = {0.4f, 0.24f, 0.56f};
      h.barY = 1.12f;
      h.barZ = 0.36f;
      h.barWidth = 0.92f;
      h.engine = {0.42f, 0.4f, 0.56f};
      h.fairing = Shape::None;
      // This bike has a bare headlight but still carries a tall screen, since the screen is drawn
      // with the handlebar and not with the fairing.
      h.screen = 0.34f;
      h.crashBars = true;
      // Uses the longer, lower bag size; the bag size also wins if hardCases is set as well.
      h.bags = true;
      h.pegY = 0.26f;
      h.pegZ = 0.3f;
      h.tailRise = 4.0f;
      break;
    case BikeStyle::Tourer:
      h.fairing = Shape::Touring;
      h.screen = 0.38f;
      h.hardCases = true;
      h.topBox = true;
      h.engine = {0.36f, 0.34f, 0.56f};
      h.tank = {0.4f, 0.24f, 0.52f};
      h.barWidth = 0.74f;
      break;
    case BikeStyle::Sport:
      h.seatY = 0.84f;
      h.tankY = 0.86f;
      h.barY = 0.98f;
      h.barZ = 0.46f;
      h.barWidth = 0.58f;
      h.fairing = Shape::Half;
      h.screen = 0.16f;
      h.pegY = 0.36f;
      h.pegZ = -0.18f;
      h.tailRise = -20.0f;
      h.twinPipes = false;
      break;
    case BikeStyle::DualSport:
      h.seatY = 0.9f;
      h.seatZ = -0.26f;
      h.seatLen = 0.7f;
      h.tankY = 0.88f;
      h.tank = {0.28f, 0.2f, 0.4f};
      h.engine = {0.26f, 0.3f, 0.4f};
      h.barY = 1.22f;
      h.barWidth = 0.82f;
      h.fairing = Shape::None;
      h.highFender = true;
      h.highPipe = true;
      h.twinPipes = false;
      h.pegY = 0.36f;
      h.tailRise = -8.0f;
      break;
    case BikeStyle::Adventure:
      h.seatY = 0.88f;
      h.tankY = 0.9f;
      h.tank = {0.46f, 0.28f, 0.56f};
      h.engine = {0.36f, 0.36f, 0.52f};
      h.barY = 1.22f;
      h.barWidth = 0.84f;
      h.fairing = Shape::Half;
      h.screen = 0.34f;
      h.hardCases = true;
      h.crashBars = true;
      h.highFender = true;
      h.pegY = 0.34f;
      break;
    case BikeStyle::Roadster:
      h.fairing = Shape::None;
      // Has to be cleared explicitly: the default of 0.2 would otherwise put a screen on this bike
      // even with Shape::None.
      h.screen = 0.0f;
      h.barY = 1.1f;
      h.barWidth = 0.78f;
      h.engine = {0.34f, 0.36f, 0.5f};
      h.tank = {0.4f, 0.26f, 0.46f};
      h.tailRise = -18.0f;
      h.pegY = 0.34f;
      break;
    case BikeStyle::Bagger:
      h.seatY = 0.68f;
      h.seatZ = -0.24f;
      h.tankY = 0.84f;
      h.tank = {0.44f, 0.26f, 0.56f};
      h.engine = {0.44f, 0.42f, 0.58f};
      h.barY = 1.1f;
      h.barZ = 0.36f;
      h.barWidth = 0.86f;
      h.fairing = Shape::Touring;
      h.screen = 0.22f;
      h.hardCases = true;
      h.crashBars = true;
      h.pegY = 0.26f;
      h.pegZ = 0.28f;
      h.tailRise = 2.0f;
      break;
    case BikeStyle::Superbike:
      h.seatY = 0.86f;
      h.seatZ = -0.34f;
      h.seatLen = 0.42f;
      h.tankY = 0.88f;
      h.tankZ = 0.14f;
      h.barY = 0.92f;
      h.barZ = 0.5f;
      h.barWidth = 0.54f;
      h.fairing = Shape::Full;
      h.screen = 0.14f;
      h.pegY = 0.4f;
      h.pegZ = -0.24f;
      h.tailRise = -26.0f;
      h.twinPipes = false;
      break;
  }
  return h;
}

// A chequered band of `n` squares from `from` along z (the livery's side band).
void Checks(lk::MeshBuilder& mb, Vector3 from, float length, float height, int n, Color a, Color b) {
  // Two rows of n squares share the height. With a length of 0.55 and n = 6 each square is about
  // 0.092 long, and with a height of 0.08 the rows sit 0.02 below and above from.y, each 0.04
  // high. Using the parity of i + row swaps the colours between the rows, which makes the chequer.
  // n must be above zero because the length is divided by it.
  const float step = length / static_cast<float>(n);
  for (int i = 0; i < n; ++i)
    for (int row = 0; row < 2; ++row)
      mb.Box({from.x, from.y + (static_cast<float>(row) - 0.5f) * height * 0.5f, from.z + step * (static_cast<float>(i) + 0.5f)},
             {0.012f, height * 0.5f, step}, (i + row) % 2 ? a : b);
}

}  // namespace

// Works in three stages: wheels first, then one combined mesh for the fixed panels, then the parts
// that need their own object. Positions are written in the root's frame and pass through P() when
// they go on the body; children of the handlebar use offsets from the bar instead.
BikeModelParts BuildBikeModel(lk::Scene& s, lk::SceneObject& root, const BikeLook& look) {
  BikeModelParts parts;
  const Shape h = ShapeOf(look.style);
  const float r = look.wheelRadius, half = look.wheelBase * 0.5f;
  // The body pivots at the rear tyre's contact point: positions below are in the root's frame
  // and P() moves them into the body's.
  auto P = [half](float x, float y, float z) { return Vector3(x, y, z + half); };
  // Placing the body half a wheelbase back and adding the same amount in P() cancel out, so an
  // upright bike stays centred on the root. For a wheelbase of 1.40 the body origin is at z =
  // -0.7, the rear wheel lands at z = 0 in the body's frame and the front wheel at z = 1.4. Adding
  // a child to the body without P() would put it half a wheelbase too far back.
  lk::SceneObject& body = Empty(s, "Body", &root, {0, 0, -half});
  parts.body = &body;
  parts.rearWheel = &Wheel(s, body, "Rear Wheel", P(0, r, -half), r, parts.rearAxle);
  parts.frontWheel = &Wheel(s, body, "Front Wheel", P(0, r, half), r, parts.frontAxle);

  // Collects everything that is rigid relative to the body and becomes a single mesh at Draw
  // below. A piece that must move by itself cannot go in here.
  lk::MeshBuilder mb;
  using Q = lk::Quaternion;
  const Color glass{0.6f, 0.75f, 0.85f, 0.6f};
  const Color lamp{1.0f, 0.96f, 0.8f, 1};

  // Frame, engine and swing arm.
  mb.Box(P(0, r + 0.12f, -0.05f), h.engine, kMetal);
  // Wider than the engine block by 0.03 on each side, so that the fins show past its flanks.
  mb.Box(P(0, r + 0.1f, -0.05f), {h.engine.x + 0.06f, 0.06f, h.engine.z * 0.6f}, {0.2f, 0.21f, 0.23f, 1});  // cylinder fins
  // Spans the height from the axles to the tank: its length is tankY - r and its centre lies near
  // the middle of the two, so it follows styles with a higher tank without separate numbers.
  mb.Box(P(0, (h.tankY + r) * 0.5f + 0.05f, 0.05f), {0.08f, h.tankY - r, 0.08f}, kMetal, Q::Euler(-30, 0, 0));  // frame spine
  // The swing arm runs from the middle of the bike back to the rear axle: half long and centred at
  // -half / 2, so it covers z from -half to 0.
  mb.Box(P(0, r, -half * 0.5f), {0.08f, 0.06f, half}, kMetal);
  mb.Box(P(0, h.seatY - 0.2f, h.seatZ - 0.1f), {0.06f, 0.35f, 0.06f}, kMetal, Q::Euler(35, 0, 0));  // rear shock

  // Tank, seat and tail.
  if (h.tank.x > 0) {
    mb.Box(P(0, h.tankY, h.tankZ), h.tank, look.accent);
    // Centred on the tank's top face and 0.02 thick, so 0.01 of it stands above the tank and stays
    // visible.
    mb.Box(P(0, h.tankY + h.tank.y * 0.5f, h.tankZ), {h.tank.x * 0.4f, 0.02f, h.tank.z * 0.8f}, look.body);  // tank stripe
  }
  mb.Box(P(0, h.seatY - 0.04f, h.seatZ), {0.3f, 0.1f, h.seatLen}, kSeat);
  // Placed from the seat's rear edge, seatZ - seatLen / 2, so the tail follows when a style
  // shortens or moves its seat.
  mb.Box(P(0, h.seatY - 0.08f, h.seatZ - h.seatLen * 0.5f - 0.18f), {0.26f, 0.14f, 0.42f}, look.body, Q::Euler(h.tailRise, 0, 0));
  mb.Box(P(0, h.seatY - 0.2f, h.seatZ - 0.05f), {0.32f, 0.2f, h.seatLen}, look.body);  // side covers

  // Fenders.
  if (h.highFender) {
    // The top of the tyre is at 2 * r. With r = 0.34 that is 0.68, so the high fender at 0.82
    // leaves 0.14 of room, while the normal one leaves 0.04. Both fenders belong to the body mesh
    // and do not follow the axle.
    mb.Box(P(0, 2 * r + 0.14f, half + 0.05f), {0.16f, 0.03f, 0.55f}, look.body, Q::Euler(-6, 0, 0));
  } else {
    mb.Box(P(0, 2 * r + 0.04f, half), {0.17f, 0.03f, 0.45f}, look.body, Q::Euler(-10, 0, 0));
  }
  mb.Box(P(0, 2 * r + 0.02f, -half - 0.05f), {0.2f, 0.03f, 0.45f}, look.body, Q::Euler(15, 0, 0));

  // Fairing or headlight, with the screen.
  const float noseZ = half - 0.12f;
  // The small front ends hang on the bar position, while the large fairings are measured from
  // noseZ near the front axle, so they lengthen with the wheelbase.
  switch (h.fairing) {
    case Shape::None:
      // The quarter turn about y points the cylinder's axis along the bike, so its flat end faces
      // forward.
      mb.Cylinder(P(0, h.barY - 0.22f, h.barZ + 0.12f), 0.1f, 0.1f, 12, kMetal, Q::Euler(0, 90, 0));
      // The housing ends at barZ + 0.17, and the lens is centred there with a thickness of 0.02,
      // so half of it sticks out in front.
      mb.Cylinder(P(0, h.barY - 0.22f, h.barZ + 0.17f), 0.085f, 0.02f, 12, lamp, Q::Euler(0, 90, 0));
      break;
    case Shape::Cowl:
      mb.Box(P(0, h.barY - 0.2f, h.barZ + 0.1f), {0.34f, 0.28f, 0.2f}, look.body, Q::Euler(-15, 0, 0));
      mb.Box(P(0, h.barY - 0.22f, h.barZ + 0.21f), {0.18f, 0.1f, 0.02f}, lamp);
      break;
    case Shape::Half:
      // The outline is a list of (height, z) pairs in the root's frame, drawn out sideways to the
      // given width. P(0, 0, 0) as the origin shifts the whole outline into the body's frame, so
      // the points themselves must not go through P().
      mb.ExtrudeX(P(0, 0, 0),
                  {{r + 0.45f, noseZ - 0.25f}, {h.barY + 0.02f, noseZ - 0.05f}, {h.barY - 0.15f, noseZ + 0.22f},
                   {r + 0.5f, noseZ + 0.05f}},
                  0.48f, look.body);
      mb.Box(P(0, h.barY - 0.16f, noseZ + 0.2f), {0.22f, 0.08f, 0.02f}, lamp, Q::Euler(-30, 0, 0));
      break;
    case Shape::Full:
      // Reaches down to r + 0.05, just above the axle height, and further back than the half
      // fairing, whose lower edge stays at about r + 0.45.
      mb.ExtrudeX(P(0, 0, 0),
                  {{r + 0.05f, noseZ - 0.55f}, {h.barY + 0.05f, noseZ - 0.1f}, {h.barY - 0.2f, noseZ + 0.25f},
                   {r + 0.15f, noseZ + 0.1f}},
                  0.5f, look.body);
      mb.Box(P(0, h.barY - 0.2f, noseZ + 0.2f), {0.26f, 0.06f, 0.02f}, lamp, Q::Euler(-40, 0, 0));
      mb.Box(P(0, r + 0.1f, -0.05f), {0.44f, 0.2f, 0.7f}, look.body);  // belly pan
      break;
    case Shape::Shield:
      // With the scooter's bar at 1.12 the shield is centred at 0.70 and, before tilting, covers
      // heights from about 0.28 to 1.13, which shields the legs from floorboard to bar.
      mb.Box(P(0, h.barY - 0.42f, h.barZ + 0.05f), {0.5f, 0.85f, 0.1f}, look.body, Q::Euler(-14, 0, 0));  // leg shield
      mb.Box(P(0, h.barY - 0.12f, h.barZ + 0.14f), {0.28f, 0.08f, 0.02f}, lamp, Q::Euler(-14, 0, 0));
      break;
    case Shape::Touring:
      mb.ExtrudeX(P(0, 0, 0),
                  {{r + 0.3f, noseZ - 0.35f}, {h.barY + 0.08f, noseZ - 0.15f}, {h.barY - 0.08f, noseZ + 0.2f},
                   {r + 0.35f, noseZ + 0.1f}},
                  0.7f, look.body);
      mb.Box(P(0.18f, h.barY - 0.2f, noseZ + 0.18f), {0.14f, 0.08f, 0.02f}, lamp, Q::Euler(-25, 0, 0));
      mb.Box(P(-0.18f, h.barY - 0.2f, noseZ + 0.18f), {0.14f, 0.08f, 0.02f}, lamp, Q::Euler(-25, 0, 0));
      break;
  }
  if (h.floorboard) mb.Box(P(0, r + 0.02f, 0.0f), {0.42f, 0.06f, 0.6f}, look.body);

  // Luggage.
  const float caseZ = h.seatZ - h.seatLen * 0.5f - 0.08f;
  if (h.hardCases || h.bags) {
    const Vector3 size = h.bags ? Vector3{0.2f, 0.34f, 0.6f} : Vector3{0.26f, 0.36f, 0.5f};
    for (float x : {-1.0f, 1.0f}) {
      // Keeps the inner face 0.2 from the centre line whatever the case width. A hard case 0.26
      // wide is centred at 0.33 and its outer face is at 0.46, where the accent strip goes.
      const float cx = x * (0.2f + size.x * 0.5f);
      mb.Box(P(cx, r + 0.28f, caseZ), size, look.body);
      mb.Box(P(cx + x * size.x * 0.5f, r + 0.3f, caseZ), {0.015f, 0.08f, size.z}, look.accent);
    }
  }
  if (h.topBox) mb.Box(P(0, h.seatY + 0.12f, caseZ - 0.12f), {0.38f, 0.28f, 0.36f}, look.body);
  if (h.crashBars)
    for (float x : {-1.0f, 1.0f}) mb.Box(P(x * (h.engine.x * 0.5f + 0.08f), r + 0.2f, 0.22f), {0.04f, 0.3f, 0.04f}, kRim);

  // Livery: the chequered band along each side and a blue flank stripe.
  const float bandY = std::max(r + 0.35f, h.seatY - 0.22f);
  for (float x : {-1.0f, 1.0f}) {
    // The side covers end at x = 0.16. The squares are 0.012 thick and centred at 0.17, so they
    // lie just outside the covers rather than inside them.
    Checks(mb, P(x * 0.17f, bandY, h.seatZ - h.seatLen * 0.5f), h.seatLen, 0.08f, 6, look.accent, look.check);
    mb.Box(P(x * 0.165f, bandY - 0.07f, h.seatZ), {0.012f, 0.03f, h.seatLen}, look.accent);
  }

  // Exhausts.
  const float pipeY = h.highPipe ? h.seatY - 0.15f : r + 0.02f;
  const float pipeZ = h.highPipe ? h.seatZ - 0.1f : -half * 0.4f;
  const float pipeX = h.twinPipes ? 0.16f : 0.18f;
  mb.Box(P(pipeX, pipeY, pipeZ), {0.08f, 0.08f, 0.7f}, kMetal);
  // The right pipe is there on every bike; this one is added just for twin pipes.
  if (h.twinPipes) mb.Box(P(-pipeX, pipeY, pipeZ), {0.08f, 0.08f, 0.7f}, kMetal);
  mb.Box(P(0.18f, h.pegY - 0.05f, h.pegZ), {0.1f, 0.03f, 0.04f}, kMetal);  // foot pegs
  mb.Box(P(-0.18f, h.pegY - 0.05f, h.pegZ), {0.1f, 0.03f, 0.04f}, kMetal);
  Draw(body, mb, "Bike Body");

  // The bar is the pivot for steering, so the fork, screen, flashers and grips hang from it and
  // turn with it. The front wheel does not: its axle is a child of the body and has to be turned
  // separately.
  lk::SceneObject& bar = Empty(s, "Handlebar", &body, P(0, h.barY, h.barZ));
  lk::MeshBuilder hb;
  const float fork = h.barY - r;  // from the bar down to the front axle
  hb.Box({0, 0, 0}, {h.barWidth, 0.04f, 0.04f}, kMetal);
  // Joins the bar to the front axle: centred halfway between them and tilted by the angle of that
  // line, with 57.2958 turning radians into degrees. On the commuter the axle is 0.83 below and
  // 0.28 ahead of the bar, which gives about 18.6 degrees. The minus sign swings the lower end
  // forward.
  hb.Box({0, -fork * 0.5f, (half - h.barZ) * 0.5f}, {0.06f, fork + 0.05f, 0.06f}, kRim,
         Q::Euler(-std::atan2(half - h.barZ, fork) * 57.2958f, 0, 0));
  for (float x : {-1.0f, 1.0f}) hb.Box({x * (h.barWidth * 0.5f - 0.02f), 0.0f, 0.0f}, {0.05f, 0.05f, 0.1f}, kSeat);  // grips
  for (float x : {-1.0f, 1.0f}) hb.Box({x * 0.14f, 0.06f, -0.02f}, {0.06f, 0.03f, 0.02f}, kMetal);  // mirrors' feet
  // The centre rises by half the screen height, so the untilted lower edge stays 0.04 above the
  // bar and a taller screen grows upwards. It also widens: 0.2 gives a width of 0.42.
  if (h.screen > 0.0f)
    hb.Box({0, 0.04f + h.screen * 0.5f, 0.16f}, {0.34f + h.screen * 0.4f, h.screen, 0.02f}, glass, Q::Euler(-22, 0, 0));
  // Blue and red flashers on the bars, beside the screen.
  hb.Box({-0.2f, 0.08f, 0.12f}, {0.06f, 0.04f, 0.03f}, {0.15f, 0.3f, 1.0f, 1});
  hb.Box({0.2f, 0.08f, 0.12f}, {0.06f, 0.04f, 0.03f}, {0.95f, 0.12f, 0.12f, 1});
  Draw(bar, hb, "Handlebar");
  parts.handlebar = &bar;
  // Slightly inside the bar's end, so a hand lies over the grip. Being children of the bar, these
  // targets keep the hands on the grips while it steers.
  parts.gripLeft = &Empty(s, "Grip Left", &bar, {-(h.barWidth * 0.5f - 0.04f), 0, 0});
  parts.gripRight = &Empty(s, "Grip Right", &bar, {h.barWidth * 0.5f - 0.04f, 0, 0});
  parts.pegLeft = &Empty(s, "Peg Left", &body, P(-0.2f, h.pegY - 0.05f, h.pegZ));
  parts.pegRight = &Empty(s, "Peg Right", &body, P(0.2f, h.pegY - 0.05f, h.pegZ));
  parts.seat = &Empty(s, "Seat", &body, P(0, h.seatY + 0.02f, h.seatZ - 0.02f));

  const float tailZ = h.seatZ - h.seatLen * 0.5f - 0.4f;
  // The lamp goes at the tail's end but no more than 0.3 behind the rear axle. For the commuter
  // the tail gives -0.975 and the limit -1.0, so the larger value, -0.975, is used.
  lk::SceneObject& brake = Empty(s, "Brake Light", &body, P(0, h.seatY - 0.06f, std::max(tailZ, -half - 0.3f)));
  lk::MeshBuilder lb;
  lb.Box({}, {0.16f, 0.06f, 0.03f}, {0.9f, 0.05f, 0.05f, 1});
  Draw(brake, lb, "Brake Light", lk::Shading::Lit, {0.4f, 0, 0, 1});
  parts.brakeLight = &brake;

  const lk::Quaternion backwards = lk::Quaternion::Euler(0, 180, 0);
  // The pipe is 0.7 long, so 0.36 behind its centre is 0.01 past its end. With a single pipe both
  // exhaust handles sit at the same tip on the right, so callers can use the two pointers without
  // checking the style.
  parts.exhaustLeft = &Empty(s, "Exhaust Left", &body, P(h.twinPipes ? -pipeX : pipeX, pipeY, pipeZ - 0.36f));
  parts.exhaustLeft->transform.SetLocalRotation(backwards);
  parts.exhaustRight = &Empty(s, "Exhaust Right", &body, P(pipeX, pipeY, pipeZ - 0.36f));
  parts.exhaustRight->transform.SetLocalRotation(backwards);

  // The light bar stands behind the rider (on the top box where there is one).
  parts.sirenMount = &Empty(s, "Siren Mount", &body, P(0, h.seatY + (h.topBox ? 0.27f : 0.14f), caseZ - (h.topBox ? 0.12f : 0.1f)));
  return parts;
}


namespace {

constexpr Color kSuit{0.08f, 0.1f, 0.2f, 1};
constexpr Color kVest{0.85f, 0.9f, 0.12f, 1};
constexpr Color kHelmet{0.94f, 0.95f, 0.97f, 1};
constexpr Color kVisor{0.1f, 0.12f, 0.16f, 1};
constexpr Color kBoot{0.05f, 0.05f, 0.06f, 1};
constexpr Color kCheck{0.1f, 0.25f, 0.75f, 1};  // police blue of the jacket and helmet bands

// One part of the figure: a rigid body (kinematic until the ragdoll goes live), its collider
// (off until then) and a joint to the parent part's body.
lk::SceneObject& Part(lk::Scene& s, const std::string& name, lk::SceneObject& parent, Vector3 at, lk::Quaternion rest,
                      float mass, int layer) {
  // The offset is in the parent part's frame, so turning a part carries everything further down
  // the limb with it.
  lk::SceneObject& o = Empty(s, name, &parent, at);
  o.transform.SetLocalRotation(rest);
  o.SetLayer(layer);
  auto& rb = o.AddComponent<lk::RigidBody>();
  rb.SetMass(mass);
  // While kinematic, the part is placed through its transform and ignores gravity and contacts,
  // which lets the pose control it.
  rb.SetKinematic(true);
  // The hips hang from the plain rider object, which has no rigid body, so they get no joint and
  // form the free root of the ragdoll. The other parts are joined to their parent, which must
  // therefore already have gone through Part().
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
  // The part's origin is the upper end of the limb, not its middle, so rotations swing it about
  // the shoulder, elbow, hip or knee. Collider and mesh use the same offset to stay aligned.
  col.center = {0, -length * 0.5f, 0};
  col.SetEnabled(false);
  lk::MeshBuilder mb;
  // Limbs hang along -y; a cylinder turned upright stands in for the capsule.
  mb.Cylinder({0, -length * 0.5f, 0}, radius, length, 8, c, lk::Quaternion::Euler(0, 0, 90));
  Draw(o, mb, o.Name());
  return col;
}

}  // namespace

// Creates the figure from the hips outwards, then hands the finished parts to the RiderPose. The
// part masses add up to 78.6: 45 for hips, torso and head, and 16.8 for the limbs of each side.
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
  // Pivots at the top face of the hips box, which is 0.2 high, and leans forward by 18 degrees.
  // Head and arms are its children and inherit the lean.
  lk::SceneObject& torso = Part(s, "Torso", hips, {0, 0.1f, 0}, Q::Euler(18, 0, 0), 26.0f, layer);
  {
    auto& cap = torso.AddComponent<lk::CapsuleCollider>();
    cap.radius = 0.16f;
    cap.height = 0.56f;
    cap.center = {0, 0.27f, 0};
    cap.SetEnabled(false);
    lk::MeshBuilder mb;
    // A police jacket: hi-vis with a chequered band round the chest, a dark back panel and
    // shoulder boards.
    mb.Box({0, 0.27f, 0}, {0.36f, 0.5f, 0.22f}, kVest).Box({0, 0.27f, -0.115f}, {0.3f, 0.08f, 0.01f}, kSuit);
    // Six squares of 0.06, centred from x = -0.15 to 0.15, cover exactly the 0.36 width of the
    // chest. They sit at z = 0.113, just proud of the jacket's face at 0.11. The two front rows
    // use opposite colours, and the back has one row.
    for (int i = 0; i < 6; ++i) {
      const float x = -0.15f + 0.06f * static_cast<float>(i);
      mb.Box({x, 0.34f, 0.113f}, {0.06f, 0.05f, 0.01f}, i % 2 ? kCheck : kSuit);
      mb.Box({x, 0.39f, 0.113f}, {0.06f, 0.05f, 0.01f}, i % 2 ? kSuit : kCheck);
      mb.Box({x, 0.34f, -0.113f}, {0.06f, 0.05f, 0.01f}, i % 2 ? kCheck : kSuit);
    }
    for (float x : {-0.15f, 0.15f}) mb.Box({x, 0.51f, 0}, {0.08f, 0.02f, 0.14f}, kSuit);
    Draw(torso, mb, "Torso");
  }
  lk::SceneObject& head = Part(s, "Head", torso, {0, 0.58f, 0}, Q::Identity(), 5.0f, layer);
  {
    auto& ball = head.AddComponent<lk::SphereCollider>();
    ball.radius = 0.14f;
    ball.center = {0, 0.1f, 0};
    ball.SetEnabled(false);
    lk::MeshBuilder mb;
    // A white police helmet with a blue band, a dark visor and a chin guard.
    mb.Box({0, 0.1f, 0}, {0.26f, 0.27f, 0.29f}, kHelmet).Box({0, 0.1f, 0.145f}, {0.2f, 0.09f, 0.01f}, kVisor);
    // 0.008 larger than the shell across and along, so the band wraps round it with 0.004 showing
    // on each side instead of disappearing inside.
    mb.Box({0, 0.16f, 0}, {0.268f, 0.04f, 0.298f}, kCheck);
    mb.Box({0, 0.0f, 0.14f}, {0.16f, 0.06f, 0.03f}, kHelmet);
    Draw(head, mb, "Head");
  }
  RiderPose::Parts& p = pose.parts;
  p.hips = hips;
  p.torso = torso;
  p.head = head;
  // Builds both sides with the same numbers: x = -1 or 1 mirrors the sideways offsets and the roll
  // angles, while the pitch angles stay equal.
  for (int side : {-1, 1}) {
    const float x = static_cast<float>(side);
    const std::string tag = side < 0 ? " Left" : " Right";
    lk::SceneObject& upper = Part(s, "Upper Arm" + tag, torso, {0.22f * x, 0.48f, 0}, Q::Euler(-55, 0, 8 * x), 2.5f, layer);
    Capsule(upper, 0.055f, 0.3f, kSuit);
    // Starts at -0.29 on an upper arm 0.3 long, so the two overlap by 0.01 and show no gap at the
    // elbow. The knee does the same with 0.43 of 0.44.
    lk::SceneObject& fore = Part(s, "Forearm" + tag, upper, {0, -0.29f, 0}, Q::Euler(-35, 0, 0), 1.8f, layer);
    Capsule(fore, 0.05f, 0.28f, kBoot);
    lk::SceneObject& thigh = Part(s, "Thigh" + tag, hips, {0.12f * x, -0.04f, 0.02f}, Q::Euler(-75, 0, -6 * x), 8.0f, layer);
    Capsule(thigh, 0.075f, 0.44f, kSuit);
    // Pitches add along the chain: the thigh's -75 brings it forward almost level, and 100 more
    // leaves the shin at about +25, hanging down and slightly back towards the peg.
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
