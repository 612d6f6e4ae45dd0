// The city built from its plan: streets and junctions, markings, pavements and kerbs, blocks of
// buildings with windows, parks and a plaza with ramps, lamps and trees, the harbour with its
// water, and the ride's points (start, respawns, pickups, props).
//
// Static geometry is batched: one mesh per material per 180 m chunk (90 m for buildings), so the
// renderer draws some hundred large meshes and culls whole chunks by distance. Road-layer batches carry their own mesh
// as a static collider (ground rays and wheels hit the drawn triangles).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <tuple>

#include "content/City.h"
#include "content/CityGeometry.h"
#include "content/Parts.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Layers.h"
#include "engine/core/Log.h"
#include "engine/render/MeshBuilder.h"
#include "engine/physics/NavMesh.h"
#include "engine/physics/RigidBody.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "session/GameManager.h"
#include "session/GizmoObject.h"
#include "session/Rotater.h"
#include "session/UnfreezeManager.h"
#include "session/UnfreezeOnCollision.h"

namespace content {

using lk::Color;
using lk::Mesh;
using lk::SceneObject;
using lk::Vector3;

namespace {

// Palette: mid-grey asphalt, pale pavements with lighter kerbs, white and yellow paint, and
// buildings in brick, stone, render and glass so neighbouring blocks read apart.
constexpr Color kAsphalt{0.25f, 0.26f, 0.28f, 1};
constexpr Color kJunctionAsphalt{0.27f, 0.28f, 0.30f, 1};
constexpr Color kPavement{0.62f, 0.61f, 0.58f, 1};
constexpr Color kKerb{0.78f, 0.77f, 0.74f, 1};
constexpr Color kGround{0.52f, 0.51f, 0.48f, 1};
constexpr Color kWhitePaint{0.93f, 0.93f, 0.9f, 1};
constexpr Color kYellowPaint{0.95f, 0.78f, 0.2f, 1};
constexpr Color kGrass{0.3f, 0.52f, 0.22f, 1};
constexpr Color kTrunk{0.36f, 0.25f, 0.16f, 1};
constexpr Color kLampPost{0.2f, 0.22f, 0.24f, 1};
constexpr Color kLampHead{1.0f, 0.93f, 0.75f, 1};
constexpr Color kQuay{0.5f, 0.47f, 0.42f, 1};
constexpr Color kSeabed{0.35f, 0.33f, 0.26f, 1};
// The one palette colour with an alpha below 1; the water drawn with it uses transparent shading.
constexpr Color kWater{0.12f, 0.36f, 0.55f, 0.78f};
constexpr Color kRamp{0.55f, 0.56f, 0.6f, 1};
constexpr Color kCone{0.95f, 0.45f, 0.08f, 1};
constexpr Color kCrate{0.6f, 0.43f, 0.25f, 1};
constexpr Color kPickup{0.2f, 0.75f, 1.0f, 1};
constexpr std::array<Color, 10> kFacades{{{0.62f, 0.32f, 0.24f, 1},
                                          {0.76f, 0.7f, 0.6f, 1},
                                          {0.85f, 0.83f, 0.78f, 1},
                                          {0.5f, 0.53f, 0.58f, 1},
                                          {0.72f, 0.55f, 0.38f, 1},
                                          {0.42f, 0.45f, 0.5f, 1},
                                          {0.8f, 0.72f, 0.52f, 1},
                                          {0.55f, 0.6f, 0.55f, 1},
                                          {0.68f, 0.42f, 0.34f, 1},
                                          {0.9f, 0.9f, 0.88f, 1}}};

constexpr float kChunk = 180.0f;
constexpr float kGroundY = -0.1f;
constexpr float kPavementY = 0.15f;
// Width of the kerb stone's bevel up from the road, and of the slope from the pavement's back
// down to the block's ground. [m]
constexpr float kKerbBevel = 0.3f;
constexpr float kBackSlope = 1.0f;
// A respawn point this near the quay faces inland: facing the sea, a held throttle would put the
// bike back in the water before the player has seen where it is. [m]
constexpr float kRespawnInlandReach = 60.0f;
constexpr float kPaintY = 0.035f;

// The values index kNames and materials_ in Batches and form the last part of a mesh's key. A new
// batch goes before kBatchCount and needs its name at the same position in kNames.
enum Batch { kRoadBatch, kPavementBatch, kGroundBatch, kBuildingBatch, kPaintBatch, kLampBatch, kBatchCount };

// ---------------------------------------------------------------- mesh writing

void Tri(Mesh& m, Vector3 a, Vector3 b, Vector3 c, Color color, Vector3 outward) {
  // The winding follows `outward`: when the computed normal points the other way, b and c change
  // places. Callers may therefore list the corners in either direction, but must pass a direction
  // that really points out of the solid.
  Vector3 n = Vector3::Cross(b - a, c - a);
  if (Vector3::Dot(n, outward) < 0) {
    std::swap(b, c);
    n = -n;
  }
  const float len = n.Magnitude();
  // Corners that coincide or lie on one line give no normal to divide by, so such a triangle is
  // left out.
  if (len < 1e-9f) return;
  n /= len;
  // Each triangle gets three vertices of its own. Sharing them with a neighbour would mix normals
  // and colours across an edge; this way the faces stay flat and evenly coloured.
  const auto base = static_cast<std::uint32_t>(m.positions.size());
  for (Vector3 p : {a, b, c}) {
    m.positions.push_back(p);
    m.normals.push_back(n);
    m.colors.push_back(color);
  }
  m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
}

// The quad is split along the diagonal from a to c, so the corners must go round its outline in
// order. A zigzag order would give two overlapping triangles and leave a gap.
void QuadFace(Mesh& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Color color, Vector3 outward) {
  Tri(m, a, b, c, color, outward);
  Tri(m, a, c, d, color, outward);
}

/// A box turned by `yaw` degrees about y; `faces` leaves out the bottom (never seen).
void Box(Mesh& m, Vector3 center, Vector3 size, Color color, float yaw = 0, bool bottom = false) {
  // At 90 degrees the cosine is 0 and the sine 1, so the box's local z axis ends up along world x.
  // That matches atan2(x, z), which the street lamps use to find the yaw for a direction.
  const float c = std::cos(yaw * lk::kDeg2Rad), s = std::sin(yaw * lk::kDeg2Rad);
  const Vector3 h = size * 0.5f;
  auto P = [&](float x, float y, float z) {
    const float lx = x * h.x, lz = z * h.z;
    return center + Vector3(lx * c + lz * s, y * h.y, -lx * s + lz * c);
  };
  auto face = [&](Vector3 a, Vector3 b, Vector3 cc, Vector3 d) {
    // The outward direction is the face's centre seen from the box's centre, so it holds for any
    // yaw without a table of normals.
    QuadFace(m, a, b, cc, d, color, (a + b + cc + d) * 0.25f - center);
  };
  face(P(-1, -1, 1), P(-1, 1, 1), P(1, 1, 1), P(1, -1, 1));
  face(P(1, -1, -1), P(1, 1, -1), P(-1, 1, -1), P(-1, -1, -1));
  face(P(1, -1, 1), P(1, 1, 1), P(1, 1, -1), P(1, -1, -1));
  face(P(-1, -1, -1), P(-1, 1, -1), P(-1, 1, 1), P(-1, -1, 1));
  face(P(-1, 1, -1), P(1, 1, -1), P(1, 1, 1), P(-1, 1, 1));
  if (bottom) face(P(-1, -1, 1), P(1, -1, 1), P(1, -1, -1), P(-1, -1, -1));
}

/// A flat horizontal quad strip piece between two cross-sections (left and right points).
void FlatPiece(Mesh& m, Vector3 l0, Vector3 r0, Vector3 l1, Vector3 r1, Color color) {
  // The arguments come as two cross-sections, left and right of each; QuadFace needs a loop, hence
  // the order l0, l1, r1, r0.
  QuadFace(m, l0, l1, r1, r0, color, Vector3::Up());
}

// Factors above 1 brighten; each channel stops at 1 and the alpha is kept.
Color Shade(Color c, float f) { return {std::clamp(c.r * f, 0.0f, 1.0f), std::clamp(c.g * f, 0.0f, 1.0f), std::clamp(c.b * f, 0.0f, 1.0f), c.a}; }

// ---------------------------------------------------------------- batches

class Batches {
 public:
  // Creates the chunk's mesh on the first request. A std::map doesn't move its entries when it
  // grows, so a returned reference stays usable while other chunks are added, until Flush clears
  // the map.
  Mesh& At(Vector3 p, Batch b) {
    // Tall things in block-sized chunks, so distance culling takes them a block at a time.
    const float size = b == kBuildingBatch || b == kLampBatch ? kChunk * 0.5f : kChunk;
    // Floor keeps the chunks on both sides of zero apart: with 180 m chunks x = -10 gives -1 and x
    // = 10 gives 0. A plain cast would put both into chunk 0 and make it twice as wide.
    const int cx = static_cast<int>(std::floor(p.x / size)), cz = static_cast<int>(std::floor(p.z / size));
    return meshes_[{cx, cz, static_cast<int>(b)}];
  }

