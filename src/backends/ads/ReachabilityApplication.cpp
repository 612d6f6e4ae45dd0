// The reachability answer of both builds: forced by the mode, or the machine's (MachineHasRoute,
// whose own file differs between the desktop and the page), looked at again at most every 2 s.
#include "backends/ads/NetworkReachability.h"

namespace lk {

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
