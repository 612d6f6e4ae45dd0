// Network reachability in the page: the browser's own answer (navigator.onLine), which goes false
// when the device has no network at all.
#include "backends/ads/NetworkReachability.h"

#include <emscripten.h>

namespace lk {

bool MachineHasRoute() {
  return EM_ASM_INT({ return (typeof navigator === 'undefined' || navigator.onLine) ? 1 : 0; }) != 0;
}

bool ReachabilityApplication::InternetReachable() const {
  switch (mode_) {
    case Mode::Always: return true;
    case Mode::Never: return false;
    case Mode::Machine: break;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!checked_ || now - checkedAt_ > std::chrono::seconds(2)) {
    reachable_ = MachineHasRoute();
    checked_ = true;
    checkedAt_ = now;
  }
  return reachable_;
}

}  // namespace lk