  /// Makes the batches' objects; road and pavement triangles also go into `walkable`.
  void Flush(lk::Scene& s, SceneObject& parent, lk::NavMeshSource& walkable) {
    // The map hands out its meshes sorted by key, so the same plan gives the same order of objects
    // and the same order of vertices in `walkable`.
    for (auto& [key, mesh] : meshes_) {
      // At() creates a mesh as soon as it is asked for, even if the caller then writes nothing
      // into it.
      if (mesh.indices.empty()) continue;
      const auto [cx, cz, b] = key;
      if (b == kRoadBatch || b == kPavementBatch) {
        // Batches sit at the origin, so their positions are world positions.
        const int base = static_cast<int>(walkable.vertices.size());
        // This copy has to come before the mesh is moved into its renderer below, which takes the
        // arrays away.
        walkable.vertices.insert(walkable.vertices.end(), mesh.positions.begin(), mesh.positions.end());
        // Each batch counts its vertices from 0, so its indices shift by the number gathered
        // before it: with 300 vertices in the list, index 2 becomes 302.
        for (std::uint32_t i : mesh.indices) walkable.indices.push_back(base + static_cast<int>(i));
      }
      const std::string name = std::string(kNames[b]) + " " + std::to_string(cx) + "," + std::to_string(cz);
      SceneObject& o = Empty(s, name, &parent, {});
      auto& r = o.AddComponent<lk::MeshRenderer>();
      r.mesh = std::make_shared<Mesh>(std::move(mesh));
      r.mesh->name = name;
      r.material = Material(b);
      // Lamp posts, trees and walls are written into the building batch too, so they cast shadows
      // along with the houses.
      r.castShadows = b == kBuildingBatch;
      switch (b) {
        case kRoadBatch:
        case kPavementBatch:
        // The ground gets the same layer, tag and collider as the roads, yet stays out of
        // `walkable`: wheels can stand on it, but the navigation mesh doesn't cover it.
        case kGroundBatch:
          o.SetLayer(lk::layer::kRoad);
          o.SetTag("street");
          o.AddComponent<lk::MeshCollider>().mesh = r.mesh;
          break;
        case kPaintBatch:
          // Paint only: a render layer of its own, so it can stop being drawn before the road does.
          o.SetLayer(lk::layer::kTransparentFX);
          break;
        // Buildings and lamps get no mesh collider. Houses, posts, trunks and walls have box
        // colliders on objects of their own, made by the functions that draw them.
        default:
          break;
      }
    }
    meshes_.clear();
  }

 private:
  static constexpr const char* kNames[kBatchCount] = {"Roads", "Pavements", "Ground", "Buildings", "Markings", "Lamps"};

  // One material per batch, made on first use and shared by all its chunks, so a change to it
  // shows across the whole city.
  lk::MaterialRef Material(int b) {
    if (!materials_[static_cast<std::size_t>(b)]) {
      auto m = std::make_shared<lk::Material>();
      m->name = std::string("City ") + kNames[b];
      m->shading = b == kPaintBatch ? lk::Shading::Unlit : lk::Shading::Lit;
      if (b == kLampBatch) m->emission = {0.35f, 0.32f, 0.25f, 1};
      if (b == kGroundBatch) m->queue = 1;  // under roads, pavements and lots: drawn last
      materials_[static_cast<std::size_t>(b)] = m;
    }
    return materials_[static_cast<std::size_t>(b)];
  }

