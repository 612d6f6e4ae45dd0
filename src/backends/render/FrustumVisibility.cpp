#include "backends/render/FrustumVisibility.h"

#include <algorithm>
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

void FrustumVisibility::Update() {
  Gather();
  visible_.clear();
  changes_.clear();
  tested_ = 0;
  skipped_ = 0;
  ++frame_;

  // The highest depth wins; among equals the first in scene order, so the choice is stable.
  Camera* best = nullptr;
  for (Camera* c : cameras_)
    if (!best || c->depth > best->depth) best = c;
  view_ = best ? ViewOf(*best, aspect_) : CameraView{};

  // One pass over the renderers: nothing in it can add or remove one (events go out after it).
  for (Behaviour* b : rt_->Drawables(Behaviour::DrawRole::Mesh)) {
    auto& r = *static_cast<MeshRenderer*>(b);
    const bool active = r.GetObject().ActiveInHierarchy();
    bool seen = false;
    if (best && active && r.Enabled() && r.mesh != nullptr) {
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
  }
  for (const Change& ch : changes_) rt_->DispatchVisibility(*ch.object, ch.visible);
}

}  // namespace lk
