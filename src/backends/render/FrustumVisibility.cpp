#include "backends/render/FrustumVisibility.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/Mesh.h"
#include "engine/render/ParticleSystem.h"
#include "engine/scene/SceneObject.h"

namespace lk {

Frustum Frustum::FromMatrix(const Matrix4& m) {
  // Gribb and Hartmann: each plane is the last row of the matrix plus or minus another row.
  Frustum f;
  const int rows[6] = {0, 0, 1, 1, 2, 2};
  for (int i = 0; i < 6; ++i) {
    const float sign = (i % 2 == 0) ? 1.0f : -1.0f;
    const int r = rows[i];
    Plane p;
    p.n = {m.At(3, 0) + sign * m.At(r, 0), m.At(3, 1) + sign * m.At(r, 1), m.At(3, 2) + sign * m.At(r, 2)};
    p.d = m.At(3, 3) + sign * m.At(r, 3);
    const float len = p.n.Magnitude();
    if (len > 0) {
      p.n /= len;
      p.d /= len;
    }
    f.planes[i] = p;
  }
  return f;
}

bool Frustum::Intersects(Vector3 center, float radius) const {
  for (const Plane& p : planes)
    if (Vector3::Dot(p.n, center) + p.d < -radius) return false;
  return true;
}

void FrustumVisibility::SetAspect(float aspect) {
  if (aspect > 0 && std::isfinite(aspect)) aspect_ = aspect;
}

CameraView FrustumVisibility::ViewOf(const Camera& camera, float aspect) {
  CameraView v;
  v.camera = &camera;
  const Transform& t = camera.GetTransform();
  v.position = t.Position();
  v.rotation = t.Rotation();
  v.forward = t.Forward();
  // Guard the projection against settings a scene could get wrong.
  const float zNear = camera.nearClipPlane > 1e-4f ? camera.nearClipPlane : 0.01f;
  const float zFar = camera.farClipPlane > zNear ? camera.farClipPlane : zNear + 1.0f;
  const float fov = Clamp(camera.fieldOfView, 1.0f, 179.0f);
  v.view = Matrix4::View(v.position, v.rotation);
  v.projection = Matrix4::Perspective(fov, aspect, zNear, zFar);
  v.viewProjection = v.projection * v.view;
  v.frustum = Frustum::FromMatrix(v.viewProjection);
  return v;
}

void FrustumVisibility::Gather() {
  cameras_.clear();
  lights_.clear();
  flares_.clear();
  emitters_.clear();
  // The runtime keeps the drawables of each kind as they are added, so nothing walks the scenes.
  rt_->CompactDrawables();
  using Role = Behaviour::DrawRole;
  for (Behaviour* b : rt_->Drawables(Role::Camera))
    if (b->Enabled() && b->GetObject().ActiveInHierarchy()) cameras_.push_back(static_cast<Camera*>(b));
  for (Behaviour* b : rt_->Drawables(Role::Light))
    if (b->Enabled() && b->GetObject().ActiveInHierarchy()) lights_.push_back(static_cast<Light*>(b));
  for (Behaviour* b : rt_->Drawables(Role::Flare))
    if (b->Enabled() && b->GetObject().ActiveInHierarchy()) flares_.push_back(static_cast<FlareLight*>(b));
  for (Behaviour* b : rt_->Drawables(Role::Particles)) {
    auto* p = static_cast<ParticleSystem*>(b);
    if (p->Enabled() && p->GetObject().ActiveInHierarchy() && !p->Particles().empty()) emitters_.push_back(p);
  }
}

namespace {

// The cache's sphere was measured on this mesh as it is now.
bool SameMesh(const MeshRenderer::WorldCache& c, const Mesh& mesh) {
  return c.valid && c.mesh == &mesh && c.meshVersion == mesh.version && c.meshCount == mesh.positions.size();
}

}  // namespace

MeshRenderer::WorldCache& FrustumVisibility::WorldOf(const MeshRenderer& r) {
  MeshRenderer::WorldCache& c = r.worldCache;
  const Transform& t = r.GetObject().transform;
  const Mesh& mesh = *r.mesh;
  const bool meshSame = SameMesh(c, mesh);
  if (meshSame && c.transformVersion == t.WorldVersion()) return c;
  if (!meshSame) {
    Vector3 lo, hi;
    mesh.CachedBounds(lo, hi);
    c.localCenter = (lo + hi) * 0.5f;
    c.localRadius = ((hi - lo) * 0.5f).Magnitude();
    c.mesh = &mesh;
    c.meshVersion = mesh.version;
    c.meshCount = mesh.positions.size();
  }
  // The sphere straight from the pose: the matrix waits until the renderer is seen.
  const Vector3 scale = t.LossyScale();
  const float maxScale = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
  c.center = t.Position() + t.Rotation() * Vector3::Scale(scale, c.localCenter);
  c.radius = c.localRadius * maxScale;
  c.transformVersion = t.WorldVersion();
  c.worldValid = false;
  c.valid = true;
  return c;
}

namespace {

// The nearest enabled group at or above the renderer. The nearest group is kept until a tree
// changes shape somewhere, so a deep tree (the rider's limbs) is not walked every frame.
CullingGroup* GroupOf(const MeshRenderer& r) {
  MeshRenderer::WorldCache& c = r.worldCache;
  if (c.groupEpoch != Transform::HierarchyEpoch()) {
    c.group = nullptr;
    c.inGroupValid = false;
    for (const Transform* t = &r.GetObject().transform; t && !c.group; t = t->Parent()) c.group = t->Object().OwnCullingGroup();
    c.groupEpoch = Transform::HierarchyEpoch();
  }
  if (!c.group || c.group->Enabled()) return c.group;
  // A switched-off group: the next enabled one above it.
  for (const Transform* t = c.group->GetTransform().Parent(); t; t = t->Parent())
    if (CullingGroup* g = t->Object().OwnCullingGroup(); g && g->Enabled()) return g;
  return nullptr;
}

}  // namespace

MeshRenderer::WorldCache& FrustumVisibility::GroupMemberSphere(const MeshRenderer& r, const CullingGroup& group,
                                                               const CullingGroup::FrameCache& g) {
  MeshRenderer::WorldCache& c = r.worldCache;
  const Transform& t = r.GetObject().transform;
  const Transform& root = group.GetTransform();
  std::uint64_t chain = 0;
  for (const Transform* x = &t; x && x != &root; x = x->Parent()) chain += x->LocalVersion();
  if (SameMesh(c, *r.mesh) && c.inGroupValid && c.chainVersion == chain && g.uniform) {
    // Only the group moved: the kept sphere moves with it. The renderer's own world pose is left
    // underived, so the next full derivation is forced.
    c.center = g.position + g.rotation * (c.inGroupCenter * g.scale);
    c.radius = c.inGroupRadius * g.scale;
    c.transformVersion = t.WorldVersion() - 1;
    c.worldValid = false;
    return c;
  }
  WorldOf(r);
  c.inGroupValid = g.uniform && g.scale > 0;
  if (c.inGroupValid) {
    c.inGroupCenter = (Quaternion::Inverse(g.rotation) * (c.center - g.position)) / g.scale;
    c.inGroupRadius = c.radius / g.scale;
    c.chainVersion = chain;
  }
  return c;
}

CullingGroup::FrameCache& FrustumVisibility::GroupView(const CameraView& v, const CullingGroup& group) const {
  CullingGroup::FrameCache& f = group.frameCache;
  if (f.frame == frame_) return f;
  const Transform& t = group.GetTransform();
  const Vector3 s = t.LossyScale();
  f.scale = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  f.uniform = s.x > 0 && std::fabs(s.x - s.y) <= 1e-6f * f.scale && std::fabs(s.x - s.z) <= 1e-6f * f.scale;
  f.position = t.Position();
  f.rotation = t.Rotation();
  f.center = t.TransformPoint(group.center);
  f.radius = group.radius * f.scale;
  f.depth = Vector3::Dot(f.center - v.position, v.forward);
  // Unfitted (radius 0): every renderer is tested this frame, and that fits the sphere.
  f.outside = group.radius > 0 && !v.frustum.Intersects(f.center, f.radius);
  f.frame = frame_;
  return f;
}

Matrix4 FrustumVisibility::World(const VisibleMesh& item) {
  MeshRenderer::WorldCache& c = item.renderer->worldCache;
  if (!c.worldValid) {
    const Transform& t = item.renderer->GetObject().transform;
    const Matrix4 world = Matrix4::TRS(t.Position(), t.Rotation(), t.LossyScale());
    std::copy(std::begin(world.m), std::end(world.m), std::begin(c.world));
    c.worldValid = true;
  }
  Matrix4 out;
  std::copy(std::begin(c.world), std::end(c.world), std::begin(out.m));
  return out;
}

bool FrustumVisibility::Sees(const CameraView& v, MeshRenderer& r, VisibleMesh& out) {
  const Camera& cam = *v.camera;
  const int layer = r.GetObject().Layer();
  if ((cam.cullingMask & (1u << layer)) == 0) return false;
  const float layerDistance = cam.layerCullDistances[static_cast<std::size_t>(layer)];

  CullingGroup* group = GroupOf(r);
  CullingGroup::FrameCache* g = group ? &GroupView(v, *group) : nullptr;
  // Every renderer of the group lies in its sphere, so nothing in it can pass either test.
  if (g && (g->outside || (layerDistance > 0 && group->radius > 0 && g->depth - g->radius > layerDistance))) {
    ++skipped_;
    return false;
  }

  MeshRenderer::WorldCache& c = g ? GroupMemberSphere(r, *group, *g) : WorldOf(r);
  if (g) {
    // Inside when |d| + r <= R, tested without a square root while the sphere holds.
    const float room = g->radius - c.radius;
    const float d2 = (c.center - g->center).SqrMagnitude();
    const float needed = room >= 0 && d2 <= room * room ? 0.0f : std::sqrt(d2) + c.radius;
    if (needed > g->radius && g->scale > 0) {
      // A little room, so a part that sways (a wheel on its spring) does not refit every frame.
      g->radius = needed * 1.05f;
      group->radius = g->radius / g->scale;
    }
  }
  const float depth = Vector3::Dot(c.center - v.position, v.forward);
  if (layerDistance > 0 && depth - c.radius > layerDistance) return false;
  if (!v.frustum.Intersects(c.center, c.radius)) return false;
  out.renderer = &r;
  out.center = c.center;
  out.radius = c.radius;
  out.depth = depth;
  return true;
}

namespace {

// Cells on the ground plane, as wide as a block or so; spheres wider than two cells stay in the
// moving list, so one big mesh does not stretch a cell's box over its neighbours.
constexpr float kCellSize = 48.0f;
constexpr float kMaxSettledRadius = 2.0f * kCellSize;
constexpr float kMaxSettledCoordinate = 1.0e6f;
// Frames without a change before a renderer joins a cell (a car held at a light stays out).
constexpr std::uint32_t kStillFrames = 16;

std::uint64_t CellKey(Vector3 c) {
  const auto ix = static_cast<std::int32_t>(std::floor(c.x / kCellSize));
  const auto iz = static_cast<std::int32_t>(std::floor(c.z / kCellSize));
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ix)) << 32) | static_cast<std::uint32_t>(iz);
}