  // The key is chunk x, chunk z and batch. Chunk numbers count 90 m steps for buildings and lamps
  // and 180 m steps for the rest, so equal numbers in two batches need not mean the same place.
  std::map<std::tuple<int, int, int>, Mesh> meshes_;
  std::array<lk::MaterialRef, kBatchCount> materials_{};
};

// ---------------------------------------------------------------- streets

struct StreetGeo {
  // Points into the plan's layout, which must outlive this object and keep its street list
  // unchanged meanwhile.
  const city::CityStreet* street = nullptr;
  std::vector<StreetSample> samples;
  // Both are signed offsets along a sample's `right`. The distance test and the stop lines count
  // on left being at or below 0 and right at or above 0.
  float left = 0, right = 0;  ///< carriageway edge offsets
  Vector3 lo{}, hi{};         ///< ground-plane bounds of the samples
};

/// Distance in the ground plane from `p` to the nearest street's carriageway edge (negative
/// inside a carriageway); streets are given by their samples.
float DistanceToStreets(const std::vector<StreetGeo>& streets, Vector3 p) {
  // With no street to measure, this large value is returned, and the callers read it as plenty of
  // room.
  float best = 1e9f;
  for (const StreetGeo& g : streets) {
    // A street whose bounds lie farther than the best so far cannot be nearer.
    const float dx = std::max({g.lo.x - p.x, 0.0f, p.x - g.hi.x}), dz = std::max({g.lo.z - p.z, 0.0f, p.z - g.hi.z});
    // The bounds hold the centre line without the road's width, so the wider half comes off first.
    // A box 30 m away, with halves of 7 and 3.5 m, can't be nearer than 23 m.
    if (std::sqrt(dx * dx + dz * dz) - std::max(-g.left, g.right) > best) continue;
    for (std::size_t i = 0; i + 1 < g.samples.size(); ++i) {
      const Vector3 a = g.samples[i].position, b = g.samples[i + 1].position;
      const float abx = b.x - a.x, abz = b.z - a.z;
      const float len2 = abx * abx + abz * abz;
      // t is the place along the segment nearest to p, 0 at a and 1 at b. The clamp below makes an
      // end point count when p lies past it, and a segment of almost no length uses its start
      // instead of dividing by zero.
      float t = len2 > 1e-6f ? ((p.x - a.x) * abx + (p.z - a.z) * abz) / len2 : 0.0f;
      t = std::clamp(t, 0.0f, 1.0f);
      const float qx = a.x + abx * t, qz = a.z + abz * t;
      // Side of the centre line decides which edge counts.
      const Vector3 r = g.samples[i].right;
      const float side = (p.x - qx) * r.x + (p.z - qz) * r.z;
      const float edge = side >= 0 ? g.right : -g.left;
      // For a right edge at 7 m, a point 9 m to the right of the centre line gives 2, and one 5 m
      // to the right gives -2.
      best = std::min(best, std::sqrt((p.x - qx) * (p.x - qx) + (p.z - qz) * (p.z - qz)) - edge);
    }
  }
  return best;
}

void BuildStreet(Batches& batches, lk::Scene& s, SceneObject& lampsParent, const StreetGeo& g, const std::vector<int>& arms,
                 const city::CityLayout& layout) {
  const city::CityStreet& st = *g.street;
  const auto& sm = g.samples;
  if (sm.size() < 2) return;
  float arc = 0;
  float nextLamp = 10.0f;
  const bool twoWay = st.lanesForward > 0 && st.lanesBackward > 0;
  for (std::size_t i = 0; i + 1 < sm.size(); ++i) {
    const StreetSample& a = sm[i];
    const StreetSample& b = sm[i + 1];
    const float seg = Vector3::Distance(a.position, b.position);
    const Vector3 mid = (a.position + b.position) * 0.5f;
    auto at = [](const StreetSample& x, float off, float y) { return x.position + x.right * off + Vector3(0, y, 0); };
    // Carriageway, split along the centre line so its triangles stay similar in size.
    Mesh& road = batches.At(mid, kRoadBatch);
    FlatPiece(road, at(a, g.left, 0), at(a, 0, 0), at(b, g.left, 0), at(b, 0, 0), kAsphalt);
    FlatPiece(road, at(a, 0, 0), at(a, g.right, 0), at(b, 0, 0), at(b, g.right, 0), kAsphalt);

    // Pavements with their kerbs, both sides.
    Mesh& pave = batches.At(mid, kPavementBatch);
    for (int side : {-1, 1}) {
      const float e = side > 0 ? g.right : g.left;
      const float o = e + static_cast<float>(side) * kPavementWidth;
      // The kerb stone is bevelled and the pavement's back slopes down to the block's ground: a
      // square edge catches a slow bike's body between its wheels and holds it there.
      const float kx = e + static_cast<float>(side) * kKerbBevel;
      const float ox = o + static_cast<float>(side) * kBackSlope;
      const float pin = std::min(kx, o), pout = std::max(kx, o);
      FlatPiece(pave, at(a, pin, kPavementY), at(a, pout, kPavementY), at(b, pin, kPavementY), at(b, pout, kPavementY), kPavement);
      const Vector3 towardRoad = a.right * static_cast<float>(-side);
      const Vector3 up = Vector3::Up();
      QuadFace(pave, at(a, e, 0), at(a, kx, kPavementY), at(b, kx, kPavementY), at(b, e, 0), kKerb, (up + towardRoad).Normalized());
      QuadFace(pave, at(a, ox, kGroundY), at(a, o, kPavementY), at(b, o, kPavementY), at(b, ox, kGroundY), kPavement,
               (up - towardRoad).Normalized());
    }

    // Lamps on both pavements, staggered; trees on side streets between them.
    if (arc + seg >= nextLamp) {
      for (int side : {-1, 1}) {
        const float e = side > 0 ? g.right : g.left;
        const Vector3 base = a.position + a.right * (e + static_cast<float>(side) * 0.7f) + Vector3(0, kPavementY, 0);
        Mesh& lamps = batches.At(base, kBuildingBatch);
        Box(lamps, base + Vector3(0, 3.0f, 0), {0.18f, 6.0f, 0.18f}, kLampPost);
        const Vector3 arm = -a.right * static_cast<float>(side);
        Box(lamps, base + Vector3(0, 5.95f, 0) + arm * 0.8f, {0.12f, 0.12f, 1.6f}, kLampPost,
            std::atan2(arm.x, arm.z) / lk::kDeg2Rad);
        // A dark housing at the arm's end with its glowing lens underneath.
        const float armYaw = std::atan2(arm.x, arm.z) / lk::kDeg2Rad;
        Box(lamps, base + Vector3(0, 5.92f, 0) + arm * 1.55f, {0.32f, 0.12f, 0.6f}, kLampPost, armYaw);
        Box(batches.At(base, kLampBatch), base + Vector3(0, 5.84f, 0) + arm * 1.55f, {0.24f, 0.04f, 0.46f}, kLampHead, armYaw);
        SceneObject& post = Empty(s, "Lamp Post", &lampsParent, base + Vector3(0, 3.0f, 0));
        post.AddComponent<lk::BoxCollider>().size = {0.2f, 6.0f, 0.2f};
        if (!st.main) {
          const Vector3 treeAt = a.position + a.right * (e + static_cast<float>(side) * (kPavementWidth - 1.3f)) + a.forward * 8.0f;
          if (Vector3::Distance(treeAt, sm.front().position) > 6 && Vector3::Distance(treeAt, sm.back().position) > 6) {
            Mesh& trees = batches.At(treeAt, kBuildingBatch);
            const float h = 3.2f + 0.6f * static_cast<float>((i * 7 + static_cast<std::size_t>(side + 3)) % 3);
            const Vector3 foot = treeAt + Vector3(0, kPavementY, 0);
            Box(trees, foot + Vector3(0, h * 0.5f, 0), {0.3f, h, 0.3f}, kTrunk);
            Box(trees, foot + Vector3(0, h + 1.0f, 0), {3.0f, 2.4f, 3.0f}, Shade(kGrass, 0.9f), 45.0f);
            Box(trees, foot + Vector3(0, h + 2.3f, 0), {2.0f, 1.6f, 2.0f}, Shade(kGrass, 1.08f), 20.0f);
            SceneObject& trunk = Empty(s, "Tree", &lampsParent, foot + Vector3(0, h * 0.5f, 0));
            trunk.AddComponent<lk::BoxCollider>().size = {0.35f, h, 0.35f};
          }
        }
      }
      nextLamp += st.main ? 30.0f : 36.0f;
    }
    arc += seg;
  }

  // Markings, on samples of their own 3 m apart: dashes 3 m on, 3 m off along lane dividers, a
  // centre line, edge lines.
  const std::vector<StreetSample> fine = SampleCarriageway(layout, st, 3.0f);
  float paintArc = 0;
  for (std::size_t i = 0; i + 1 < fine.size(); ++i) {
    const StreetSample& a = fine[i];
    const StreetSample& b = fine[i + 1];
    const Vector3 mid = (a.position + b.position) * 0.5f;
    auto at = [](const StreetSample& x, float off, float y) { return x.position + x.right * off + Vector3(0, y, 0); };
    Mesh& paint = batches.At(mid, kPaintBatch);
    auto line = [&](float off, float w, Color c) {
      FlatPiece(paint, at(a, off - w * 0.5f, kPaintY), at(a, off + w * 0.5f, kPaintY), at(b, off - w * 0.5f, kPaintY),
                at(b, off + w * 0.5f, kPaintY), c);
    };
    const bool dashOn = static_cast<int>(std::floor(paintArc / 3.0f + 0.5f)) % 2 == 0;
    if (twoWay) {
      if (st.main) {
        line(-0.18f, 0.14f, kYellowPaint);
        line(0.18f, 0.14f, kYellowPaint);
      } else if (dashOn) {
        line(0, 0.15f, kWhitePaint);
      }
    }
    if (dashOn) {
      for (int k = 1; k < st.lanesForward; ++k) line(static_cast<float>(k) * st.laneWidth, 0.14f, kWhitePaint);
      for (int k = 1; k < st.lanesBackward; ++k) line(-static_cast<float>(k) * st.laneWidth, 0.14f, kWhitePaint);
    }
    line(g.left + 0.35f, 0.15f, kWhitePaint);
    line(g.right - 0.35f, 0.15f, kWhitePaint);
    paintArc += Vector3::Distance(a.position, b.position);
  }

  // Stop lines and crossings where the street meets a junction of three or more arms.
  for (int end = 0; end < 2; ++end) {
    const int node = end == 0 ? st.from : st.to;
    if (arms[static_cast<std::size_t>(node)] < 3) continue;
    const StreetSample& e = end == 0 ? sm.front() : sm.back();
    const Vector3 inward = end == 0 ? e.forward : -e.forward;  // from the junction into the street
    Mesh& paint = batches.At(e.position, kPaintBatch);
    // Zebra stripes across the whole carriageway, 1.5 to 4.5 m in from the junction.
    for (float off = g.left + 0.6f; off < g.right - 0.4f; off += 1.1f) {
      const Vector3 c0 = e.position + e.right * off + inward * 1.5f + Vector3(0, kPaintY, 0);
      const Vector3 c1 = c0 + inward * 3.0f;
      const Vector3 w = e.right * 0.3f;
      FlatPiece(paint, c0 - w, c0 + w, c1 - w, c1 + w, kWhitePaint);
    }
    // Stop line across the lanes that arrive here.
    const float lo = end == 0 ? g.left : 0.0f, hi = end == 0 ? 0.0f : g.right;
    if (hi - lo > 0.5f) {
      const Vector3 c0 = e.position + inward * 5.2f + Vector3(0, kPaintY, 0), c1 = c0 + inward * 0.45f;
      FlatPiece(paint, c0 + e.right * lo, c0 + e.right * hi, c1 + e.right * lo, c1 + e.right * hi, kWhitePaint);
    }
  }
}

/// Convex hull (ground plane) of `pts`, anticlockwise seen from above.
std::vector<Vector3> Hull(std::vector<Vector3> pts) {
  // Andrew's monotone chain: the points are sorted by x, then z, and one side of the outline is
  // built going forward, the other coming back. A corner that doesn't turn strictly left is
  // dropped again, which also removes duplicates and points in the middle of an edge.
  std::sort(pts.begin(), pts.end(), [](Vector3 a, Vector3 b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
  if (pts.size() < 3) return pts;
  auto cross = [](Vector3 o, Vector3 a, Vector3 b) { return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x); };
  std::vector<Vector3> h(pts.size() * 2);
  std::size_t k = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
    h[k++] = pts[i];
  }
  // t marks the end of the first chain, so the way back can't remove corners that are already
  // settled.
  for (std::size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], pts[i - 1]) <= 0) --k;
    h[k++] = pts[i - 1];
  }
  // The way back ends on the starting point, which is then in the list twice. A square gives k = 5
  // and keeps 4 corners.
  h.resize(k - 1);
  return h;
}

