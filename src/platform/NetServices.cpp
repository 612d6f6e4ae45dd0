/*
 * Finds the NetServices component through the runtime's search by type.
 */
#include "platform/NetServices.h"

#include "platform/Runtime.h"

namespace lk {

NetServices* NetServices::Find(const Runtime& rt) { return rt.FindObjectOfType<NetServices>(true); }

}  // namespace lk
