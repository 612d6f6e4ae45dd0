#include "bike/Skidmarks.h"

#include <algorithm>
#include <limits>

#include "bike/WheelSkidmarks.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/physics/WheelCollider.h"

using lk::Vector3;

void Skidmarks::OnCreate() {
  // At least one slot, because mark numbers are taken modulo this value and zero would divide by
  // zero.
  maxMarks = std::max(1, maxMarks);
  skidmarks_.assign(static_cast<std::size_t>(maxMarks), markSection{});
  auto* renderer = GetComponent<lk::MeshRenderer>();
  if (renderer && renderer->mesh) {
    mesh_ = renderer->mesh;
  } else {
    mesh_ = std::make_shared<lk::Mesh>();
    mesh_->name = "Skidmarks";
    if (renderer) renderer->mesh = mesh_;
  }
  mesh_->dynamic = true;
}

void Skidmarks::Start() {
  // Sections hold world positions, so the mesh must be drawn untransformed.
  if (GetTransform().Position() != Vector3::Zero()) GetTransform().SetPosition(Vector3::Zero());
}

const Skidmarks::markSection& Skidmarks::Section(std::int32_t m) const {
  // With 1024 slots, mark 1030 sits in slot 6, where it replaced mark 6. `m` must not be negative,
  // and an old number yields whatever now holds its slot.
  return skidmarks_[static_cast<std::size_t>(m % maxMarks)];
}

int Skidmarks::AddSkidMark(Vector3 pos, Vector3 normal, float intensity, int lastIndex) {
  if (skidmarks_.empty()) return -1;  // not created yet
  intensity = std::min(intensity, 1.0f);
  if (intensity < 0.0f) return -1;
  if (numMarks_ == std::numeric_limits<std::int32_t>::max()) {
    // Mark numbers would overflow: start the ring afresh rather than wrap into negative indices.
    GetLog().Info("Skidmarks: mark counter full; old marks cleared");
    skidmarks_.assign(skidmarks_.size(), markSection{});
    numMarks_ = 0;
    lastIndex = -1;
  }
  // A predecessor that was never added cannot be linked to.
  if (lastIndex < -1 || lastIndex >= numMarks_) lastIndex = -1;
  const std::size_t cap = skidmarks_.size();
  markSection& c = skidmarks_[static_cast<std::size_t>(numMarks_) % cap];
  c.pos = pos + normal * groundOffset;
  c.normal = normal;
  c.intensity = intensity;
  c.lastIndex = lastIndex;
  if (lastIndex != -1) {
    markSection& l = skidmarks_[static_cast<std::size_t>(lastIndex) % cap];
    // Travel crossed with the normal points across the trail: going along +z with normal +y it is
    // -x, and at width 0.275 the edges lie 0.1375 to either side of the centre.
    const Vector3 x = Vector3::Cross(c.pos - l.pos, normal).Normalized();
    const Vector3 half = x * (markWidth * 0.5f);
    c.posl = c.pos + half;
    c.posr = c.pos - half;
    c.tangent = x;
    c.tangentW = 1.0f;
    if (l.lastIndex == -1) {
      // A trail's first section takes its edges from the second one's centre.
      l.tangent = c.tangent;
      l.tangentW = 1.0f;
      l.posl = c.pos + half;
      l.posr = c.pos - half;
    }
  }
  updated_ = true;
  return numMarks_++;
}

void Skidmarks::LateUpdate() {
  if (!skidmake) {
    // Runs once, so wheel colliders that appear later get no emitter here.
    for (lk::WheelCollider* w : GetRuntime().FindObjectsOfType<lk::WheelCollider>()) w->GetObject().AddComponent<WheelSkidmarks>();
    skidmake = true;
  }
  Rebuild();
}

void Skidmarks::Rebuild() {
  if (!updated_ || !mesh_) return;
  updated_ = false;
  lk::Mesh& m = *mesh_;
  m.positions.clear();
  m.normals.clear();
  m.colors.clear();
  m.uvs.clear();
  m.indices.clear();
  const std::int32_t cap = static_cast<std::int32_t>(skidmarks_.size());
  // Until the ring is full only the filled slots count: an untouched slot has `lastIndex` 0 and
  // could otherwise pass as linked.
  const std::int32_t used = std::min(numMarks_, cap);
  // A segment is drawn while its predecessor is still in the ring.
  auto linked = [&](const markSection& c) { return c.lastIndex != -1 && c.lastIndex > numMarks_ - cap; };
  std::size_t n = 0;
  for (std::int32_t i = 0; i < used; ++i)
    if (linked(skidmarks_[static_cast<std::size_t>(i)])) ++n;
  m.positions.reserve(4 * n);
  m.normals.reserve(4 * n);
  m.colors.reserve(4 * n);
  m.uvs.reserve(4 * n);
  m.indices.reserve(6 * n);
  std::uint32_t k = 0;
  for (std::int32_t i = 0; i < used; ++i) {
    const markSection& c = skidmarks_[static_cast<std::size_t>(i)];
    if (!linked(c)) continue;
    const markSection& l = skidmarks_[static_cast<std::size_t>(c.lastIndex % cap)];
    m.positions.insert(m.positions.end(), {l.posl, l.posr, c.posl, c.posr});
    m.normals.insert(m.normals.end(), {l.normal, l.normal, c.normal, c.normal});
    const lk::Color lc(0, 0, 0, l.intensity), cc(0, 0, 0, c.intensity);
    m.colors.insert(m.colors.end(), {lc, lc, cc, cc});
    m.uvs.insert(m.uvs.end(), {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    const std::uint32_t b = 4 * k;
    // Both triangles turn the same way round; for k = 1 they are 4, 6, 5 and 6, 7, 5.
    m.indices.insert(m.indices.end(), {b, b + 2, b + 1, b + 2, b + 3, b + 1});
    ++k;
  }
  ++m.version;
}