// Covers each node with a fan of triangles from its centre to the hull of a small circle and the
// end corners of the streets that meet there. The corners stretch the surface to the full width of
// each street end.
void BuildJunctions(Batches& batches, const city::CityLayout& L, const std::vector<StreetGeo>& geo, const std::vector<int>& arms) {
  for (std::size_t n = 0; n < L.nodes.size(); ++n) {
    if (arms[n] < 2) continue;  // a dead end has no junction surface
    const Vector3 c = L.nodes[n].position;
    std::vector<Vector3> pts;
    for (int k = 0; k < 24; ++k) {
      const float a = 2.0f * lk::kPi * static_cast<float>(k) / 24.0f;
      pts.push_back(c + Vector3(std::cos(a), 0, std::sin(a)) * (L.nodes[n].radius + 0.05f));
    }
    for (const StreetGeo& g : geo) {
      if (g.samples.empty()) continue;
      for (int end = 0; end < 2; ++end) {
        if ((end == 0 ? g.street->from : g.street->to) != static_cast<int>(n)) continue;
        const StreetSample& e = end == 0 ? g.samples.front() : g.samples.back();
        // These are the same edge offsets that BuildStreet uses for the carriageway, so the
        // junction reaches exactly the corners of the street's last cross-section.
        pts.push_back(e.position + e.right * g.left);
        pts.push_back(e.position + e.right * g.right);
      }
    }
    const std::vector<Vector3> hull = Hull(pts);
    Mesh& road = batches.At(c, kRoadBatch);
    for (std::size_t i = 0; i < hull.size(); ++i) {
      Vector3 p = hull[i], q = hull[(i + 1) % hull.size()];
      // The hull works with x and z and ignores height, so its points are levelled to the node
      // here. The fan has no folds because the circle keeps the centre inside the hull.
      p.y = q.y = c.y;
      Tri(road, c, p, q, kJunctionAsphalt, Vector3::Up());
    }
  }
}

// Declared ahead because the islands plant trees too; the body follows after the buildings.
void Tree(Batches& batches, lk::Scene& s, SceneObject& parent, Vector3 foot, std::mt19937& rng);

/// The island in the middle of each roundabout: a raised lawn with a kerb, trees and a monument.
void BuildIslands(Batches& batches, lk::Scene& s, const CityPlan& plan) {
  // A generator of its own, so the number of roundabouts doesn't change the sequence that the
  // buildings draw from. The same seed gives the same trees again.
  std::mt19937 rng(plan.seed + 7);
  SceneObject& islands = Empty(s, "Roundabout Islands", nullptr, {});
  for (const auto& [c, radius] : plan.roundabouts) {
    // The island stays 0.4 m inside the plan's radius, and its lawn ends another 0.4 m further in.
    // A radius of 10 m gives lawn to 9.2 m and kerb from there to 9.6 m.
    const float r = radius - 0.4f;
    constexpr int kSides = 32;
    // The pavement batch brings the island a collider and also adds its top to the walkable
    // triangles.
    Mesh& pave = batches.At(c, kPavementBatch);
    for (int k = 0; k < kSides; ++k) {
      const float a0 = 2.0f * lk::kPi * static_cast<float>(k) / kSides, a1 = 2.0f * lk::kPi * static_cast<float>(k + 1) / kSides;
      const Vector3 d0{std::cos(a0), 0, std::sin(a0)}, d1{std::cos(a1), 0, std::sin(a1)};
      const Vector3 top(0, kPavementY, 0);
      Tri(pave, c + top, c + d0 * (r - 0.4f) + top, c + d1 * (r - 0.4f) + top, kGrass, Vector3::Up());
      FlatPiece(pave, c + d0 * (r - 0.4f) + top, c + d0 * r + top, c + d1 * (r - 0.4f) + top, c + d1 * r + top, kKerb);
      // The sum of the two directions points out through the middle of this wedge, which is all
      // that QuadFace needs to turn the kerb outwards.
      QuadFace(pave, c + d0 * r, c + d0 * r + top, c + d1 * r + top, c + d1 * r, kKerb, (d0 + d1) * 0.5f);
    }
    Mesh& m = batches.At(c, kBuildingBatch);
    // Base, column and cap stack without gaps: from 0.15 to 1.35 m, on to 7.35 m, and on to 8.15
    // m.
    Box(m, c + Vector3(0, kPavementY + 0.6f, 0), {4.0f, 1.2f, 4.0f}, kQuay);
    Box(m, c + Vector3(0, kPavementY + 4.2f, 0), {1.2f, 6.0f, 1.2f}, {0.75f, 0.72f, 0.66f, 1});
    Box(m, c + Vector3(0, kPavementY + 7.6f, 0), {0.6f, 0.8f, 0.6f}, {0.72f, 0.55f, 0.2f, 1}, 45.0f);
    SceneObject& monument = Empty(s, "Monument", &islands, c + Vector3(0, 3.0f, 0));
    monument.AddComponent<lk::BoxCollider>().size = {4.0f, 6.0f, 4.0f};
    for (int k = 0; k < 6; ++k) {
      // The half step starts the ring at 30 degrees, and the trees follow every 60.
      const float a = 2.0f * lk::kPi * (static_cast<float>(k) + 0.5f) / 6.0f;
      Tree(batches, s, islands, c + Vector3(std::cos(a), 0, std::sin(a)) * (r * 0.6f) + Vector3(0, kPavementY, 0), rng);
    }
  }
}

// ---------------------------------------------------------------- buildings

void Facade(Mesh& m, Vector3 a, Vector3 b, float y0, float height, Vector3 out, int style, std::mt19937& rng, Color wall) {
  // Writes the windows of one wall between the ground points a and b, as panes in front of it; the
  // wall itself is drawn by Building. y0 is the height of the wall's foot, and `out` must be a
  // unit vector, since the lift is scaled by it.
  const float width = Vector3::Distance(a, b);
  if (width < 2.0f) return;
  const Vector3 along = (b - a) / width;
  // Panes stand 6 cm off the wall, so they don't share its plane.
  const Vector3 lift = out * 0.06f;
  // A floor is 3.4 m high, and 1 m is kept free at the top: a 20 m wall gives 19 / 3.4 = 5.6, so 5
  // floors. Very low walls still get one.
  const int floors = std::max(1, static_cast<int>((height - 1.0f) / 3.4f));
  std::uniform_real_distribution<float> u(0, 1);
  const Color glass{0.2f, 0.26f, 0.34f, 1}, bright{0.55f, 0.66f, 0.78f, 1}, frame = Shade(wall, 0.75f);
  auto pane = [&](float s0, float s1, float h0, float h1, Color c) {
    const Vector3 p0 = a + along * s0 + lift, p1 = a + along * s1 + lift;
    QuadFace(m, p0 + Vector3(0, y0 + h0, 0), p0 + Vector3(0, y0 + h1, 0), p1 + Vector3(0, y0 + h1, 0),
             p1 + Vector3(0, y0 + h0, 0), c, out);
  };
  // The ground floor: a darker plinth with shop windows.
  pane(0.0f, width, 0.0f, 0.7f, frame);
  if (style == 2) {
    // Glass curtain wall: tall glass between thin pilasters, floor slabs as light bands.
    const int bays = std::max(1, static_cast<int>(width / 4.0f));
    // The bays are stretched to fill the wall: 18 m gives 4 bays of 4.5 m, each with 4 m of glass
    // between its margins.
    const float bay = width / static_cast<float>(bays);
    for (int k = 0; k < bays; ++k) pane(bay * static_cast<float>(k) + 0.25f, bay * static_cast<float>(k + 1) - 0.25f, 3.6f, height - 0.8f, u(rng) < 0.3f ? bright : glass);
    for (int f = 1; f < floors; ++f) pane(0.0f, width, 3.4f * static_cast<float>(f) + 0.1f, 3.4f * static_cast<float>(f) + 0.35f, Shade(wall, 1.1f));
    return;
  }
  for (int f = 0; f < floors; ++f) {
    // The ground floor has taller windows that start lower: 1.0 to 3.2 m on floor 0, then 4.5 to
    // 6.2 m on floor 1.
    const float h0 = 3.4f * static_cast<float>(f) + (f == 0 ? 1.0f : 1.1f), h1 = h0 + (f == 0 ? 2.2f : 1.7f);
    if (style == 1) {
      pane(0.8f, width - 0.8f, h0, h1, u(rng) < 0.25f ? bright : glass);  // ribbon windows
    } else {
      // An 18 m wall gives 17 / 3.2 = 5.3, so 5 windows, 3.6 m apart and centred in their shares
      // of the width.
      const int n = std::max(1, static_cast<int>((width - 1.0f) / 3.2f));
      const float step = width / static_cast<float>(n);
      for (int k = 0; k < n; ++k) {
        const float c = step * (static_cast<float>(k) + 0.5f);
        // Each pane takes a number from the generator shared with the rest of the blocks. A change
        // in the number of windows therefore changes the buildings and trees that are made
        // afterwards.
        pane(c - 0.75f, c + 0.75f, h0, h1, u(rng) < 0.2f ? bright : glass);
      }
    }
  }
}