// True when the box lies wholly outside one plane, by more than rounding could account for, so
// every sphere inside the box fails Frustum::Intersects on that plane too. The planes must be of
// unit normal (see PlanesUsable).
bool OutOfView(const Frustum& f, Vector3 lo, Vector3 hi) {
  for (const Plane& p : f.planes) {
    const Vector3 far{p.n.x >= 0 ? hi.x : lo.x, p.n.y >= 0 ? hi.y : lo.y, p.n.z >= 0 ? hi.z : lo.z};
    const float v = Vector3::Dot(p.n, far) + p.d;
    const float slack = 0.01f + 1e-5f * (std::fabs(p.d) + std::fabs(far.x) + std::fabs(far.y) + std::fabs(far.z));
    if (v < -slack) return true;
  }
  return false;
}

// A plane of a degenerate (or not-a-number) view has no unit normal: then no cell is passed over.
bool PlanesUsable(const Frustum& f) {
  for (const Plane& p : f.planes) {
    const float len2 = p.n.SqrMagnitude();
    if (!(len2 > 0.999f && len2 < 1.001f) || !std::isfinite(p.d)) return false;
  }
  return true;
}

}  // namespace

void FrustumVisibility::SetCells(bool on) {
  if (on == cellsOn_) return;
  cellsOn_ = on;
  // Rebuilt from scratch when next used: the records were not kept while off.
  entries_.clear();
  free_.clear();
  moving_.clear();
  shown_.clear();
  cells_.clear();
  cellAt_.clear();
  seenDrawables_ = ~std::uint64_t{0};
}

