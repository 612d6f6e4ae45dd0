// The cross-promotion in the game scene: the manager with its feed addresses, and the banner
// slots of the main menu, the garage, the pause panel, the out-of-fuel window (main banners of
// screens 1 to 4) and the quit panel (the three backscreen banners).
#include <cctype>
#include <string>

#include "content/Parts.h"
#include "content/UiBuilder.h"
#include "crosspromo/IAS_Handler.h"
#include "crosspromo/IAS_Manager.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "session/GameManager.h"

namespace content {

namespace {

// A file address for a local path, with everything but plain path characters percent-encoded.
std::string FileAddress(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);  // bytes, whatever char's sign
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void Slot(UiBuilder& ui, lk::SceneObject& parent, const std::string& name, Rect r, int bannerID, bool backscreen) {
  lk::SceneObject& o = ui.Group(name, &parent, r);
  o.AddComponent<lk::RawImage>();
  auto& handler = o.AddComponent<IAS_Handler>();
  handler.bannerID = bannerID;
  handler.backscreen_ad = backscreen;
  auto& button = o.AddComponent<lk::Button>();
  // Banners are for pointers: menu focus stays on the game's own buttons.
  button.navigable = false;
  button.onClick.push_back({lk::Ref<lk::Behaviour>(&handler), "FncBtnPress", {}});
}

}  // namespace

std::string DefaultPromoFeed(const lk::Runtime& rt) { return FileAddress(rt.GameDataFile("ad/1.json").string()); }

void BuildCrossPromo(lk::Scene& s) {
  auto& m = s.CreateObject("Cross Promotion").AddComponent<IAS_Manager>();
  m.IAS_AdURL = DefaultPromoFeed(s.GetRuntime());
  m.IAS_AdURL_Backscreen = DefaultPromoFeed(s.GetRuntime());
  m.isAd1 = m.isAd2 = m.isAd3 = m.isAd4 = true;
}

void BuildPromoSlots(UiBuilder& ui, GameManager& gm) {
  if (gm.newMainMenu) Slot(ui, *gm.newMainMenu, "Menu Banner", Rect::At(1, 0.5f, -180, 0, 300, 150), 1, false);
  // Each slot keeps clear of its screen's controls, titles and figures (the garage card at the top
  // left, the pause panel's box), in landscape and in a phone-shaped window alike.
  if (gm.MainMenuPanel) Slot(ui, *gm.MainMenuPanel, "Garage Banner", Rect::At(0, 0, 160, 105, 280, 140), 2, false);
  if (gm.PausePanel) Slot(ui, *gm.PausePanel, "Pause Banner", Rect::At(0.5f, 0.5f, 510, 0, 220, 110), 3, false);
  if (gm.Fuel_Panel) Slot(ui, *gm.Fuel_Panel, "Fuel Banner", Rect::At(0.5f, 0.5f, 0, -265, 300, 150), 4, false);
  if (gm.Quit_panel)
    for (int i = 1; i <= 3; ++i)
      Slot(ui, *gm.Quit_panel, "Quit Banner " + std::to_string(i), Rect::At(0.5f, 0.5f, -220.0f + 220.0f * static_cast<float>(i - 1), -240, 200, 100),
           i, true);
}

}  // namespace content
