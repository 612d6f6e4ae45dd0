// Banners in the way: on every screen a banner may show on (the advert banner at its anchor, the
// cross-promotion slots), no banner covers a button, a title or a figure, at the landscape sizes
// and in a phone-shaped window. Read from the real layout of the real scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "ads/AdmobManager.h"
#include "ads/AdsPersonlize.h"
#include "backends/ads/LocalAdNetwork.h"
#include "backends/ui/UiLayout.h"
#include "crosspromo/IAS_Handler.h"
#include "engine/scene/SceneObject.h"
#include "session/GameManager.h"
#include "session/SettingsMenu.h"
#include "support/TestWorld.h"

namespace {

using lk::PixelRect;

lk::AdNetworkConfig Filling() {
  lk::AdNetworkConfig c;
  c.fill = 1.0;
  c.latencyMin = c.latencyMax = 0.1;
  c.autoClose = true;
  c.paintPictures = false;
  c.creatives.push_back({"one", "Harbour Rush", "Race the coast", "PLAY", "https://example.org/one", {}, {}, {}, "coast"});
  return c;
}

float Overlap(const PixelRect& a, const PixelRect& b) {
  const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0.5f && h > 0.5f ? w * h : 0.0f;
}

bool Under(const lk::UiLayout& layout, int node, int ancestor) {
  for (int i = node; i >= 0; i = layout.Nodes()[static_cast<std::size_t>(i)].parent)
    if (i == ancestor) return true;
  return false;
}

bool IsBanner(const lk::SceneObject& o) {
  const std::string& name = o.Name();
  const std::string prefix = "Advert Banner ";
  return o.GetComponent<IAS_Handler>() != nullptr ||
         (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() && std::isdigit(static_cast<unsigned char>(name[prefix.size()])));
}

// What a banner covers on the screen shown now: "banner / widget" for every button, text with
// words, or card holding them (the edge of a window counts) under a banner; a button's caption
// counts as its button.
std::vector<std::string> Covered(lk::Runtime& rt, int width, int height) {
  lk::UiLayout layout;
  layout.Compute(rt, width, height);
  const auto& nodes = layout.Nodes();
  std::vector<int> banners;

  // Full-screen pointer catchers (the backdrops of modal windows): what is drawn before one and
  // outside it lies under the dimmed backdrop, out of use.
  std::vector<int> catchers;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    const PixelRect r = layout.Bounds(i);
    if (nodes[static_cast<std::size_t>(i)].RaycastTarget() && r.width >= static_cast<float>(width) - 1 &&
        r.height >= static_cast<float>(height) - 1)
      catchers.push_back(i);
  }
  auto underModal = [&](int i) {
    for (int c : catchers)
      if (c > i && !Under(layout, i, c)) return true;
    return false;
  };
  // A banner under a modal window is drawn under it: it covers nothing of the window.
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
    if (IsBanner(*nodes[static_cast<std::size_t>(i)].object) && !underModal(i)) banners.push_back(i);
  std::vector<std::string> out;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    const lk::UiNode& n = nodes[static_cast<std::size_t>(i)];
    if (underModal(i)) continue;
    const bool words = n.text && n.text->text.find_first_not_of(" ") != std::string::npos;
    // A card or a window: a backing that holds controls or texts (the garage card, a dialog's box).
    bool card = false;
    if ((n.panel || n.image) && !n.button)
      for (int j = i + 1; j < static_cast<int>(nodes.size()) && !card; ++j)
        card = Under(layout, j, i) && (nodes[static_cast<std::size_t>(j)].button || nodes[static_cast<std::size_t>(j)].text);
    if (!n.button && !words && !card) continue;
    if (words && n.parent >= 0 && nodes[static_cast<std::size_t>(n.parent)].button) continue;
    const PixelRect box = layout.Bounds(i);
    // A full-screen catcher (a dialog's backdrop) is no control of its own.
    if (box.width >= static_cast<float>(width) - 1 && box.height >= static_cast<float>(height) - 1) continue;
    for (int b : banners) {
      if (Under(layout, i, b) || Under(layout, b, i)) continue;
      if (Overlap(box, layout.Bounds(b)) > 0)
        out.push_back(nodes[static_cast<std::size_t>(b)].object->Name() + " / " + n.object->Name() +
                      (words ? " \"" + n.text->text + "\"" : ""));
    }
  }
  return out;
}

struct BannerWorld {
  BannerWorld()
      : world(lk::test::WorldOptions()
                  .GameScene("Garage")
                  .Stored({{"PolicyCheck", 1}, {"yesprivacy", 1}})
                  .WarmFrames(0)
                  .LoadLater()),
        net(world.rt, Filling()) {
    net.Attach();
    world.Load({});
    world.StepFor(1.0);  // the banner has loaded
  }
  lk::test::TestWorld world;
  lk::LocalAdNetwork net;
  GameManager& Gm() { return *GameManager::Instance; }
  SettingsMenu& Settings() { return *world.rt.FindObjectOfType<SettingsMenu>(true); }
};

TEST(BannerLayout, NoBannerCoversAControlATitleOrAFigure) {
  BannerWorld w;
  ASSERT_FALSE(w.net.Banners().empty());
  struct Screen {
    const char* name;
    std::function<void()> go;
  };
  const Screen screens[] = {
      {"main menu", [] {}},
      {"settings", [&] { w.Settings().Open(); }},
      {"advert privacy", [&] {
         w.Settings().Close();
         w.world.rt.FindObjectOfType<AdsPersonlize>(true)->Open();
       }},
      {"main menu again", [&] { w.world.rt.FindObjectOfType<AdsPersonlize>(true)->Continue(); }},
      {"garage", [&] { w.Gm().CallGarage(); }},
      {"garage, a locked bike", [&] { w.Gm().Next(); }},
      {"garage, the video offer", [&] { w.Gm().VideoAdStatus(true); }},
      {"garage, the first bike again", [&] {
         w.Gm().VideoAdStatus(false);
         w.Gm().Previous();
       }},
      {"ride", [&] {
         w.Gm().Play();
         w.world.StepFor(10);  // the loading screen and the ride start's interstitial are over
       }},
      {"pause", [&] { w.Gm().Pause_Resume(); }},
      {"settings over the pause panel", [&] { w.Settings().Open(); }},
      {"quit", [&] {
         w.Settings().Close();
         w.Gm().Pause_Resume();
         w.Gm().Quit();
       }},
      {"ride with the keys", [&] {
         w.Gm().Quit();
         w.world.rt.GetInput().TapKey("C");  // a key used: the key hints replace the touch buttons
       }},
      {"fuel window, refilling", [&] {
         w.Gm().GamePlay->SetActive(false);  // as the empty tank does
         w.Gm().FuelEndWindow();
       }},
      {"fuel window, full", [&] { w.Gm().fillfuel(); }},
  };
  for (const Screen& s : screens) {
    s.go();
    w.world.Step(2);
    for (auto [width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}, std::pair{720, 1280}}) {
      SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(width) + " x " + std::to_string(height));
      const std::vector<std::string> covered = Covered(w.world.rt, width, height);
      std::string list;
      for (const auto& c : covered) list += "\n  " + c;
      EXPECT_TRUE(covered.empty()) << list;
    }
  }
}

}  // namespace
