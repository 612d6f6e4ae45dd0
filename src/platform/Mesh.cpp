/*
 * Computes a mesh's bounding box by growing it from the first position, or zero corners without
 * positions.
 */
#include "platform/Mesh.h"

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

}  // namespace lk
