#include "engine/render/Mesh.h"

namespace lk {

namespace {

// std::fmin and std::fmax as they treat a NaN (the other number wins), inlined: the libm calls
// were most of the bounding of a city's large meshes.
inline float Lesser(float a, float b) { return (b < a || a != a) ? b : a; }
inline float Greater(float a, float b) { return (b > a || a != a) ? b : a; }

}  // namespace

void Mesh::Bounds(Vector3& min, Vector3& max) const {
  if (positions.empty()) {
    min = max = Vector3::Zero();
    return;
  }
  min = max = positions.front();
  for (const Vector3& p : positions) {
    min = {Lesser(min.x, p.x), Lesser(min.y, p.y), Lesser(min.z, p.z)};
    max = {Greater(max.x, p.x), Greater(max.y, p.y), Greater(max.z, p.z)};
  }
}

void Mesh::CachedBounds(Vector3& min, Vector3& max) const {
  // The vertex count is checked too, so a mesh grown without a version bump is still bounded.
  BoundsCache& c = boundsCache_;
  if (!c.valid || c.version != version || c.count != positions.size()) {
    Bounds(c.min, c.max);
    c.valid = true;
    c.version = version;
    c.count = positions.size();
  }
  min = c.min;
  max = c.max;
}

}  // namespace lk