// Draws one building into the batch of its centre's chunk and adds a single collider object. c is
// the centre of the footprint, and `height` counts from the ground level, not from the pavement.
void Building(Batches& batches, lk::Scene& s, SceneObject& parent, Vector3 c, float sx, float sz, float height, std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, static_cast<int>(kFacades.size()) - 1);
  std::uniform_real_distribution<float> u(0, 1);
  const Color wall = kFacades[static_cast<std::size_t>(pick(rng))];
  // Above 35 m, 60% get the glass front, 18% ribbon windows and 22% single windows. Up to 35 m the
  // first number isn't drawn at all, so the height also affects what comes later in the sequence.
  const int style = height > 35 && u(rng) < 0.6f ? 2 : (u(rng) < 0.45f ? 1 : 0);
  Mesh& m = batches.At(c, kBuildingBatch);
  const float y0 = kGroundY;
  auto block = [&](Vector3 center, float w, float d, float h, float base) {
    const float hx = w * 0.5f, hz = d * 0.5f;
    const Vector3 p[4] = {center + Vector3(-hx, 0, -hz), center + Vector3(hx, 0, -hz), center + Vector3(hx, 0, hz),
                          center + Vector3(-hx, 0, hz)};
    // Entry k is the normal of the side from p[k] to p[k+1]; the two lists must keep the same
    // order.
    const Vector3 outs[4] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
    for (int k = 0; k < 4; ++k) {
      // Each face runs from p[k] to p[k+1] with its outward normal; windows are wound to face out.
      Facade(m, p[k], p[(k + 1) % 4], base, h, outs[k], style, rng, wall);
    }
    // The walls after their windows: the panes in front win the depth test before the wall
    // behind them is shaded.
    Box(m, center + Vector3(0, base + h * 0.5f, 0), {w, h, d}, wall);
    // A parapet rim and some roof plant.
    Box(m, center + Vector3(0, base + h + 0.3f, 0), {w + 0.3f, 0.6f, d + 0.3f}, Shade(wall, 0.8f));
    // The box reaches from 0.2 to 2.2 m above the walls, so its foot is sunk into the 0.6 m rim.
    // Small roofs go without.
    if (w > 8 && d > 8) Box(m, center + Vector3(w * 0.15f, base + h + 1.2f, -d * 0.1f), {w * 0.3f, 2.0f, d * 0.25f}, Shade(wall, 0.65f));
  };
  if (height > 30 && sx > 16 && sz > 16 && u(rng) < 0.5f) {
    // A podium with a tower set back on it.
    const float podium = 10.0f;
    block(c, sx, sz, podium, y0);
    // The tower starts on top of the podium's 0.6 m rim. A 40 m building has a 10 m podium and a
    // 30 m tower, so its walls end at 40.6 m.
    block(c, sx * 0.6f, sz * 0.6f, height - podium, y0 + podium + 0.6f);
  } else {
    block(c, sx, sz, height, y0);
  }
  SceneObject& body = Empty(s, "Building", &parent, c + Vector3(0, y0 + height * 0.5f, 0));
  // One box with the full footprint over the whole height, for a podium with a tower as well.
  body.AddComponent<lk::BoxCollider>().size = {sx, height, sz};
}

// `foot` is the point where the trunk meets the ground. A tree takes five numbers from rng, so
// planting one more shifts everything drawn after it.
void Tree(Batches& batches, lk::Scene& s, SceneObject& parent, Vector3 foot, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(0, 1);
  Mesh& m = batches.At(foot, kBuildingBatch);
  const float h = 2.5f + 2.5f * u(rng), w = 2.6f + 2.0f * u(rng);
  const Color leaf = Shade(kGrass, 0.75f + 0.45f * u(rng));
  Box(m, foot + Vector3(0, h * 0.5f, 0), {0.35f, h, 0.35f}, kTrunk);
  Box(m, foot + Vector3(0, h + w * 0.35f, 0), {w, w * 0.8f, w}, leaf, 45.0f * u(rng));
  Box(m, foot + Vector3(0, h + w * 0.85f, 0), {w * 0.65f, w * 0.6f, w * 0.65f}, Shade(leaf, 1.1f), 30.0f + 30.0f * u(rng));
  SceneObject& trunk = Empty(s, "Tree", &parent, foot + Vector3(0, h * 0.5f, 0));
  trunk.AddComponent<lk::BoxCollider>().size = {0.4f, h, 0.4f};
}

bool Listed(const std::vector<std::pair<int, int>>& list, int i, int j) {
  return std::find(list.begin(), list.end(), std::make_pair(i, j)) != list.end();
}

// Fills the cells between the grid's streets with parks or building lots, from one generator in a
// fixed order. `geo` must already hold the samples of all streets, because each lot is tested
// against them.
void BuildBlocks(Batches& batches, lk::Scene& s, const CityPlan& plan, const std::vector<StreetGeo>& geo) {
  SceneObject& parent = Empty(s, "Buildings", nullptr, {});
  std::mt19937 rng(plan.seed);
  std::uniform_real_distribution<float> u(0, 1);
  // The pavement's width plus 1 m, counted from the carriageway's edge as DistanceToStreets
  // measures it.
  const float clearance = kPavementWidth + 1.0f;
  // Samples the footprint at its corners, edge middles and centre. The last test keeps it 4 m from
  // the quay and 2 m from the other borders of the land.
  auto clear = [&](Vector3 c, float sx, float sz) {
    for (float fx : {-0.5f, 0.0f, 0.5f})
      for (float fz : {-0.5f, 0.0f, 0.5f})
        if (DistanceToStreets(geo, c + Vector3(sx * fx, 0, sz * fz)) < clearance) return false;
    return c.z + sz * 0.5f < plan.quayZ - 4.0f && c.x - sx * 0.5f > plan.landMinX + 2 && c.x + sx * 0.5f < plan.landMaxX - 2 &&
           c.z - sz * 0.5f > plan.landMinZ + 2;
  };
  const float span = plan.spacing * static_cast<float>(std::max(plan.columns, plan.rows));
  // Cells between grid lines, plus the outer ring of land beyond the last streets.
  for (int j = -1; j < plan.rows; ++j)
    for (int i = -1; i < plan.columns; ++i) {
      // Index -1 stands for the strip between the land's border and the first grid line. With 4
      // columns, i runs from -1 to 3, and cell 3 reaches from the last line to the far border.
      const float xa = i < 0 ? plan.landMinX : plan.x0 + plan.spacing * static_cast<float>(i);
      const float xb = i + 1 >= plan.columns ? plan.landMaxX : plan.x0 + plan.spacing * static_cast<float>(i + 1);
      const float za = j < 0 ? plan.landMinZ : plan.z0 + plan.spacing * static_cast<float>(j);
      const float zb = j + 1 >= plan.rows ? plan.quayZ : plan.z0 + plan.spacing * static_cast<float>(j + 1);
      // Strips narrower than 15 m are left as bare ground.
      if (zb - za < 15 || xb - xa < 15) continue;
      const Vector3 centre{(xa + xb) * 0.5f, 0, (za + zb) * 0.5f};
      if (Listed(plan.parks, i, j) || plan.plaza == std::make_pair(i, j)) {
        // Parks: lawn with trees; the plaza stays open paving (its ramps come from the plan).
        if (plan.plaza == std::make_pair(i, j)) continue;
        // A lawn is an object of its own because it needs the tag "grass", while the batches share
        // "street". It is not part of the navigation mesh either.
        SceneObject& lawn = Empty(s, "Park", &parent, {});
        lawn.SetLayer(lk::layer::kRoad);
        lawn.SetTag("grass");
        Mesh m;
        const float inset = 16.0f;
        for (float x = xa + inset; x < xb - inset - 0.1f; x += 20.0f)
          for (float z = za + inset; z < zb - inset - 0.1f; z += 20.0f) {
            // The last tile in each direction is cut at the lawn's edge. The lawn lies at -0.05 m,
            // just above the ground that runs on beneath it.
            const float x1 = std::min(x + 20.0f, xb - inset), z1 = std::min(z + 20.0f, zb - inset);
            FlatPiece(m, {x, -0.05f, z}, {x1, -0.05f, z}, {x, -0.05f, z1}, {x1, -0.05f, z1}, kGrass);
          }
        auto& r = lawn.AddComponent<lk::MeshRenderer>();
        r.mesh = std::make_shared<Mesh>(std::move(m));
        r.mesh->name = "Park";
        r.material = std::make_shared<lk::Material>();
        r.material->name = "Park";
        lawn.AddComponent<lk::MeshCollider>().mesh = r.mesh;
        for (int k = 0; k < 14; ++k) {
          // Trees keep 2 m from the lawn's edge. A braced list is evaluated from left to right, so
          // x takes the first random number and z the second; a function call would leave that
          // order open.
          const Vector3 at{xa + inset + 2 + (xb - xa - 2 * inset - 4) * u(rng), -0.05f, za + inset + 2 + (zb - za - 2 * inset - 4) * u(rng)};
          Tree(batches, s, parent, at, rng);
        }
        continue;
      }
      // Downtown is tall; the edges and the waterfront are low.
      const float d = std::min(1.0f, std::hypot(centre.x, centre.z) / (span * 0.55f));
      // Lots start 11 m in from the cell's lines on each side, so a 100 m cell leaves 78 m to
      // divide.
      const float w = xb - xa - 2 * 11.0f, dz = zb - za - 2 * 11.0f;
      // Lots are about 26 m wide, one to three per direction: 78 m gives three of 26 m.
      const int nx = std::clamp(static_cast<int>(std::lround(w / 26.0f)), 1, 3);
      const int nz = std::clamp(static_cast<int>(std::lround(dz / 26.0f)), 1, 3);
      const float lw = w / static_cast<float>(nx), ld = dz / static_cast<float>(nz);
      for (int a = 0; a < nx; ++a)
        for (int b = 0; b < nz; ++b) {
          // Only lots on the block's edge: the middle is a courtyard nobody sees from the street.
          if (nx == 3 && nz == 3 && a == 1 && b == 1) continue;
          // Leaves 2.5 to 4.5 m between neighbouring buildings. Both numbers are drawn before the
          // size test, so a lot that is then skipped still uses them up.
          const float sx = lw - 2.5f - 2.0f * u(rng), sz = ld - 2.5f - 2.0f * u(rng);
          // This also catches narrow strips: a 15 m cell leaves w = -7, which the clamp turns into
          // one lot of negative width.
          if (sx < 6 || sz < 6) continue;
          const Vector3 c{xa + 11.0f + lw * (static_cast<float>(a) + 0.5f), 0, za + 11.0f + ld * (static_cast<float>(b) + 0.5f)};
          // In the middle of the city d is 0 and heights run from 35 to 98 m; where d reaches 1
          // they run from 6 to 16.8 m.
          float h = (70.0f - 58.0f * d) * (0.5f + 0.9f * u(rng));
          // Rounds to whole 3.4 m floors plus 0.8 m at the top, with a minimum of 7 m. A draw of
          // 36 m becomes 11 floors, so 38.2 m.
          h = std::max(7.0f, std::round(h / 3.4f) * 3.4f + 0.8f);
          // A lot too close to a street or border gets a tree instead, provided its centre still
          // has room.
          if (clear(c, sx, sz))
            Building(batches, s, parent, c, sx, sz, h, rng);
          else if (DistanceToStreets(geo, c) > clearance + 2 && c.z < plan.quayZ - 6)
            Tree(batches, s, parent, c, rng);
        }
    }
}

