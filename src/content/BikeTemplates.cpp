/*
 * Turns the bike tuning file into checked values and builds the rideable bikes from them. The JSON
 * is read once into a shared table that collects its errors in a list, so one pass can report
 * several faults. BikeTemplate makes sure that the table is loaded and returns a template whose
 * build step creates the physics root, hangs the visible model, siren, sounds and rider on it, and
 * then fills in BikeControl and BikeAnimation. That order matters, because both components are
 * given objects made in the earlier steps.
 */
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bike/BikeAnimation.h"
#include "bike/BikeControl.h"
#include "content/BikeModel.h"
#include "content/BikeTuning.h"
#include "content/Parts.h"
#include "content/SirenParts.h"
#include "engine/audio/Audio.h"
#include "engine/physics/Collider.h"
#include "engine/services/Files.h"
#include "engine/services/GameData.h"
#include "engine/services/Json.h"
#include "engine/scene/Layers.h"
#include "engine/render/Light.h"
#include "engine/render/ParticleSystem.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace content {

using lk::Color;
using lk::SceneObject;
using lk::Vector3;

// ---------------------------------------------------------------------------------------------
// Tuning

namespace {

// The shipped table is a few kilobytes; anything far larger is not a tuning table. [bytes]
constexpr std::size_t kMaxDataFileBytes = 1u << 20;

// Reads `key` of `bike` into `out`; a value left out, of the wrong kind or outside [lo, hi] is
// reported and leaves `out` as it was.
void ReadFloat(const lk::JsonValue& bike, const char* key, float lo, float hi, float& out, const std::string& where,
               std::vector<std::string>& errors) {
  const lk::JsonValue* it = bike.Find(key);
  if (!it) {
    errors.push_back(where + ": \"" + key + "\" is missing");
    return;
  }
  if (!it->IsNumber()) {
    errors.push_back(where + ": \"" + key + "\" is not a number");
    return;
  }
  const double v = it->number;
  // Written as a negated "inside" test so that a NaN, which fails every comparison, is refused
  // too. The bounds are widened to double rather than v narrowed, so nothing is rounded before the
  // test: a value of 0.01 passes the bound 0.01f, which is very slightly smaller as a double.
  if (!(v >= static_cast<double>(lo) && v <= static_cast<double>(hi))) {
    std::ostringstream s;
    s << where << ": \"" << key << "\" = " << v << " is outside " << lo << ".." << hi;
    errors.push_back(s.str());
    return;
  }
  out = static_cast<float>(v);
}

// Keeps going after a bad value so that the remaining fields are checked as well. A refused field
// keeps whatever t held before, so the error list is the sign that an entry is not complete.
void ReadBike(const lk::JsonValue& bike, BikeTuning& t, const std::string& where, std::vector<std::string>& errors) {
  if (const std::string* name = bike.FindString("name"); name && !name->empty())
    t.name = *name;
  else
    errors.push_back(where + ": \"name\" is missing or not a text");
  struct Field {
    const char* key;
    float lo, hi;
    // A pointer to member lets one loop fill every float setting. A new one needs a row in this
    // table and, to reach the bike, an assignment in BuildRideBike.
    float BikeTuning::*field;
  };
  // The limits are inclusive and apply to each field alone; relations between fields are checked
  // at the end of ReadBike.
  static const Field kFields[] = {
      {"mass", 20, 5000, &BikeTuning::mass},
      {"centreOfMassHeight", -2, 2, &BikeTuning::centreOfMassHeight},
      // No power, or no speed allowed forward: a bike that never moves.
      {"bikePower", 1, 10000, &BikeTuning::bikePower},
      {"shiftPower", 1, 10000, &BikeTuning::shiftPower},
      {"brakePower", 0, 1e6f, &BikeTuning::brakePower},
      {"springs", 100, 1e7f, &BikeTuning::springs},
      {"dampers", 0, 1e6f, &BikeTuning::dampers},
      {"stiffness", 0.01f, 100, &BikeTuning::stiffness},
      {"slipBrake", 0.01f, 100, &BikeTuning::slipBrake},
      {"maxSteerAngle", 1, 80, &BikeTuning::maxSteerAngle},
      {"maxTurn", 0, 10, &BikeTuning::maxTurn},
      {"maxWheelie", 0, 89, &BikeTuning::maxWheelie},
      {"speedWheelie", 0, 1000, &BikeTuning::speedWheelie},
      {"shiftUpRPM", 100, 5500, &BikeTuning::shiftUpRPM},
      {"shiftDownRPM", 0, 5500, &BikeTuning::shiftDownRPM},
      {"idleRPM", 0, 5000, &BikeTuning::idleRPM},
      {"LimitForwardSpeed", 1, 1000, &BikeTuning::LimitForwardSpeed},
      {"LimitBackwardSpeed", 0, 1000, &BikeTuning::LimitBackwardSpeed},
      {"wheelWeight", 0.5f, 5000, &BikeTuning::wheelWeight},
      {"suspension", 0.01f, 2, &BikeTuning::suspension},
      {"restTime", 0, 60, &BikeTuning::restTime},
  };
  // An entry that names no field of a bike says nothing: most likely a misspelt or misplaced one.
  bool known = (bike.Find("name") != nullptr) || (bike.Find("gears") != nullptr);
  for (const Field& f : kFields) known = known || (bike.Find(f.key) != nullptr);
  // Returning here replaces a separate "missing" message for each number with one that explains
  // the likely mistake. The name error from above is still reported.
  if (!known) {
    errors.push_back(where + " names none of a bike's fields (\"bikePower\", \"mass\", ...)");
    return;
  }
  for (const Field& f : kFields) ReadFloat(bike, f.key, f.lo, f.hi, t.*f.field, where, errors);
  {
    const lk::JsonValue* it = bike.Find("gears");
    std::vector<float> gears;
    // Starts false when the key is absent, is no array or has the wrong length, and the loop then
    // never touches the list. The order of the tests keeps the null pointer from being read.
    bool ok = it && it->IsArray() && it->items.size() >= 2 && it->items.size() <= 12;
    for (std::size_t g = 0; ok && g < it->items.size(); ++g) {
      const lk::JsonValue& v = it->items[g];
      // Position decides the sign: [-10, 9, 6] is accepted, [9, 6] fails at its first entry, and a
      // zero fails anywhere. The ratios gather in a local list, so a fault halfway leaves t.gears
      // untouched.
      ok = v.IsNumber() && std::isfinite(v.number) && (g == 0 ? v.number < 0 : v.number > 0);
      if (ok) gears.push_back(static_cast<float>(v.number));
    }
    if (ok)
      t.gears = std::move(gears);
    else
      errors.push_back(where +
                       ": \"gears\" must list 2 to 12 numbers, a negative reverse ratio first and positive forward "
                       "ratios after it");
  }
  // Checked just when the entry names both keys, so a missing one is reported once and not again
  // as a bad pair. Equal values are refused too: 3000 for both would leave no gap between shifting
  // up and down.
  if ((bike.Find("shiftUpRPM") != nullptr) && (bike.Find("shiftDownRPM") != nullptr) && t.shiftDownRPM >= t.shiftUpRPM)
    errors.push_back(where + ": \"shiftDownRPM\" is not below \"shiftUpRPM\"");
}

}  // namespace

