// The manager on the real web client against a feed server that stalls: every frame stays
// short, the download is given up within its limits, and the banners stay empty with a log line.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "crosspromo/IAS_Manager.h"
#include "backends/image/BannerImageDecoder.h"
#include "engine/services/Json.h"
#include "backends/web/CurlWebClient.h"
#include "engine/services/NetServices.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "support/LoopbackServer.h"

namespace {

TEST(CrossPromoNetwork, AStallingFeedServerNeverHoldsUpAFrame) {
  lk::test::LoopbackServer server(lk::test::Mode::StallAfterHeaders);
  lk::Runtime rt;
  lk::WebLimits limits;
  limits.connectTimeout = 1;
  limits.stallTime = 1;
  limits.totalTimeout = 2;
  auto& s = rt.PersistentScene().CreateObject("Net Services").AddComponent<lk::NetServices>();
  s.web = std::make_unique<lk::CurlWebClient>(rt.GetLog(), limits, &rt);
  s.images = std::make_unique<lk::BannerImageDecoder>();
  s.json = std::make_unique<lk::StandardJsonReader>();
  s.promoFeed = server.Url();
  rt.RegisterScene("T", [](lk::Scene& scene) { scene.CreateObject("CP").AddComponent<IAS_Manager>(); });
  rt.LoadSceneNow("T");
  double longest = 0;
  const auto start = std::chrono::steady_clock::now();
  while (!rt.GetLog().ContainsFragment("backscreen feed " + server.Url() + " not loaded") &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
    const auto t0 = std::chrono::steady_clock::now();
    rt.Frame(0.02);
    longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(rt.GetLog().ContainsFragment("main feed " + server.Url() + " not loaded"));
  EXPECT_LE(took, limits.totalTimeout + 1.5);
  EXPECT_LT(longest, 0.5);  // a frame that waited on the server would last the whole stall
  EXPECT_FALSE(IAS_Manager::Instance->Main_IASReady);
  EXPECT_FALSE(IAS_Manager::Instance->Backscreen_IASReady);
}

}  // namespace