// ---------------------------------------------------------------- ground, harbour, features

/// A low striped barrier along the quay's edge, so the edge shows and a bike does not roll off it
/// unseen, with a gap where each street runs up to the water, for the jump into the harbour.
void BuildQuayEdge(Batches& batches, lk::Scene& s, SceneObject& harbour, const CityPlan& plan) {
  constexpr float kHeight = 0.55f, kDepth = 0.5f, kGap = 9.0f, kStripe = 2.0f;
  constexpr Color kYellow{0.86f, 0.7f, 0.12f, 1}, kDark{0.16f, 0.16f, 0.17f, 1};
  std::vector<float> gaps;
  for (int k = 0; k < plan.columns; ++k) gaps.push_back(plan.x0 + plan.spacing * static_cast<float>(k));
  SceneObject& edge = Empty(s, "Quay Edge", &harbour, {});
  const float z = plan.quayZ - kDepth * 0.5f, y = kGroundY + kHeight * 0.5f;
  float from = plan.landMinX + 0.5f;  // the city's edge wall stands at landMinX
  gaps.push_back(plan.landMaxX - 0.5f + kGap * 0.5f);
  for (float g : gaps) {
    const float to = std::min(g - kGap * 0.5f, plan.landMaxX - 0.5f);
    if (to - from > 0.5f) {
      SceneObject& piece = Empty(s, "Quay Barrier", &edge, {(from + to) * 0.5f, y, z});
      piece.AddComponent<lk::BoxCollider>().size = {to - from, kHeight, kDepth};
      // Stripes in the batches of the chunks they stand in.
      for (float x = from; x < to - 0.01f; x += kStripe) {
        const float x1 = std::min(x + kStripe, to);
        const bool dark = static_cast<int>(std::floor((x - plan.landMinX) / kStripe)) % 2 != 0;
        Box(batches.At({x, 0, z}, kBuildingBatch), {(x + x1) * 0.5f, y, z}, {x1 - x, kHeight, kDepth}, dark ? kDark : kYellow);
      }
    }
    from = g + kGap * 0.5f;
  }
}

