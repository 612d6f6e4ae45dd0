#include "engine/services/NetServices.h"

#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace lk {

NetServices* NetServices::Find(const Runtime& rt) {
  // The application keeps its services in the persistent scene, a handful of objects: looked for
  // there first, a lookup does not walk every component of the city (the persistent one wins).
  for (const auto& o : rt.PersistentScene().Objects()) {
    if (o->IsDestroyRequested()) continue;
    if (auto* s = o->GetComponent<NetServices>(); s && !s->IsDestroyRequested()) return s;
  }
  return rt.FindObjectOfType<NetServices>(true);
}

}  // namespace lk
