/*
 * Draws the inner state of the running game as coloured lines, one layer at a time: colliders,
 * traffic lanes, the navigation mesh, the traffic's bands, the chase camera or the wheels.
 * DebugOverlay holds the layer now shown; Collect empties its line buffer and has DrawDebugLayer
 * find the matching scene objects and pass them to the drawing helpers. The game objects are only
 * read, never changed. The name list must follow the order of the DebugLayer values, since names,
 * values and the cycling order are converted by index.
 */
#include "app/DebugLayers.h"

#include <algorithm>
#include <unordered_map>

#include "bike/BikeCamera.h"
#include "engine/physics/Collider.h"
#include "engine/physics/NavMesh.h"
#include "engine/physics/WheelCollider.h"
#include "engine/render/Mesh.h"
#include "traffic/TrafficLaneManager.h"

namespace lk::app {

namespace {

// Collider colours: green for those without a rigidbody, orange for those attached to one, cyan
// for triggers.
constexpr Color kStatic{0.2f, 1.0f, 0.3f, 1.0f}, kBody{1.0f, 0.55f, 0.1f, 1.0f}, kTrigger{0.2f, 0.9f, 1.0f, 1.0f};
constexpr Color kLane{0.25f, 0.5f, 1.0f, 1.0f}, kConnector{1.0f, 0.9f, 0.1f, 1.0f}, kJoint{1.0f, 0.2f, 0.9f, 1.0f};
constexpr Color kNav{0.1f, 0.85f, 0.75f, 1.0f};
// Indexed by the band number, 0 to 4. The last one, white, also marks cars that no lane lists.
constexpr Color kBands[5] = {{1.0f, 0.15f, 0.15f, 1.0f}, {1.0f, 0.55f, 0.1f, 1.0f}, {1.0f, 0.95f, 0.2f, 1.0f},
                             {0.6f, 0.6f, 0.6f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
constexpr Color kSight{0.2f, 1.0f, 0.3f, 1.0f}, kBlocked{1.0f, 0.2f, 0.2f, 1.0f};
constexpr Color kRay{1.0f, 0.95f, 0.2f, 1.0f}, kContact{1.0f, 0.2f, 0.2f, 1.0f}, kWheel = Color::White();

// Meshes with more triangles than this show their bounds only: a city block's ground is a
// picture of noise as a wireframe.
constexpr std::size_t kMaxWireTriangles = 3000;

// Spheres and capsules have a single radius, so under uneven scaling the largest axis counts: a
// scale of (1, 3, 2) multiplies it by 3. The absolute value keeps a mirrored object's radius
// positive.
float MaxAbs(Vector3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

void DrawCollider(const Collider& c, DebugLines& out) {
  const Transform& t = c.GetTransform();
  // The trigger test comes first, so a trigger on a moving body shows as a trigger.
  const Color color = c.isTrigger ? kTrigger : c.AttachedRigidbody() ? kBody : kStatic;
  const Vector3 scale = t.LossyScale();
  switch (c.Shape()) {
    case ColliderShape::Box: {
      const auto& b = static_cast<const BoxCollider&>(c);
      // The box is drawn from its half extents: a size of (2, 1, 4) under a scale of (1, 2, 1)
      // gives (1, 1, 2). The centre is in local space and goes through the full transform.
      out.Box(t.TransformPoint(b.center), t.Rotation(), Vector3::Scale(b.size, scale) * 0.5f, color);
      break;
    }
    case ColliderShape::Sphere: {
      const auto& s = static_cast<const SphereCollider&>(c);
      out.Sphere(t.TransformPoint(s.center), s.radius * MaxAbs(scale), color);
      break;
    }
    case ColliderShape::Capsule: {
      const auto& k = static_cast<const CapsuleCollider&>(c);
      // Direction 0 is the local x axis and 2 the local z axis; any other value counts as y.
      const Vector3 axis = k.direction == 0 ? t.Right() : k.direction == 2 ? t.Forward() : t.Up();
      const float r = k.radius * MaxAbs(scale);
      // Distance from the middle to the centre of each end cap. The height includes the caps:
      // height 2 and radius 0.5 give 0.5. A capsule shorter than its two caps would give a
      // negative number, so it is held at 0 and drawn as a sphere.
      const float half = std::max(0.0f, k.height * MaxAbs(scale) * 0.5f - r);
      const Vector3 mid = t.TransformPoint(k.center), a = mid + axis * half, b = mid - axis * half;
      out.Sphere(a, r, color, 12);
      out.Sphere(b, r, color, 12);
      // Of the three local axes, the capsule's own has a dot product of 1 with the axis and is
      // skipped; the other two give 0 and yield two lines each, four along the sides.
      for (Vector3 side : {t.Right(), t.Forward(), t.Up()})
        if (std::fabs(Vector3::Dot(side, axis)) < 0.5f) {
          out.Line(a + side * r, b + side * r, color);
          out.Line(a - side * r, b - side * r, color);
        }
      break;
    }
    case ColliderShape::Mesh: {
      const auto& m = static_cast<const MeshCollider&>(c);
      if (!m.mesh) break;
      const Mesh& mesh = *m.mesh;
      const std::size_t tris = mesh.indices.size() / 3;
      if (tris > kMaxWireTriangles || mesh.positions.empty()) {
        Vector3 lo, hi;
        mesh.Bounds(lo, hi);
        out.Box(t.TransformPoint((lo + hi) * 0.5f), t.Rotation(), Vector3::Scale(hi - lo, scale) * 0.5f, color);
        break;
      }
      const std::size_t n = mesh.positions.size();
      // Three indices make a triangle; one or two left over at the end are ignored.
      for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const std::uint32_t ia = mesh.indices[i], ib = mesh.indices[i + 1], ic = mesh.indices[i + 2];
        // A triangle pointing past the vertex list is left out, as reading it would go out of
        // bounds.
        if (ia >= n || ib >= n || ic >= n) continue;
        const Vector3 a = t.TransformPoint(mesh.positions[ia]), b = t.TransformPoint(mesh.positions[ib]),
                      p = t.TransformPoint(mesh.positions[ic]);
        out.Line(a, b, color);
        out.Line(b, p, color);
        out.Line(p, a, color);
      }
      break;
    }
  }
}

void DrawLanes(const TrafficLaneManager& traffic, DebugLines& out) {
  const MapTrafficData* map = traffic.ActiveMapData();
  if (!map) return;
  // Each lane's curve is drawn as this many straight pieces, so a 24 m lane gets pieces of about 2
  // m.
  constexpr int kSteps = 12;
  // Raises the lines a little above the lane, so that the road surface does not hide them.
  const Vector3 lift{0.0f, 0.15f, 0.0f};
  for (const TrafficRoadData& road : map->RoadData) {
    // A road with an intersection id is a connector across that intersection; a negative id marks
    // an ordinary road.
    const Color color = road.IntersectionID >= 0 ? kConnector : kLane;
    for (const TrafficLaneData& lane : road.Lanes) {
      Vector3 prev = lane.Bezier.GetPosition(0.0f, true) + lift;
      for (int i = 1; i <= kSteps; ++i) {
        const Vector3 next = lane.Bezier.GetPosition(static_cast<float>(i) / kSteps, true) + lift;
        out.Line(prev, next, color);
        // After the loop prev is the lane's end point, which the hops below start from.
        prev = next;
      }
      // The lanes that may follow: a short hop from this end to their starts, raised to stand out.
      for (const JointLaneData& j : lane.JointLanes) {
        // Road and lane numbers are checked before they are used as indices, so a link that leads
        // nowhere is skipped instead of read out of bounds. The road must pass first, as the lane
        // is looked up in it.
        if (j.RoadID < 0 || static_cast<std::size_t>(j.RoadID) >= map->RoadData.size()) continue;
        const TrafficRoadData& to = map->RoadData[static_cast<std::size_t>(j.RoadID)];
        if (j.LaneID < 0 || static_cast<std::size_t>(j.LaneID) >= to.Lanes.size()) continue;
        const Vector3 start = to.Lanes[static_cast<std::size_t>(j.LaneID)].Bezier.GetPosition(0.0f, true) + lift;
        const Vector3 up{0.0f, 0.6f, 0.0f};
        out.Line(prev, prev + up, kJoint);
        out.Line(prev + up, start + up, kJoint);
        out.Line(start + up, start, kJoint);
      }
    }
  }
}

// Works in two passes: the lanes tell which vehicle id is in which band, then each car is drawn in
// its band's colour. The id is the car's index in GetCarData. Without map data the first pass is
// skipped and the cars are all white.
void DrawBands(const TrafficLaneManager& traffic, DebugLines& out) {
  const MapTrafficData* map = traffic.ActiveMapData();
  std::unordered_map<std::int32_t, std::int32_t> band;  // vehicle id -> band of its lane entry
  if (map)
    for (const TrafficRoadData& road : map->RoadData)
      for (const TrafficLaneData& lane : road.Lanes)
        for (const AIVehicleLaneData& e : lane.ActiveAIVehicles) band[e.VehicleID] = e.CalculationMode;
  const auto& cars = traffic.GetCarData();
  for (std::size_t id = 0; id < cars.size(); ++id) {
    // A slot may have no object or an inactive one; neither is drawn.
    const SceneObject* car = cars[id].VehicleObj.Get();
    if (!car || !car->ActiveInHierarchy()) continue;
    const auto it = band.find(static_cast<std::int32_t>(id));
    // Values outside the colour table are pulled to its ends, so a mode of 7 takes colour 4 and -1
    // takes colour 0.
    const int b = it == band.end() ? 4 : std::clamp(it->second, 0, 4);
    const Transform& t = car->transform;
    const Vector3 p = t.Position();
    // These are half extents, so the box is 2 m wide, 1.6 m high and 4.4 m long for every car,
    // whatever its model. Raising the centre by 0.8 puts its bottom at the car's position.
    out.Box(p + Vector3{0.0f, 0.8f, 0.0f}, t.Rotation(), {1.0f, 0.8f, 2.2f}, kBands[b]);
    // A mast from the top of the box up to 4 m, with a cross on it, keeps the band visible when
    // other cars hide the box.
    out.Line(p + Vector3{0.0f, 1.6f, 0.0f}, p + Vector3{0.0f, 4.0f, 0.0f}, kBands[b]);
    out.Cross(p + Vector3{0.0f, 4.0f, 0.0f}, 1.0f, kBands[b]);
  }
}

void DrawCamera(const BikeCamera& camera, DebugLines& out) {
  if (!camera.target) return;
  const Transform& cam = camera.GetTransform();
  // The point above the target that the chase distance is measured from.
  const Vector3 pivot = camera.target->transform.Position() + Vector3{0.0f, camera.height, 0.0f};
  const Vector3 back = cam.Rotation() * Vector3{0.0f, 0.0f, -1.0f};
  const Vector3 at = cam.Position();
  out.Cross(pivot, 0.6f, kSight);
  out.Line(pivot, at, kSight);
  // The chase distance the camera wants; what a wall took back shows beyond the camera.
  const Vector3 wanted = pivot + back * camera.distance;
  // With a distance of 6 and the camera held at 4, the last 2 show in red. Gaps of up to 0.05 are
  // ignored, so that tiny differences do not flicker.
  if ((wanted - at).Magnitude() > 0.05f) out.Line(at, wanted, kBlocked);
  out.Cross(at, 0.3f, kSight);
  // The same line laid on the ground under the pivot, so that it shows from the camera itself.
  const float ground = camera.target->transform.Position().y;
  const Vector3 foot{at.x, ground, at.z}, pivotFoot{pivot.x, ground, pivot.z};
  out.Line(at, foot, kSight);
  out.Line(pivotFoot, foot, kSight);
  out.Line(pivot, pivotFoot, kSight);
}

void DrawWheel(const WheelCollider& w, DebugLines& out) {
  const Transform& t = w.GetTransform();
  const Vector3 centre = t.TransformPoint(w.center), down = t.Up() * -1.0f;
  // The wheel first, so the ray and its contact stay on top where they cross it.
  WheelHit hit;
  const bool grounded = w.GetGroundHit(hit);
  // On the ground the wheel's centre lies one radius above the contact point; in the air the wheel
  // hangs at the full suspension travel. With travel 0.2 and radius 0.3, a contact 0.4 below the
  // mount puts the centre 0.1 below it.
  out.Circle(grounded ? hit.point - down * w.radius : centre + down * w.suspensionDistance, t.Forward(), t.Up(),
             w.radius, kWheel, 20);
  // The ray runs the suspension travel plus the radius, down to the lowest point the tyre can
  // reach: 0.5 with the numbers above.
  out.Line(centre, centre + down * (w.suspensionDistance + w.radius), kRay);
  if (grounded) out.Cross(hit.point, 0.3f, kContact);
}

}  // namespace

// The position in this list is the numeric value of the DebugLayer, so a new layer goes in the
// same place in both. The list is built on the first call and lives until the program ends.
const std::vector<std::string_view>& DebugLayerNames() {
  static const std::vector<std::string_view> names = {"physics", "lanes", "navmesh", "bands", "camera", "wheels"};
  return names;
}

// The index is not checked, so the layer must be one that has a name in the list.
std::string_view DebugLayerName(DebugLayer layer) { return DebugLayerNames()[static_cast<std::size_t>(layer)]; }

// Needs an exact, lower-case match; "navmesh" is at index 2 and gives the layer with value 2. An
// unknown name gives nullopt, which the command line reports as an error.
std::optional<DebugLayer> DebugLayerByName(std::string_view name) {
  const auto& names = DebugLayerNames();
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<DebugLayer>(it - names.begin());
}

// Adds to the lines already in out without clearing them, so the caller decides whether layers
// pile up. The objects are looked up anew on each call, so no pointers are kept from one frame to
// the next.
void DrawDebugLayer(const Runtime& rt, DebugLayer layer, DebugLines& out) {
  switch (layer) {
    case DebugLayer::Physics:
      for (const Collider* c : rt.FindObjectsOfType<Collider>())
        if (c->Enabled()) DrawCollider(*c, out);
      break;
    case DebugLayer::Lanes:
      for (const TrafficLaneManager* t : rt.FindObjectsOfType<TrafficLaneManager>()) DrawLanes(*t, out);
      break;
    case DebugLayer::NavMesh: {
      std::vector<Vector3> pairs;
      for (const NavMeshSurface* s : rt.FindObjectsOfType<NavMeshSurface>())
        if (s->mesh) s->mesh->PolygonEdges(pairs);
      const Vector3 lift{0.0f, 0.1f, 0.0f};
      // The points are read two by two, 0 and 1 as one edge, 2 and 3 as the next; the bound keeps
      // an odd last point from being paired past the end.
      for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) out.Line(pairs[i] + lift, pairs[i + 1] + lift, kNav);
      break;
    }
    case DebugLayer::Bands:
      for (const TrafficLaneManager* t : rt.FindObjectsOfType<TrafficLaneManager>()) DrawBands(*t, out);
      break;
    case DebugLayer::Camera:
      for (const BikeCamera* c : rt.FindObjectsOfType<BikeCamera>()) DrawCamera(*c, out);
      break;
    case DebugLayer::Wheels:
      for (const WheelCollider* w : rt.FindObjectsOfType<WheelCollider>())
        if (w->Enabled()) DrawWheel(*w, out);
      break;
  }
}

// Steps from off to the first layer, through the others in list order, and back to off: after
// value 5, the next would be 6, which equals the count, so shown is emptied.
void DebugOverlay::Cycle() {
  const int count = static_cast<int>(DebugLayerNames().size());
  const int next = shown ? static_cast<int>(*shown) + 1 : 0;
  shown = next < count ? std::optional(static_cast<DebugLayer>(next)) : std::nullopt;
}

// Clearing first is what makes the lines vanish when the overlay is switched off. The returned
// reference is to the overlay's own buffer, so its contents last only until the next call.
const DebugLines& DebugOverlay::Collect(const Runtime& rt) {
  lines_.Clear();
  if (shown) DrawDebugLayer(rt, *shown, lines_);
  return lines_;
}

}  // namespace lk::app