void BuildGroundAndHarbour(Batches& batches, lk::Scene& s, GameManager& gm, const CityPlan& plan) {
  // Ground under everything at lot level, in 20 m cells.
  for (float x = plan.landMinX; x < plan.landMaxX - 0.01f; x += 20.0f)
    for (float z = plan.landMinZ; z < plan.quayZ - 0.01f; z += 20.0f) {
      const float x1 = std::min(x + 20.0f, plan.landMaxX), z1 = std::min(z + 20.0f, plan.quayZ);
      Mesh& m = batches.At({(x + x1) * 0.5f, 0, (z + z1) * 0.5f}, kGroundBatch);
      FlatPiece(m, {x, kGroundY, z}, {x1, kGroundY, z}, {x, kGroundY, z1}, {x1, kGroundY, z1}, kGround);
    }
  // A low wall round the landward edges.
  SceneObject& walls = Empty(s, "City Edge", nullptr, {});
  const float wx0 = plan.landMinX, wx1 = plan.landMaxX, wz0 = plan.landMinZ, wz1 = plan.quayZ;
  const struct {
    Vector3 c, size;
  } edges[3] = {{{wx0, 0.5f, (wz0 + wz1) * 0.5f}, {1.0f, 1.2f, wz1 - wz0}},
                {{wx1, 0.5f, (wz0 + wz1) * 0.5f}, {1.0f, 1.2f, wz1 - wz0}},
                {{(wx0 + wx1) * 0.5f, 0.5f, wz0}, {wx1 - wx0, 1.2f, 1.0f}}};
  for (const auto& e : edges) {
    SceneObject& w = Empty(s, "Edge Wall", &walls, e.c);
    w.AddComponent<lk::BoxCollider>().size = e.size;
    // Drawn in 60 m pieces, each in its own chunk's batch.
    const bool alongX = e.size.x > e.size.z;
    const float len = alongX ? e.size.x : e.size.z;
    const int pieces = std::max(1, static_cast<int>(std::ceil(len / 60.0f)));
    for (int k = 0; k < pieces; ++k) {
      const float off = -len * 0.5f + len * (static_cast<float>(k) + 0.5f) / static_cast<float>(pieces);
      const Vector3 c = e.c + (alongX ? Vector3(off, 0, 0) : Vector3(0, 0, off));
      const Vector3 size = alongX ? Vector3(len / static_cast<float>(pieces), e.size.y, e.size.z)
                                  : Vector3(e.size.x, e.size.y, len / static_cast<float>(pieces));
      Box(batches.At(c, kBuildingBatch), c, size, kQuay);
    }
  }

  // The harbour: the quay drops to the seabed; the water lies over it up to the horizon.
  const float q = plan.quayZ, far = q + 400.0f, x0 = plan.landMinX - 300.0f, x1 = plan.landMaxX + 300.0f, bed = -6.0f;
  SceneObject& harbour = Empty(s, "Harbour", nullptr, {});
  {
    SceneObject& seabed = Empty(s, "Seabed", &harbour, {});
    seabed.SetLayer(lk::layer::kRoad);
    seabed.SetTag("sand");
    Mesh m;
    for (float x = x0; x < x1 - 0.01f; x += 50.0f)
      for (float z = q; z < far - 0.01f; z += 50.0f)
        FlatPiece(m, {x, bed, z}, {std::min(x + 50, x1), bed, z}, {x, bed, std::min(z + 50, far)}, {std::min(x + 50, x1), bed, std::min(z + 50, far)}, kSeabed);
    // The quay face, and bollards along its edge.
    for (float x = plan.landMinX; x < plan.landMaxX - 0.01f; x += 20.0f) {
      const float xe = std::min(x + 20.0f, plan.landMaxX);
      QuadFace(m, {x, bed, q}, {x, kGroundY, q}, {xe, kGroundY, q}, {xe, bed, q}, kQuay, {0, 0, 1});
    }
    auto& r = seabed.AddComponent<lk::MeshRenderer>();
    r.mesh = std::make_shared<Mesh>(std::move(m));
    r.mesh->name = "Seabed";
    r.material = std::make_shared<lk::Material>();
    r.material->name = "Seabed";
    seabed.AddComponent<lk::MeshCollider>().mesh = r.mesh;
    for (float x = plan.landMinX + 8; x < plan.landMaxX - 4; x += 14.0f)
      Box(batches.At({x, 0, q}, kBuildingBatch), {x, kGroundY + 0.4f, q - 1.1f}, {0.45f, 0.8f, 0.45f}, {0.15f, 0.15f, 0.17f, 1});
  }
  BuildQuayEdge(batches, s, harbour, plan);
  SceneObject& water = Empty(s, "Water", &harbour, {(x0 + x1) * 0.5f, -3.3f, (q + far) * 0.5f});
  water.SetTag("Water");
  water.SetLayer(lk::layer::kWater);
  auto& zone = water.AddComponent<lk::BoxCollider>();
  zone.isTrigger = true;
  zone.size = {x1 - x0, 5.0f, far - q - 0.3f};
  {
    lk::MeshBuilder mb;
    mb.Quad({0, 2.1f, 0}, x1 - x0, far - q, kWater);
    Draw(water, mb, "Water", lk::Shading::Transparent);
  }
  // Boats moored off the quay, for scale.
  for (int k = 0; k < 4; ++k) {
    const Vector3 at{plan.landMinX + 120.0f + 190.0f * static_cast<float>(k), -1.2f, q + 30.0f + 25.0f * static_cast<float>(k % 2)};
    Mesh& m = batches.At(at, kBuildingBatch);
    Box(m, at, {5.0f, 1.6f, 16.0f}, k % 2 ? Color{0.75f, 0.18f, 0.15f, 1} : Color{0.9f, 0.9f, 0.9f, 1}, 80.0f);
    Box(m, at + Vector3(0, 1.6f, 0), {3.2f, 1.8f, 5.0f}, {0.95f, 0.95f, 0.92f, 1}, 80.0f);
  }

  // A net under the whole world: a bike that leaves the city anywhere comes back at a respawn point.
  SceneObject& net = Empty(s, "Below The World", nullptr, {0, -40.0f, 0});
  net.SetTag("Water");
  net.SetLayer(lk::layer::kWater);
  auto& netZone = net.AddComponent<lk::BoxCollider>();
  netZone.isTrigger = true;
  netZone.size = {20000.0f, 20.0f, 20000.0f};

  SceneObject& respawns = Empty(s, "Respawn Points", nullptr, {});
  for (std::size_t i = 0; i < plan.respawns.size(); ++i) {
    SceneObject& p = Empty(s, "Respawn " + std::to_string(i), &respawns, plan.respawns[i]);
    // A point near the quay faces inland, away from the water; the others face the world's forward.
    if (plan.quayZ - plan.respawns[i].z < kRespawnInlandReach) p.transform.SetEulerAngles({0, 180, 0});
    p.AddComponent<GizmoObject>().GColor = Color::Blue();
    gm.Respawn_Objects.emplace_back(p);
  }
}

void BuildRamps(lk::Scene& s, const CityPlan& plan) {
  SceneObject& parent = Empty(s, "Ramps", nullptr, {});
  // A negative column means that the plan has no plaza. The paving is then left out, while the
  // ramps below are still built.
  if (plan.plaza.first >= 0) {
    // The plaza's paving (the ramps stand on it).
    const float xa = plan.x0 + plan.spacing * static_cast<float>(plan.plaza.first);
    const float za = plan.z0 + plan.spacing * static_cast<float>(plan.plaza.second);
    // Drawn as its own object, since the batches have already been flushed at this point. For the
    // same reason the paving isn't part of the navigation mesh.
    SceneObject& paving = Empty(s, "Plaza", &parent, {});
    paving.SetLayer(lk::layer::kRoad);
    paving.SetTag("street");
    Mesh m;
    const float inset = 15.5f, x0 = xa + inset, x1 = xa + plan.spacing - inset, z0 = za + inset, z1 = za + plan.spacing - inset;
    for (float x = x0; x < x1 - 0.01f; x += 10.0f)
      for (float z = z0; z < z1 - 0.01f; z += 10.0f) {
        // Makes a chequered floor: tile (0, 0) is light, (1, 0) dark, (1, 1) light again.
        const bool light = (static_cast<int>((x - x0) / 10) + static_cast<int>((z - z0) / 10)) % 2 == 0;
        FlatPiece(m, {x, 0.0f, z}, {std::min(x + 10, x1), 0.0f, z}, {x, 0.0f, std::min(z + 10, z1)},
                  {std::min(x + 10, x1), 0.0f, std::min(z + 10, z1)}, light ? Color{0.7f, 0.64f, 0.56f, 1} : Color{0.6f, 0.55f, 0.5f, 1});
      }
    auto& r = paving.AddComponent<lk::MeshRenderer>();
    r.mesh = std::make_shared<Mesh>(std::move(m));
    r.mesh->name = "Plaza";
    r.material = std::make_shared<lk::Material>();
    r.material->name = "Plaza";
    paving.AddComponent<lk::MeshCollider>().mesh = r.mesh;
  }
  for (std::size_t i = 0; i < plan.ramps.size(); ++i) {
    const CityRamp& rp = plan.ramps[i];
    // Raised by half its height, so that a wedge centred on the object stands on the plan's
    // position.
    SceneObject& ramp = Empty(s, "Ramp " + std::to_string(i), &parent, rp.position + Vector3(0, rp.size.y * 0.5f, 0));
    ramp.transform.SetLocalRotation(lk::Quaternion::Euler(0, rp.yaw, 0));
    ramp.SetTag("street");
    ramp.SetLayer(lk::layer::kRoad);
    lk::MeshBuilder mb;
    mb.Wedge({}, rp.size, kRamp);
    Draw(ramp, mb, "Ramp");
    // Draw has to come first: the collider takes the mesh from the renderer that Draw has just
    // added.
    ramp.AddComponent<lk::MeshCollider>().mesh = ramp.GetComponent<lk::MeshRenderer>()->mesh;
  }
}

void BuildPickups(lk::Scene& s, const CityPlan& plan) {
  // A trigger box with its visible body (child 0) and the collected marker (child 1).
  SceneObject& pickups = s.CreateObject("Pickups");
  for (std::size_t i = 0; i < plan.pickups.size(); ++i) {
    SceneObject& p = Empty(s, "Pickup " + std::to_string(i), &pickups, plan.pickups[i]);
    p.SetTag("Finish");
    auto& box = p.AddComponent<lk::BoxCollider>();
    box.isTrigger = true;
    box.size = {2, 2, 2};
    // The body must be created before the marker below, because the child numbers follow the order
    // of creation.
    SceneObject& body = Empty(s, "Body", &p, {});
    body.transform.SetLocalRotation(lk::Quaternion::Euler(0, 0, 90));
    lk::MeshBuilder mb;
    mb.Box({}, {0.6f, 0.6f, 0.6f}, kPickup, lk::Quaternion::Euler(45, 0, 0));
    Draw(body, mb, "Pickup", lk::Shading::Lit, {0.05f, 0.25f, 0.4f, 1});
    body.AddComponent<Rotater>().Value = 3.0f;
    // Near the bottom of the trigger box, which reaches 1 m below the pickup's centre.
    SceneObject& done = Empty(s, "Collected", &p, {0, -0.95f, 0});
    lk::MeshBuilder ring;
    ring.Quad({}, 1.6f, 1.6f, {0.2f, 0.75f, 1.0f, 0.35f});
    Draw(done, ring, "Collected", lk::Shading::Transparent);
    // Hidden at the start, so an uncollected pickup shows just its body.
    done.SetActive(false);
  }
}

