// The services the cross-promotion needs from the engine: web download, image decoding, JSON,
// the installed-app lister, the download cache folder and its settings. The application puts
// one on an object of the persistent scene; it owns the services, so they live as long as the
// runtime. Without one, the banners stay empty (one log line says why).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/render/Bitmap.h"
#include "engine/scene/Component.h"
#include "engine/services/InstalledApps.h"
#include "engine/services/Json.h"
#include "engine/services/Web.h"

namespace lk {

class Runtime;

class NetServices final : public Component {
 public:
  std::string_view ClassName() const override { return "NetServices"; }

  std::unique_ptr<WebClient> web;
  std::unique_ptr<ImageDecoder> images;
  std::unique_ptr<JsonReader> json;
  std::unique_ptr<PackageLister> packages;
  /// Folder of downloaded banner images; nothing else lives there. Empty: no file cache.
  std::filesystem::path bannerCache;
  /// Feed address both banner families use instead of the scene's (empty: the scene's).
  std::string promoFeed;

  /// The runtime's services; nullptr when none were installed.
  static NetServices* Find(const Runtime& rt);
};

}  // namespace lk
