#include "engine/render/Mesh.h"

namespace lk {

void Mesh::Bounds(Vector3& min, Vector3& max) const {
  if (positions.empty()) {
    min = max = Vector3::Zero();
    return;
  }
  min = max = positions.front();
  for (const Vector3& p : positions) {
    min = Vector3::Min(min, p);
    max = Vector3::Max(max, p);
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