void BuildProps(lk::Scene& s, const CityPlan& plan) {
  // Dormant props on the pavements: invisible until the ride starts, frozen until the bike hits them.
  SceneObject& props = s.CreateObject("Physical Props");
  auto& manager = props.AddComponent<UnfreezeManager>();
  for (std::size_t i = 0; i < plan.props.size(); ++i) {
    const bool cone = plan.props[i].cone;
    // The plan gives a point on the surface, so the object is lifted by half its collider's
    // height: 0.4 m for the 0.8 m cone, 0.35 m for the 0.7 m crate.
    const Vector3 at = plan.props[i].position + Vector3(0, cone ? 0.4f : 0.35f, 0);
    SceneObject& p = Empty(s, "Prop " + std::to_string(i), &props, at);
    p.SetLayer(lk::layer::kProps);
    lk::MeshBuilder mb;
    if (cone) {
      mb.Box({0, -0.37f, 0}, {0.45f, 0.06f, 0.45f}, kCone).Box({0, 0, 0}, {0.22f, 0.7f, 0.22f}, kCone);
      // The pale band is 2 cm wider than the cone's body, so it stands out by 1 cm on each side
      // instead of sharing its faces.
      mb.Box({0, 0.08f, 0}, {0.24f, 0.1f, 0.24f}, {0.93f, 0.93f, 0.9f, 1});
      p.AddComponent<lk::BoxCollider>().size = {0.4f, 0.8f, 0.4f};
    } else {
      mb.Box({}, {0.7f, 0.7f, 0.7f}, kCrate);
      p.AddComponent<lk::BoxCollider>().size = {0.7f, 0.7f, 0.7f};
    }
    Draw(p, mb, cone ? "Cone" : "Crate");
    p.AddComponent<lk::RigidBody>().SetMass(cone ? 3.0f : 20.0f);
    // The manager's list gets one entry per prop; a prop missing from it would be unknown to the
    // manager.
    manager.UnfreezeRigidbodies.emplace_back(&p.AddComponent<UnfreezeOnCollision>());
  }
}

}  // namespace

// Counts street ends, not streets: one that starts and ends at the same node adds two. A number
// outside the node list is skipped, and a node without streets keeps 0.
std::vector<int> JunctionArms(const city::CityLayout& layout) {
  std::vector<int> arms(layout.nodes.size(), 0);
  for (const auto& st : layout.streets) {
    if (st.from >= 0 && st.from < static_cast<int>(arms.size())) ++arms[static_cast<std::size_t>(st.from)];
    if (st.to >= 0 && st.to < static_cast<int>(arms.size())) ++arms[static_cast<std::size_t>(st.to)];
  }
  return arms;
}

namespace {

// One bake at a time in the process: a scene built again while a bake of the same city still
// runs waits for it and then finds its cache, and two writers never race for one cache file.
std::mutex& BakeMutex() {
  static std::mutex m;
  return m;
}

void LogMeshReady(lk::Log& log, const lk::NavMeshBakeResult& baked) {
  // No time in the line: the log goes into reports that two runs must write alike.
  log.Info(std::string("City: navigation mesh of ") + std::to_string(baked.mesh->PolygonCount()) + " polygons " +
           (baked.fromCache ? "loaded from the cache" : "baked"));
}

// A bake on a worker thread: its lines go into a log of its own (the scene's may be gone when
// it ends) and are passed on, with the mesh, by the first update after it is done.
class NavMeshBakeJob final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "NavMeshBakeJob"; }

  void Begin(lk::NavMeshBaker& baker, lk::NavMeshSource source, lk::NavMeshSurface& surface) {
    surface_ = &surface;
    surface.baking = true;
    state_ = std::make_shared<State>();
    job_ = std::async(std::launch::async, [&baker, state = state_, source = std::move(source)] {
      std::lock_guard lock(BakeMutex());
      return baker.Bake(source, lk::NavMeshBuildSettings{}, state->log);
    });
  }

 protected:
  void Update() override {
    if (!job_.valid() || job_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    lk::NavMeshBakeResult baked = job_.get();
    lk::Log& log = GetLog();
    for (const lk::LogLine& line : state_->log.Lines()) log.Write(line.level, line.text);
    if (lk::NavMeshSurface* surface = surface_.Get()) {
      surface->baking = false;
      if (baked.mesh) {
        LogMeshReady(log, baked);
        surface->mesh = std::move(baked.mesh);
      }
    }
    SetEnabled(false);
  }

 private:
  struct State {
    lk::Log log;
  };
  std::shared_ptr<State> state_;
  std::future<lk::NavMeshBakeResult> job_;  // its destructor waits for a bake still running
  lk::Ref<lk::NavMeshSurface> surface_;
};

}  // namespace

// The mesh hit cars drive back to their lane over: roads and pavements, for a car's size. Baked
// on the first build of this plan and loaded from the cache after that; where bakes go to the
// background, a cache miss leaves the surface without a mesh (and `baking`) until the bake is done.
void BuildNavigation(lk::Scene& s, lk::NavMeshSource walkable) {
  lk::Log& log = s.GetRuntime().GetLog();
  lk::NavMeshBaker* baker = lk::GetNavMeshBaker();
  if (!baker) {
    log.Warning("City: no navigation-mesh baker installed; hit cars return to their lane only from far away");
    return;
  }
  SceneObject& holder = Empty(s, "Navigation Mesh", nullptr, {});
  auto& surface = holder.AddComponent<lk::NavMeshSurface>();
  if (lk::NavMeshBakeInBackground()) {
    std::unique_lock lock(BakeMutex(), std::try_to_lock);
    lk::NavMeshBakeResult cached;
    if (lock.owns_lock()) cached = baker->LoadCached(walkable, lk::NavMeshBuildSettings{}, log);
    if (cached.mesh) {
      LogMeshReady(log, cached);
      surface.mesh = std::move(cached.mesh);
    } else {
      if (lock.owns_lock()) lock.unlock();
      holder.AddComponent<NavMeshBakeJob>().Begin(*baker, std::move(walkable), surface);
    }
    return;
  }
  std::lock_guard lock(BakeMutex());
  lk::NavMeshBakeResult baked = baker->Bake(walkable, lk::NavMeshBuildSettings{}, log);
  if (!baked.mesh) return;  // the baker logged why
  LogMeshReady(log, baked);
  surface.mesh = std::move(baked.mesh);
}

void BuildCity(lk::Scene& s, GameManager& gm, const CityPlan& plan) {
  const city::CityLayout& L = plan.layout;
  const std::vector<int> arms = JunctionArms(L);
  std::vector<StreetGeo> geo;
  geo.reserve(L.streets.size());
  for (const auto& st : L.streets) {
    StreetGeo g;
    g.street = &st;
    // Straight streets need few cross-sections; curves get one every 3 m.
    g.samples = SampleCarriageway(L, st, st.controlPoints.empty() ? 9.0f : 3.0f);
    g.left = LeftEdge(st);
    g.right = RightEdge(st);
    g.lo = {1e9f, 0, 1e9f};
    g.hi = {-1e9f, 0, -1e9f};
    for (const StreetSample& smp : g.samples) {
      g.lo = {std::min(g.lo.x, smp.position.x), 0, std::min(g.lo.z, smp.position.z)};
      g.hi = {std::max(g.hi.x, smp.position.x), 0, std::max(g.hi.z, smp.position.z)};
    }
    if (g.samples.empty()) s.GetRuntime().GetLog().Warning("City: street \"" + st.name + "\" has no room between its junctions");
    geo.push_back(std::move(g));
  }
  Batches batches;
  SceneObject& city = Empty(s, "City", nullptr, {});
  SceneObject& fixtures = Empty(s, "Street Fixtures", nullptr, {});
  for (const StreetGeo& g : geo) BuildStreet(batches, s, fixtures, g, arms, L);
  BuildJunctions(batches, L, geo, arms);
  BuildIslands(batches, s, plan);
  BuildBlocks(batches, s, plan, geo);
  BuildGroundAndHarbour(batches, s, gm, plan);
  lk::NavMeshSource walkable;
  batches.Flush(s, city, walkable);
  BuildNavigation(s, std::move(walkable));
  BuildRamps(s, plan);
  BuildPickups(s, plan);
  BuildProps(s, plan);
  SceneObject& start = Empty(s, "Start Point", nullptr, plan.start);
  start.transform.SetLocalRotation(lk::Quaternion::Euler(0, plan.startYaw, 0));
  gm.position_to_create_player = start;
}

}  // namespace content
