// Network reachability in the page: the browser's own answer (navigator.onLine), which goes false
// when the device has no network at all.
#include "backends/ads/NetworkReachability.h"

#include <emscripten.h>

namespace lk {

bool MachineHasRoute() {
  return EM_ASM_INT({ return (typeof navigator === 'undefined' || navigator.onLine) ? 1 : 0; }) != 0;
}

}  // namespace lk