bool FrustumVisibility::Unchanged(const Entry& e) {
  const Mesh* mesh = e.renderer->mesh.get();
  return e.transform->WorldVersion() == e.worldVersion && mesh == e.mesh &&
         (!mesh || (mesh->version == e.meshVersion && mesh->positions.size() == e.meshCount));
}

void FrustumVisibility::Capture(Entry& e) {
  const Mesh* mesh = e.renderer->mesh.get();
  e.worldVersion = e.transform->WorldVersion();
  e.mesh = mesh;
  e.meshVersion = mesh ? mesh->version : 0;
  e.meshCount = mesh ? mesh->positions.size() : 0;
}

void FrustumVisibility::Unsettle(std::uint32_t index, bool toMoving) {
  Entry& e = entries_[index];
  std::vector<std::uint32_t>& from = e.cell >= 0 ? cells_[static_cast<std::size_t>(e.cell)].members : moving_;
  const std::uint32_t last = from.back();
  from[e.place] = last;
  entries_[last].place = e.place;
  from.pop_back();
  if (e.cell >= 0 && from.empty()) cells_[static_cast<std::size_t>(e.cell)].empty = true;
  e.cell = -1;
  e.still = 0;
  if (toMoving) {
    e.place = static_cast<std::uint32_t>(moving_.size());
    moving_.push_back(index);
  }
}

