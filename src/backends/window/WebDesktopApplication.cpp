// The application services in a page: outside addresses open in a new browser tab (never in the
// game's own), reachability is the browser's navigator.onLine, and the data folder is the one the
// page mounted on IndexedDB.
#include <emscripten.h>

#include "backends/window/DesktopApplication.h"

namespace lk {

DesktopApplication::DesktopApplication(Log& log, std::filesystem::path dataFolder)
    : log_(&log), dataFolder_(std::move(dataFolder)) {}

DesktopApplication::~DesktopApplication() = default;

bool DesktopApplication::OpenURL(std::string_view url) {
  // market:// addresses open the store's web page, as on the desktop.
  const std::string address = DesktopAddressFor(url, storePages);
  if (address.empty()) {
    log_->Warning("Refused to open address \"" + std::string(url) + "\": only http, https and market addresses are opened");
    return false;
  }
  // The address goes to the browser as a string argument, never as script text.
  const int opened = EM_ASM_INT(
      {
        try {
          const w = window.open(UTF8ToString($0), '_blank', 'noopener');
          return 1;
        } catch (e) {
          return 0;
        }
      },
      address.c_str());
  if (!opened) {
    log_->Error("Could not open address " + address + ": the browser refused a new tab");
    return false;
  }
  return true;
}

void DesktopApplication::ReapFinished() {}

bool DesktopApplication::InternetReachable() const {
  // Asked at most every 2 s, as on the desktop.
  const auto now = std::chrono::steady_clock::now();
  if (checked_ && now - checkedAt_ < std::chrono::seconds(2)) return reachable_;
  checked_ = true;
  checkedAt_ = now;
  reachable_ = EM_ASM_INT({ return navigator.onLine ? 1 : 0; }) != 0;
  return reachable_;
}

}  // namespace lk
