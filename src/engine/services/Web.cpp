/*
 * Checks an address's scheme by its prefix, ignoring case.
 */
#include "engine/services/Web.h"

#include <cctype>

namespace lk {

bool IsDownloadableAddress(std::string_view url) {
  // `p` must be lower case, as only the address is lowered.
  auto starts = [&](std::string_view p) {
    if (url.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://") || starts("file://");
}

}  // namespace lk