bool FrustumVisibility::Settle(std::uint32_t index) {
  Entry& e = entries_[index];
  const MeshRenderer& r = *e.renderer;
  if (!r.mesh) return false;
  GroupOf(r);
  // A group decides for its renderers (and refits its sphere as they are tested).
  if (r.worldCache.group) return false;
  const MeshRenderer::WorldCache& c = WorldOf(r);
  if (!std::isfinite(c.radius) || c.radius > kMaxSettledRadius) return false;
  for (const float v : {c.center.x, c.center.y, c.center.z})
    if (!(std::fabs(v) < kMaxSettledCoordinate)) return false;
  const auto [at, added] = cellAt_.try_emplace(CellKey(c.center), static_cast<std::uint32_t>(cells_.size()));
  if (added) cells_.emplace_back();
  Cell& cell = cells_[at->second];
  const float pad = c.radius + 0.01f;
  const Vector3 lo = c.center - Vector3(pad, pad, pad), hi = c.center + Vector3(pad, pad, pad);
  if (cell.empty) {
    cell.lo = lo;
    cell.hi = hi;
    cell.empty = false;
  } else {
    cell.lo = {std::min(cell.lo.x, lo.x), std::min(cell.lo.y, lo.y), std::min(cell.lo.z, lo.z)};
    cell.hi = {std::max(cell.hi.x, hi.x), std::max(cell.hi.y, hi.y), std::max(cell.hi.z, hi.z)};
  }
  Unsettle(index, false);
  e.cell = static_cast<std::int32_t>(at->second);
  e.place = static_cast<std::uint32_t>(cell.members.size());
  cell.members.push_back(index);
  return true;
}

void FrustumVisibility::SyncEntries(const std::vector<Behaviour*>& list) {
  ++markGen_;
  for (Behaviour* b : list) {
    auto* r = static_cast<MeshRenderer*>(b);
    const std::uint32_t k = r->worldCache.cullEntry;
    if (k > 0 && k <= entries_.size() && entries_[k - 1].renderer == r) {
      entries_[k - 1].mark = markGen_;
      continue;
    }
    std::uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = static_cast<std::uint32_t>(entries_.size());
      entries_.emplace_back();
    }
    Entry& e = entries_[index];
    e = Entry{};
    e.renderer = r;
    e.transform = &r->GetObject().transform;
    e.mark = markGen_;
    e.wasVisible = r->IsVisible();
    Capture(e);
    e.place = static_cast<std::uint32_t>(moving_.size());
    moving_.push_back(index);
    r->worldCache.cullEntry = index + 1;
  }
  shown_.clear();
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.renderer) continue;
    if (e.mark != markGen_) {
      // Removed: its renderer may be gone, so only the record is touched.
      Unsettle(i, false);
      e.renderer = nullptr;
      free_.push_back(i);
      continue;
    }
    if (e.wasVisible) shown_.push_back(i);
  }
  seenDrawables_ = rt_->DrawablesChanges();
}

