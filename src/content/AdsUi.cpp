#include "content/AdsUi.h"

#include <string>

#include "ads/AdmobManager.h"
#include "ads/AdmobTestCall.h"
#include "ads/AdsPersonlize.h"
#include "ads/testingss.h"
#include "content/UiBuilder.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "session/GameManager.h"

namespace content {

namespace {

using lk::Color;
using lk::SceneObject;

constexpr Color kBackdrop{0.02f, 0.03f, 0.07f, 0.97f};
constexpr Color kCard{0.06f, 0.09f, 0.16f, 1.0f};
constexpr Color kChoice{0.1f, 0.15f, 0.26f, 1.0f};
constexpr Color kAmber{1.0f, 0.67f, 0.14f, 1.0f};
constexpr Color kBlue = UiBuilder::kButtonColor;
constexpr Color kSteel{0.15f, 0.24f, 0.46f, 1.0f};
constexpr Color kMuted{0.66f, 0.72f, 0.82f, 1.0f};
constexpr Color kInk{0.1f, 0.07f, 0.02f, 1.0f};

lk::Text& Bold(lk::Text& t) {
  t.bold = true;
  return t;
}

// One of the two choices: a large button with a title and a line of explanation, and its
// selection mark (an amber frame with "SELECTED"), which the screen switches.
SceneObject& Choice(UiBuilder& ui, SceneObject& parent, AdsPersonlize& screen, const std::string& name, float x,
                    const std::string& title, const std::string& detail, const char* op) {
  lk::Button& b = ui.ButtonObject(name, &parent, Rect::At(0.5f, 0.5f, x, 10, 360, 150), "", &screen, op, {}, kChoice);
  SceneObject& face = b.GetObject();
  // The button's own caption stays empty: the title and the detail are laid out under it.
  Bold(ui.Label(name + " Title", &face, Rect::At(0.5f, 1, 0, -42, 330, 40), title, 26));
  ui.Label(name + " Detail", &face, Rect::At(0.5f, 0.5f, 0, -22, 320, 60), detail, 19, kMuted);
  // Frame and tag hang under one group, so a single SetActive on the returned object shows or
  // hides the whole selection mark.
  SceneObject& mark = ui.Group(name + " Mark", &face, Rect::Fill());
  // The four strips are anchored to the edges of the face and reach 5 units inward, so the frame
  // follows the button if its size changes.
  ui.Picture(name + " Mark Top", &mark, {{0, 1}, {1, 1}, {0, -5}, {0, 0}}, kAmber);
  ui.Picture(name + " Mark Bottom", &mark, {{0, 0}, {1, 0}, {0, 0}, {0, 5}}, kAmber);
  ui.Picture(name + " Mark Left", &mark, {{0, 0}, {0, 1}, {0, 0}, {5, 0}}, kAmber);
  ui.Picture(name + " Mark Right", &mark, {{1, 0}, {1, 1}, {-5, 0}, {0, 0}}, kAmber);
  SceneObject& tag = ui.Box(name + " Mark Tag", &mark, Rect::At(0.5f, 0, 0, 0, 150, 30), kAmber);
  Bold(ui.Label(name + " Mark Text", &tag, Rect::Fill(), "SELECTED", 17, kInk));
  return mark;
}

// Adds the screen as a new last child of `canvas` and returns nothing. BuildAdsUi relies on that
// position to find the screen again, so no other child may be added to the canvas after the root.
void BuildConsentScreen(UiBuilder& ui, SceneObject& canvas) {
  SceneObject& root = ui.PanelObject("Consent Screen", &canvas, Rect::Fill(), kBackdrop);
  // The component goes on before the widgets because the buttons below need it as their target,
  // and its references are filled in as the widgets are made.
  auto& screen = root.AddComponent<AdsPersonlize>();
  SceneObject& card = ui.Box("Consent Card", &root, Rect::At(0.5f, 0.5f, 0, 0, 900, 600), kCard);
  screen.AdPanel = card;
  ui.Picture("Consent Accent", &card, {{0, 1}, {1, 1}, {18, -4}, {-18, 0}}, kAmber);
  Bold(ui.Label("Consent Title", &card, Rect::At(0.5f, 1, 0, -52, 820, 48), "YOUR ADVERT CHOICE", 38));
  ui.Label("Consent Text", &card, Rect::At(0.5f, 1, 0, -122, 800, 84),
           "The game is free because it shows adverts. Choose whether they may be personalised to your interests. "
           "You can change this at any time under Advert privacy in the main menu.",
           21, kMuted);

  // The choices are 360 wide with centres at -195 and 195, which leaves a gap of 30 between them.
  // A wider button needs a larger offset.
  screen.Personlisedbar = Choice(ui, card, screen, "Personalised Choice", -195, "PERSONALISED",
                                 "Adverts chosen from your interests", "PersonalisedadsSet");
  screen.Unpersonlisedbar = Choice(ui, card, screen, "Non-personalised Choice", 195, "NON-PERSONALISED",
                                   "Adverts not based on your data", "UnPersonalisedadsSet");
  // The default is non-personalised, and the marks start that way.
  screen.Personlisedbar->SetActive(false);

  screen.AcceptText = ui.Label("Consent Accept Text", &card, Rect::At(0.5f, 0.5f, 0, -92, 800, 30),
                               "Adverts may use your interests and your device's advertising data.", 20)
                          .GetObject();
  screen.DeclineText = ui.Label("Consent Decline Text", &card, Rect::At(0.5f, 0.5f, 0, -92, 800, 30),
                                "Adverts will not use your data to choose what you see.", 20)
                           .GetObject();
  // Both explanations occupy the same rectangle, so just one may be active. This one starts hidden
  // to agree with the mark hidden above.
  screen.AcceptText->SetActive(false);

  // The details that "HOW IT WORKS" opens, over the lower part of the card.
  SceneObject& details = ui.Box("Consent Details", &card, Rect::At(0.5f, 0.5f, 0, -20, 820, 220), {0.08f, 0.12f, 0.22f, 1.0f});
  ui.Label("Consent Details Text", &details, Rect::At(0.5f, 0.5f, 0, 0, 780, 200),
           "Every advert request carries your choice. Non-personalised adverts are chosen by the game and the screen "
           "they appear on only. Your choice is kept on this device. The game's own analytics stay on this device "
           "too. Press HOW IT WORKS again to close this.",
           20);
  // Closed at first. When open, the box reaches from 130 below the card's centre to 90 above it:
  // it covers the two choices and the line under them, but not the bottom row, so the button that
  // closes it stays within reach.
  details.SetActive(false);
  screen.settingBar = details;

  ui.ButtonObject("Consent Privacy Button", &card, Rect::At(0.5f, 0, -280, 58, 220, 56), "PRIVACY POLICY", &screen,
                  "OnClickPrivacyPolicy", {}, kSteel);
  ui.ButtonObject("Consent Manage Button", &card, Rect::At(0.5f, 0, 0, 58, 220, 56), "HOW IT WORKS", &screen, "Manage",
                  {}, kSteel);
  ui.ButtonObject("Consent Continue Button", &card, Rect::At(0.5f, 0, 280, 58, 220, 56), "CONTINUE", &screen,
                  "Continue", {}, kBlue);
}

void BuildDebugPanel(UiBuilder& ui, SceneObject& menu) {
  SceneObject& panel = ui.Box("Advert Debug Panel", &menu, Rect::At(1, 0.5f, -130, 0, 230, 640), {0, 0, 0, 0.75f});
  auto& calls = panel.AddComponent<AdmobTestCall>();
  ui.Label("Advert Debug Title", &panel, Rect::At(0.5f, 1, 0, -24, 220, 30), "ADVERT DEBUG", 18, kAmber);
  // Rows are 62 apart and 52 high, which leaves 10 between buttons. The ninth sits at -68 - 8 * 62
  // = -564 and ends at -590, inside the panel's 640; a tenth would end at -652 and stick out.
  float y = -68;
  for (auto [caption, op] : {std::pair{"LOAD INTERSTITIAL", "LoadInterstitial"}, std::pair{"SHOW INTERSTITIAL", "ShowInterstitial"},
                             std::pair{"LOAD BANNER", "LoadBanner"}, std::pair{"SHOW BANNER", "ShowBanner"},
                             std::pair{"HIDE BANNER", "HideBanner"}, std::pair{"DESTROY BANNER", "DestroyBanner"},
                             std::pair{"LOAD VIDEO", "LoadRewardedBasedVideo"}, std::pair{"SHOW VIDEO", "ShowRewardedVideo"},
                             std::pair{"LOAD SCENE", "SceneLoad"}}) {
    lk::Button& b = ui.ButtonObject(std::string("Advert Debug ") + caption, &panel, Rect::At(0.5f, 1, 0, y, 200, 52),
                                    caption, &calls, op, {}, kSteel);
    // The caption is looked for on the button's first child; if no text is there, the size is left
    // alone.
    if (auto* label = b.GetObject().Child(0).GetComponent<lk::Text>()) label->fontSize = 16;
    y -= 62;
  }
}

}  // namespace

std::filesystem::path AdsConfigFile(const lk::Runtime& rt) { return rt.GameDataFile("ads.json"); }


void AddAdServices(lk::Scene& s) {
  auto& ads = s.CreateObject("Ads").AddComponent<AdmobManager>();
  // The studio's own units on the local network, one per slot and kind.
  for (auto [ids, kind] : {std::pair{&ads.banner.unitId, "banner"}, std::pair{&ads.interstitial.unitId, "interstitial"},
                           std::pair{&ads.rewarded.unitId, "rewarded"},
                           std::pair{&ads.rewardedInterstitial.unitId, "rewarded-interstitial"}})
    for (std::size_t k = 0; k < ids->size(); ++k)
      (*ids)[k] = std::string("kestrelplay/larkspan/") + kind + "/" + std::to_string(k);
  ads.bannerAdsize = AdmobManager::BannerAdSizes::StandardBanner_320x50;
  // At the top the banner covers only the points display; at the bottom it would cover the brake.
  ads.bannerAdPosition = lk::ads::AdPosition::Top;
  ads.loadBannerInStart = true;
  ads.session.RewardForCar = [] {
    if (!GameManager::Instance) return false;
    GameManager::Instance->RewardForCar();
    return true;
  };
  ads.session.RewardedFuel = [] {
    if (!GameManager::Instance) return false;
    GameManager::Instance->RewardedFuel();
    return true;
  };
  ads.session.loading_advert_panel = []() -> lk::SceneObject* {
    return GameManager::Instance ? GameManager::Instance->loading_advert_panel.Get() : nullptr;
  };
  s.CreateObject("Analytics").AddComponent<testingss>();
}

void BuildAdsUi(UiBuilder& ui, SceneObject& canvas, GameManager& gm, bool debugPanel) {
  if (SceneObject* menu = gm.newMainMenu.Get()) {
    lk::Button& privacy = ui.ButtonObject("Advert Privacy Button", menu, Rect::At(0.5f, 0.5f, 0, -282, 260, 52),
                                          "ADVERT PRIVACY", nullptr, {}, {}, kSteel);
    if (auto* caption = privacy.GetObject().Child(0).GetComponent<lk::Text>()) caption->fontSize = 20;
    if (debugPanel) BuildDebugPanel(ui, *menu);
    BuildConsentScreen(ui, canvas);
    // The menu entry opens the same screen.
    if (auto* screen = canvas.transform.Children().back()->Object().GetComponent<AdsPersonlize>())
      privacy.onClick.push_back({lk::Ref<lk::Behaviour>(screen), "Open", {}});
    return;
  }
  BuildConsentScreen(ui, canvas);
}

}  // namespace content
