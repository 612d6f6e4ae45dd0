/*
 * Creates one persistent object whose NetServices component owns the web client, image decoder,
 * JSON reader and package lister. The build target picks the web client: fetch under Emscripten,
 * curl elsewhere. A missing or unusable cache folder does not stop the installation; it costs a
 * warning and the reuse of images between starts.
 */
#include "app/NetSetup.h"

#include "backends/files/DataFolder.h"
#include "backends/apps/DesktopPackageLister.h"
#include "backends/image/BannerImageDecoder.h"
#include "engine/services/Json.h"
#ifdef __EMSCRIPTEN__
#include "backends/web/WebFetchClient.h"
#else
#include "backends/web/CurlWebClient.h"
#endif
#include "engine/services/NetServices.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace lk::app {

void InstallNetServices(Runtime& rt, const std::filesystem::path& cacheFolder, const std::string& promoFeed,
                        WebLimits limits) {
  auto& s = rt.PersistentScene().CreateObject("Net Services").AddComponent<NetServices>();
#ifdef __EMSCRIPTEN__
  s.web = std::make_unique<WebFetchClient>(rt.GetLog(), limits, &rt);
#else
  s.web = std::make_unique<CurlWebClient>(rt.GetLog(), limits, &rt);
#endif
  s.images = std::make_unique<BannerImageDecoder>();
  s.json = std::make_unique<StandardJsonReader>();
  s.packages = std::make_unique<DesktopPackageLister>();
  s.promoFeed = promoFeed;
  std::string error;
  if (cacheFolder.empty()) {
    rt.GetLog().Warning("No cache folder: banner images are downloaded again at every start");
  } else if (!EnsureFolder(cacheFolder, error)) {
    rt.GetLog().Warning("Cannot use banner cache folder " + cacheFolder.string() + ": " + error +
                        "; banner images are downloaded again at every start");
  } else {
    // Set only once EnsureFolder has succeeded; in both warning cases above it keeps its default.
    s.bannerCache = cacheFolder;
  }
}

}  // namespace lk::app