bool FrustumVisibility::Visit(MeshRenderer& r, bool haveCamera) {
  const bool active = r.GetObject().ActiveInHierarchy();
  bool seen = false;
  if (haveCamera && active && r.Enabled() && r.mesh != nullptr) {
    ++tested_;
    VisibleMesh item;
    seen = Sees(view_, r, item);
    if (seen) visible_.push_back(item);
  }
  if (seen != r.IsVisible()) {
    r.SetVisible(seen);
    // A hidden object's behaviours are asleep; they learn the state when shown again.
    if (active) changes_.push_back({&r.GetObject(), seen});
  }
  return seen;
}

void FrustumVisibility::Update() {
  Gather();
  visible_.clear();
  changes_.clear();
  tested_ = 0;
  skipped_ = 0;
  cellSkipped_ = 0;
  ++frame_;

  // The highest depth wins; among equals the first in scene order, so the choice is stable.
  Camera* best = nullptr;
  for (Camera* c : cameras_)
    if (!best || c->depth > best->depth) best = c;
  view_ = best ? ViewOf(*best, aspect_) : CameraView{};

  // Nothing below can add or remove a renderer (events go out after the walk).
  const std::vector<Behaviour*>& list = rt_->Drawables(Behaviour::DrawRole::Mesh);
  if (!cellsOn_) {
    for (Behaviour* b : list) Visit(*static_cast<MeshRenderer*>(b), best != nullptr);
    for (const Change& ch : changes_) rt_->DispatchVisibility(*ch.object, ch.visible);
    return;
  }

  if (rt_->DrawablesChanges() != seenDrawables_) SyncEntries(list);
  if (Transform::HierarchyEpoch() != seenEpoch_) {
    // A group may have come above a kept renderer.
    seenEpoch_ = Transform::HierarchyEpoch();
    for (Cell& cell : cells_)
      for (std::size_t i = cell.members.size(); i-- > 0;) {
        const std::uint32_t index = cell.members[i];
        GroupOf(*entries_[index].renderer);
        if (entries_[index].renderer->worldCache.group) Unsettle(index, true);
      }
  }
  pending_.assign((list.size() + 63) / 64, 0);

  // Moving renderers are always tested; one that stayed put long enough joins its cell.
  for (std::size_t i = moving_.size(); i-- > 0;) {
    const std::uint32_t index = moving_[i];
    Entry& e = entries_[index];
    Mark(e);
    if (!Unchanged(e)) {
      Capture(e);
      e.still = 0;
    } else if (++e.still >= kStillFrames && !Settle(index)) {
      e.still = 0;
    }
  }
  // Kept renderers: a whole cell out of view is passed over; one that changed is tested and
  // goes back to the moving list.
  const bool cellTests = best != nullptr && PlanesUsable(view_.frustum);
  for (std::size_t ci = 0; ci < cells_.size(); ++ci) {
    Cell& cell = cells_[ci];
    if (cell.empty) continue;
    const bool out = best == nullptr || (cellTests && OutOfView(view_.frustum, cell.lo, cell.hi));
    for (std::size_t i = cell.members.size(); i-- > 0;) {
      const std::uint32_t index = cell.members[i];
      Entry& e = entries_[index];
      if (!Unchanged(e)) {
        Capture(e);
        Unsettle(index, true);
        Mark(e);
      } else if (!out) {
        Mark(e);
      } else {
        ++cellSkipped_;
      }
    }
  }
  // Seen in the last frame: tested again, so that one now out of view is told.
  for (const std::uint32_t index : shown_) Mark(entries_[index]);

  // The walk in drawables order, as a test of every renderer would go.
  shownNext_.clear();
  for (std::size_t w = 0; w < pending_.size(); ++w)
    for (std::uint64_t bits = pending_[w]; bits != 0; bits &= bits - 1) {
      const std::size_t slot = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      auto& r = *static_cast<MeshRenderer*>(list[slot]);
      const std::uint32_t index = r.worldCache.cullEntry - 1;
      const bool seen = Visit(r, best != nullptr);
      entries_[index].wasVisible = seen;
      if (seen) shownNext_.push_back(index);
    }
  // A record not walked was not seen: it was not seen the frame before either.
  shown_.swap(shownNext_);
  for (const Change& ch : changes_) rt_->DispatchVisibility(*ch.object, ch.visible);
}

}  // namespace lk