// Needs no file access: source is used for the messages only. Text that is not JSON, or has no
// list of bikes, ends the parse at once; faults inside the list are gathered.
BikeTuningTable ParseBikeTuning(std::string_view text, const std::string& source) {
  BikeTuningTable table;
  const std::string refused = "; the bikes cannot be built";
  std::string error;
  const std::optional<lk::JsonValue> doc = lk::ParseJson(text, error);
  if (!doc) {
    table.errors.push_back(source + " is not valid JSON (" + error + ")" + refused);
    return table;
  }
  const lk::JsonValue* bikes = doc->Find("bikes");
  if (!bikes || !bikes->IsArray()) {
    table.errors.push_back(source + " has no \"bikes\" list" + refused);
    return table;
  }
  if (bikes->items.size() != kBikeCount)
    table.errors.push_back(source + " lists " + std::to_string(bikes->items.size()) + " bikes, not " +
                           std::to_string(kBikeCount) + refused);
  // Bounded by both the list and the table, so a list of the wrong length, already reported above,
  // is still read as far as it fits and its entries are checked.
  for (std::size_t i = 0; i < bikes->items.size() && i < kBikeCount; ++i) {
    const std::string where = source + " bike " + std::to_string(i);
    if (!bikes->items[i].IsObject()) {
      table.errors.push_back(where + " is not an object");
      // The position in the list is the bike's index, so a bad entry leaves its own slot at the
      // defaults and the later bikes do not move up.
      continue;
    }
    ReadBike(bikes->items[i], table.bikes[i], where, table.errors);
  }
  // A single error anywhere marks the whole table as not ok, not just the bike it belongs to.
  table.ok = table.errors.empty();
  return table;
}

