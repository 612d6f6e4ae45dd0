/*
 * Works out which meshes the winning camera sees and reports changes to their objects. Update
 * drives it: Gather rebuilds flat lists from the scenes, ViewOf turns the chosen camera into
 * matrices and a frustum, and Sees tests each shown renderer. The lists hold raw pointers into the
 * scenes, so they are only good while those components live.
 */
#include "engine/render/FrustumVisibility.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/Camera.h"
#include "platform/Light.h"
#include "platform/Mesh.h"
#include "platform/ParticleSystem.h"
#include "platform/SceneObject.h"

namespace lk {

Frustum Frustum::FromMatrix(const Matrix4& m) {
  // Gribb and Hartmann: each plane is the last row of the matrix plus or minus another row.
  Frustum f;
  // Each row serves two planes, plus on even i and minus on odd: i = 3 gives row 3 minus row 1.
  const int rows[6] = {0, 0, 1, 1, 2, 2};
  for (int i = 0; i < 6; ++i) {
    const float sign = (i % 2 == 0) ? 1.0f : -1.0f;
    const int r = rows[i];
    Plane p;
    p.n = {m.At(3, 0) + sign * m.At(r, 0), m.At(3, 1) + sign * m.At(r, 1), m.At(3, 2) + sign * m.At(r, 2)};
    p.d = m.At(3, 3) + sign * m.At(r, 3);
    const float len = p.n.Magnitude();
    // Unit normals make Dot + d a true distance, which Intersects needs to compare with a radius.
    // A zero normal is left as it is to avoid dividing by zero.
    if (len > 0) {
      p.n /= len;
      p.d /= len;
    }
    f.planes[i] = p;
  }
  return f;
}

// Rejects a sphere only when it lies wholly behind one plane. One near a frustum corner can pass
// while out of view, which costs a draw but never drops a visible mesh.
bool Frustum::Intersects(Vector3 center, float radius) const {
  for (const Plane& p : planes)
    if (Vector3::Dot(p.n, center) + p.d < -radius) return false;
  return true;
}

void FrustumVisibility::SetAspect(float aspect) {
  // Zero, negative, NaN or infinite ratios are ignored and the previous aspect stays in use.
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
  // Keeps far beyond near so the depth range is never empty: near 0 and far 0 become 0.01 and
  // 1.01.
  const float zFar = camera.farClipPlane > zNear ? camera.farClipPlane : zNear + 1.0f;
  const float fov = Clamp(camera.fieldOfView, 1.0f, 179.0f);
  v.view = Matrix4::View(v.position, v.rotation);
  v.projection = Matrix4::Perspective(fov, aspect, zNear, zFar);
  // The view applies first, so the planes extracted from this product are in world space and can
  // be tested against world spheres directly.
  v.viewProjection = v.projection * v.view;
  v.frustum = Frustum::FromMatrix(v.viewProjection);
  return v;
}

void FrustumVisibility::Gather() {
  candidates_.clear();
  cameras_.clear();
  lights_.clear();
  flares_.clear();
  emitters_.clear();
  // The classes are final, so an exact type test is enough and cheaper than dynamic_cast.
  auto walk = [&](const Scene& scene) {
    for (const auto& object : scene.Objects()) {
      const bool shown = object->ActiveInHierarchy();
      for (const auto& c : object->Components()) {
        const std::type_info& type = typeid(*c);
        if (type == typeid(MeshRenderer)) {
          auto* r = static_cast<MeshRenderer*>(c.get());
          // Hidden renderers are listed too, with the flag false, so that Update can clear their
          // visible state. That is why this branch comes before the check that skips hidden
          // objects.
          candidates_.push_back({r, shown && r->Enabled() && r->mesh != nullptr});
        } else if (!shown) {
          continue;
        } else if (type == typeid(Camera)) {
          if (auto* cam = static_cast<Camera*>(c.get()); cam->Enabled()) cameras_.push_back(cam);
        } else if (type == typeid(Light)) {
          if (auto* l = static_cast<Light*>(c.get()); l->Enabled()) lights_.push_back(l);
        } else if (type == typeid(FlareLight)) {
          if (auto* f = static_cast<FlareLight*>(c.get()); f->Enabled()) flares_.push_back(f);
        } else if (type == typeid(ParticleSystem)) {
          auto* p = static_cast<ParticleSystem*>(c.get());
          if (p->Enabled() && !p->Particles().empty()) emitters_.push_back(p);
        }
      }
    }
  };
  // The active scene goes first, so its cameras win depth ties against persistent ones.
  if (const Scene* active = rt_->ActiveScene()) walk(*active);
  walk(rt_->PersistentScene());
}

bool FrustumVisibility::Sees(const CameraView& v, MeshRenderer& r, VisibleMesh& out) const {
  const Camera& cam = *v.camera;
  const SceneObject& object = r.GetObject();
  const int layer = object.Layer();
  // The shift needs a layer from 0 to 31, the same range that indexes layerCullDistances below.
  if ((cam.cullingMask & (1u << layer)) == 0) return false;

  Vector3 lo, hi;
  r.mesh->CachedBounds(lo, hi);
  const Transform& t = object.transform;
  const Vector3 scale = t.LossyScale();
  // The largest absolute scale keeps the sphere around the mesh under uneven or mirrored scaling:
  // a half diagonal of 3 with scale (1, -2, 1) gives radius 6.
  const float maxScale = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
  out.renderer = &r;
  out.world = Matrix4::TRS(t.Position(), t.Rotation(), scale);
  out.center = out.world.TransformPoint((lo + hi) * 0.5f);
  out.radius = ((hi - lo) * 0.5f).Magnitude() * maxScale;
  out.depth = Vector3::Dot(out.center - v.position, v.forward);

  const float layerDistance = cam.layerCullDistances[static_cast<std::size_t>(layer)];
  // Measures the sphere's nearest depth along the view direction, not straight-line distance. With
  // a limit of 100, depth 105 and radius 10 give 95, so the mesh stays.
  if (layerDistance > 0 && out.depth - out.radius > layerDistance) return false;
  return v.frustum.Intersects(out.center, out.radius);
}

void FrustumVisibility::Update() {
  Gather();
  visible_.clear();
  changes_.clear();
  tested_ = 0;

  // The highest depth wins; among equals the first in scene order, so the choice is stable.
  Camera* best = nullptr;
  for (Camera* c : cameras_)
    if (!best || c->depth > best->depth) best = c;
  // Without a camera nothing is tested, and the loop below turns every candidate that was visible
  // to unseen.
  view_ = best ? ViewOf(*best, aspect_) : CameraView{};

  for (const Candidate& c : candidates_) {
    bool seen = false;
    if (c.shown && best) {
      ++tested_;
      VisibleMesh item;
      seen = Sees(view_, *c.renderer, item);
      if (seen) visible_.push_back(item);
    }
    if (seen != c.renderer->IsVisible()) {
      c.renderer->SetVisible(seen);
      // A hidden object's behaviours are asleep; they learn the state when shown again.
      if (c.renderer->GetObject().ActiveInHierarchy()) changes_.push_back({&c.renderer->GetObject(), seen});
    }
  }
  // Dispatched after the loop, so the visible list and the renderers' flags are settled before any
  // behaviour reacts.
  for (const Change& ch : changes_) rt_->DispatchVisibility(*ch.object, ch.visible);
}

}  // namespace lk
