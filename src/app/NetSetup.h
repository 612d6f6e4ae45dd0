// Installs the services of the cross-promotion (web download, image decoding, JSON, installed
// apps, the banner cache folder) into a runtime.
#pragma once

#include <filesystem>
#include <string>

#include "engine/services/Web.h"

namespace lk {
class Runtime;
}

namespace lk::app {

/// Puts the real services on an object of `rt`'s persistent scene. `cacheFolder` holds the
/// banner images (created when missing; without one, images are not cached); `promoFeed`
/// replaces the scenes' feed address when not empty.
void InstallNetServices(Runtime& rt, const std::filesystem::path& cacheFolder, const std::string& promoFeed,
                        WebLimits limits = {});

}  // namespace lk::app