// The static local runs the read on the first call and keeps the result until the program ends, so
// later edits to the file go unseen. Failures are kept as well: the call does not throw or retry,
// and the reason stays in the errors.
const BikeTuningTable& LoadedBikeTuning() {
  static const BikeTuningTable table = [] {
    const std::string path = lk::DataFileIn(lk::InstalledGameDataFolder(), "bikes.json").string();
    std::string text, why;
    if (!lk::ReadRegularFile(path, text, kMaxDataFileBytes, why)) {
      BikeTuningTable t;
      t.errors.push_back("cannot read " + path + " (" + why + "); the bikes cannot be built");
      return t;
    }
    return ParseBikeTuning(text, path);
  }();
  return table;
}

// ---------------------------------------------------------------------------------------------
// Templates

namespace {

lk::AudioSource& Sound(lk::Scene& s, SceneObject& holder, const std::string& name, const std::string& clip, float length,
                       bool loop) {
  // Each sound gets a child object of its own, so several sources can hang at one place under the
  // holder and be told apart by name.
  SceneObject& o = Empty(s, name, &holder, {});
  auto& a = o.AddComponent<lk::AudioSource>();
  a.clip = Clip(clip, length);
  a.loop = loop;
  a.playOnCreate = loop;  // the engine loops run all ride; the bike mixes them by volume
  // Loops start quiet because they are already running when the bike appears; one-shots are at
  // full volume for when they are triggered.
  a.SetVolume(loop ? 0.1f : 1.0f);
  return a;
}

lk::ParticleSystem& Exhaust(SceneObject& tip) {
  auto& p = tip.AddComponent<lk::ParticleSystem>();
  // No particles leave the pipe until something raises the rate. At a speed of 4 for 0.25 seconds
  // a flame reaches about 1 unit behind the tip.
  p.emissionRate = 0.0f;
  p.startColor = {0.35f, 0.6f, 1.0f, 0.9f};
  p.startLifetime = 0.25f;
  p.startSpeed = 4.0f;
  p.startSize = 0.12f;
  p.endSizeScale = 0.3f;
  p.spread = 6.0f;
  p.maxParticles = 40;
  return p;
}

// Dust, spray and skid smoke thrown up behind a wheel; the bike switches its emission and colour.
lk::TemplateRef WheelParticleTemplate() {
  // One template is made on first use and shared by all bikes; each build of it creates fresh
  // objects.
  static const lk::TemplateRef t = [] {
    auto tmpl = std::make_shared<lk::Template>();
    tmpl->name = "WheelParticle";
    tmpl->build = [](lk::Scene& s) -> SceneObject& {
      SceneObject& o = s.CreateObject("WheelParticle");
      // The bike places the copy with the identity rotation, so the spray's turn (up and back)
      // lives on a child.
      SceneObject& spray = s.CreateObject("Spray", &o);
      spray.transform.SetLocalRotation(lk::Quaternion::Euler(-25, 180, 0));
      auto& dust = spray.AddComponent<lk::ParticleSystem>();
      dust.emissionRate = 40.0f;
      dust.emissionEnabled = false;
      dust.startLifetime = 0.9f;
      dust.startSpeed = 1.6f;
      dust.startSize = 0.35f;
      dust.spread = 45.0f;
      dust.gravityModifier = -0.03f;
      // At 40 particles a second living 0.9 seconds about 36 exist at once, so the cap leaves room
      // for roughly twice that rate.
      dust.maxParticles = 80;
      return o;
    };
    return tmpl;
  }();
  return t;
}

// The surfaces share the same two clips; what tells them apart is the name, the flag and the
// particle colour.
std::vector<BikeControl::HitGround> SurfaceTable() {
  const lk::AudioClipRef skid = Clip("skid", 1.0f), rolling = Clip("rolling", 1.0f);
  return {
      {"street", false, skid, rolling, {0.35f, 0.35f, 0.37f, 0.6f}},
      {"grass", true, skid, rolling, {0.35f, 0.45f, 0.2f, 0.7f}},
      {"sand", true, skid, rolling, {0.85f, 0.75f, 0.5f, 0.8f}},
  };
}

// Sets up one complete bike and returns its root. The physics sits on the root while the visible
// body is a child, so the model can lean or pitch without turning the rigid body.
SceneObject& BuildRideBike(lk::Scene& s, int index) {
  // The clamp keeps the lookup inside the table for any index.
  const BikeTuning& t = LoadedBikeTuning().bikes[static_cast<std::size_t>(std::clamp(index, 0, kBikeCount - 1))];
  // Parsing has no runtime to log to, so the stored errors are written here, again for each bike
  // built.
  for (const std::string& e : LoadedBikeTuning().errors) s.GetRuntime().GetLog().Error(e);
  const BikeLook look = LookOf(index);
  const float r = look.wheelRadius, half = look.wheelBase * 0.5f;

  SceneObject& root = s.CreateObject("Police Bike " + std::to_string(index));
  root.SetTag("Player");
  root.SetLayer(lk::layer::kPlayer);
  auto& body = root.AddComponent<lk::RigidBody>();
  body.SetMass(t.mass);
  // A fast bike can cross a thin obstacle within one physics step; continuous detection sweeps the
  // path between steps. Interpolation smooths the drawn position between those steps.
  body.SetCollisionDetection(lk::CollisionDetectionMode::ContinuousDynamic);
  body.SetInterpolation(lk::RigidbodyInterpolation::Interpolate);
  auto& bike = root.AddComponent<BikeControl>();

  BikeModelParts parts = BuildBikeModel(s, root, look);
  AddSirenBar(s, *parts.sirenMount);

  // The bike's shape: one box from tyre to tyre; the props and the game know it by its tag.
  // Its bottom sits below the wheel centres, so a bottomed-out suspension lands the bike on its
  // box while the wheels still see the ground.
  SceneObject& shape = Empty(s, "Body Collider", &root, {0, 0.65f, 0});
  shape.SetTag("Player_collider");
  shape.SetLayer(lk::layer::kPlayer);
  shape.AddComponent<lk::BoxCollider>().size = {0.55f, 1.0f, look.wheelBase + 2.0f * r};
  // Plain wheel colliders, used only while crashed.
  for (SceneObject* w : {parts.frontWheel, parts.rearWheel}) {
    w->SetLayer(lk::layer::kPlayer);
    auto& ball = w->AddComponent<lk::SphereCollider>();
    ball.radius = r;
    ball.SetEnabled(false);
  }

  auto& light = parts.brakeLight->AddComponent<lk::Light>();
  light.color = {1.0f, 0.1f, 0.05f, 1};
  // Dark until the brakes raise it.
  light.intensity = 0.0f;
  light.range = 3.0f;

  SceneObject& sounds = Empty(s, "Sounds", &root, {0, r + 0.3f, 0});
  BikeControl::BikeSounds& a = bike.bikeSounds;
  a.IdleEngine = Sound(s, sounds, "Idle Engine", "engine_idle", 2.0f, true);
  a.LowEngine = Sound(s, sounds, "Low Engine", "engine_low", 2.0f, true);
  a.HighEngine = Sound(s, sounds, "High Engine", "engine_high", 2.0f, true);
  a.nitro = Sound(s, sounds, "Nitro", "nitro", 2.0f, true);
  // Sound() treats every loop as an engine loop and would start this one at volume 0.1 with the
  // bike. Both settings are undone so that it stays silent until it is wanted.
  a.nitro->playOnCreate = false;
  a.nitro->SetVolume(0.0f);
  a.lowCrash = Sound(s, sounds, "Collision", "crash", 1.0f, false);
  a.switchGear = Sound(s, sounds, "Gear Change", "gear", 0.3f, false);
  // Uses the same clip as the collision sound but its own source, as it goes to BikeAnimation, so
  // the two can overlap.
  lk::AudioSource& crashSound = Sound(s, sounds, "Rider Crash", "crash", 1.0f, false);

  bike.activeControl = true;
  // Filled by position: wheels before axles and front before rear in each pair. Swapping two
  // entries compiles but drives the wrong part.
  bike.bikeWheels.wheels = {parts.frontWheel, parts.rearWheel, parts.frontAxle, parts.rearAxle};
  bike.bikeWheels.setting = {r, t.wheelWeight, t.suspension};
  bike.bikeLights.brakeLights.emplace_back(light);
  bike.bikeParticles.brakeParticlePrefab = WheelParticleTemplate();
  bike.bikeParticles.shiftParticle1 = Exhaust(*parts.exhaustLeft);
  bike.bikeParticles.shiftParticle2 = Exhaust(*parts.exhaustRight);

  // The rider's parts have a layer of their own, apart from the bike's kPlayer, so the two can be
  // told apart even though they overlap in the saddle.
  RiderParts rider = BuildRider(s, *parts.seat, lk::layer::kRider);
  BikeControl::BikeSetting& b = bike.bikeSetting;
  b.hitGround = SurfaceTable();
  b.bikerMan = rider.root;
  b.MainBody = parts.body;
  b.bikeSteer = parts.handlebar;
  // A fixed view from behind the rider's shoulder.
  SceneObject& view = Empty(s, "Camera View", &root, {0.35f, r + 1.35f, -half - 1.1f});
  view.transform.SetLocalRotation(lk::Quaternion::Euler(8, 0, 0));
  b.cameraSwitchView.emplace_back(view);
  // From here the tuning values are copied into this bike's own settings, so changes during a ride
  // stay with it and leave the shared table as loaded.
  b.maxWheelie = t.maxWheelie;
  b.speedWheelie = t.speedWheelie;
  b.slipBrake = t.slipBrake;
  b.springs = t.springs;
  b.dampers = t.dampers;
  b.bikePower = t.bikePower;
  b.shiftPower = t.shiftPower;
  b.brakePower = t.brakePower;
  b.maxSteerAngle = t.maxSteerAngle;
  b.maxTurn = t.maxTurn;
  b.shiftDownRPM = t.shiftDownRPM;
  b.shiftUpRPM = t.shiftUpRPM;
  b.idleRPM = t.idleRPM;
  b.stiffness = t.stiffness;
  b.gears = t.gears;
  b.LimitBackwardSpeed = t.LimitBackwardSpeed;
  b.LimitForwardSpeed = t.LimitForwardSpeed;
  b.shiftCentre = {0.0f, t.centreOfMassHeight, 0.0f};
  bike.curTorque = t.bikePower;

  auto& anim = root.AddComponent<BikeAnimation>();
  anim.myBike = root;
  anim.player = rider.root;
  anim.crashSound = crashSound;
  anim.RestTime = t.restTime;
  anim.ikActive = true;
  // Right before left, hands before feet; the order is all that ties a target to a limb.
  anim.IKPoints = {parts.gripRight, parts.gripLeft, parts.pegRight, parts.pegLeft};
  // The probe starts just inside the nose of the bike's box, at tank height.
  anim.eventPoint = Empty(s, "Crash Probe", &root, {0, r + 0.45f, half + r - 0.15f});
  return root;
}

}  // namespace

// Makes a new template on each call. The index is captured by value, so the build step can run
// long after this function has returned.
lk::TemplateRef BikeTemplate(int index) {
  LoadedBikeTuning();  // read with the scene that holds the template, not on the frame that rides it
  auto t = std::make_shared<lk::Template>();
  t->name = "Police Bike " + std::to_string(index);
  t->build = [index](lk::Scene& s) -> SceneObject& { return BuildRideBike(s, index); };
  return t;
}

}  // namespace content
