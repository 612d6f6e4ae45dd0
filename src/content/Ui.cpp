#include <string>
#include <utility>

#include "content/Parts.h"
#include "content/UiBuilder.h"
#include "platform/SceneObject.h"
#include "session/GameManager.h"

namespace content {

namespace {

using lk::Color;

// Palette: deep police blue for controls, warm amber for rewards, red for warnings.
constexpr Color kBlue{0.16f, 0.32f, 0.62f, 0.95f};
constexpr Color kAmber{0.95f, 0.62f, 0.12f, 0.95f};
constexpr Color kRed{0.8f, 0.12f, 0.12f, 0.95f};
constexpr Color kDim{0.02f, 0.03f, 0.06f, 0.78f};
constexpr Color kGauge{0.2f, 0.85f, 0.35f, 1.0f};

}  // namespace

using lk::OpArg;
using lk::SceneObject;

void BuildUi(lk::Scene& s, GameManager& gm) {
  UiBuilder ui(s);
  SceneObject& canvas = ui.Group("Canvas", nullptr, Rect::Fill());
  const Rect fill = Rect::Fill();

  // Main menu.
  SceneObject& menu = ui.PanelObject("Main Menu", &canvas, fill, {0.03f, 0.06f, 0.14f, 0.55f});
  ui.Label("Title", &menu, Rect::At(0.5f, 1, 0, -110, 900, 110), "POLICE BIKE PATROL", 72, {1, 1, 1, 1});
  ui.ButtonObject("Play Button", &menu, Rect::At(0.5f, 0.5f, 0, 40, 360, 90), "PLAY", &gm, "CallGarage");
  SceneObject& soundBtn = ui.ButtonObject("Sound Button", &menu, Rect::At(0.5f, 0.5f, -200, -80, 170, 70), "SOUND", &gm, "SoundSetting").GetObject();
  gm.SoundOn = ui.Picture("Sound On", &soundBtn, Rect::At(1, 1, -12, -12, 18, 18), kGauge).GetObject();
  ui.ButtonObject("Rate Button", &menu, Rect::At(0.5f, 0.5f, 0, -80, 170, 70), "RATE", &gm, "Rate_us");
  ui.ButtonObject("More Games Button", &menu, Rect::At(0.5f, 0.5f, 200, -80, 170, 70), "MORE", &gm, "MoreGames");
  ui.ButtonObject("Quit Button", &menu, Rect::At(0.5f, 0.5f, 0, -180, 240, 70), "QUIT", &gm, "Quit", {}, kRed);
  gm.newMainMenu = menu;

  // Garage controls.
  SceneObject& garageUi = ui.Group("Garage Controls", &canvas, fill);
  ui.ButtonObject("Back Button", &garageUi, Rect::At(0, 1, 90, -50, 150, 64), "BACK", &gm, "Backs");
  ui.ButtonObject("Previous Button", &garageUi, Rect::At(0, 0.5f, 80, 0, 110, 110), "<", &gm, "Previous");
  ui.ButtonObject("Next Button", &garageUi, Rect::At(1, 0.5f, -80, 0, 110, 110), ">", &gm, "Next");
  SceneObject& cashBox = ui.PanelObject("Points Box", &garageUi, Rect::At(1, 1, -130, -50, 220, 64), kDim);
  gm.Cash_textFoMainMenu = &ui.Label("Points Text", &cashBox, fill, "1", 34, kAmber);
  gm.SelecBtn = ui.ButtonObject("Select Button", &garageUi, Rect::At(0.5f, 0, 0, 90, 320, 90), "RIDE", &gm, "Play").GetObject();
  SceneObject& lock = ui.PanelObject("Lock Panel", &garageUi, Rect::At(0.5f, 0, 0, 150, 760, 230), kDim);
  gm.LockBtn = lock;
  gm.Pricetext = &ui.Label("Price Text", &lock, Rect::At(0.5f, 1, 0, -35, 740, 44), "", 28);
  gm.PriceVideosText = &ui.Label("Price Videos Text", &lock, Rect::At(0.5f, 1, 0, -80, 740, 40), "", 24);
  ui.Picture("Videos Bar Back", &lock, Rect::At(0.5f, 1, 0, -125, 520, 26), {0.15f, 0.15f, 0.18f, 1});
  gm.VideosFillImg = &ui.Picture("Videos Fill", &lock, Rect::At(0.5f, 1, 0, -125, 520, 26), kAmber, lk::FillMethod::Horizontal);
  gm.TotalVidesWatched = &ui.Label("Videos Watched Text", &lock, Rect::At(0.5f, 1, 0, -125, 200, 26), "0/10", 22);
  gm.VideoAdBtn = ui.ButtonObject("Video Unlock Button", &garageUi, Rect::At(0.5f, 0, 0, 48, 420, 70), "WATCH VIDEO TO UNLOCK",
                                  &gm, "RewardCoins", {}, kAmber)
                      .GetObject();
  gm.MainMenuPanel = garageUi;

  // Ride HUD.
  SceneObject& hud = ui.Group("Ride HUD", &canvas, fill);
  SceneObject& dial = ui.PanelObject("Speed Dial", &hud, Rect::At(1, 0, -150, 150, 240, 240), kDim);
  gm.tachometerNeedle = &ui.Picture("Tachometer Needle", &dial, Rect::At(0.5f, 0.5f, 0, 45, 8, 90), kRed);
  gm.speedText = &ui.Label("Speed Text", &dial, Rect::At(0.5f, 0.5f, 0, -30, 200, 60), "0", 52);
  gm.GearText = &ui.Label("Gear Text", &dial, Rect::At(0.5f, 0.5f, 0, -80, 80, 40), "N", 34);
  ui.Picture("Shift Bar Back", &hud, Rect::At(1, 0, -150, 290, 240, 18), {0.15f, 0.15f, 0.18f, 1});
  gm.barShiftGUI = &ui.Picture("Shift Bar", &hud, Rect::At(1, 0, -150, 290, 240, 18), {0.3f, 0.7f, 1, 1}, lk::FillMethod::Horizontal);
  SceneObject& fuel = ui.PanelObject("Fuel Gauge", &hud, Rect::At(0, 1, 190, -50, 340, 56), kDim);
  gm.fill_Image = &ui.Picture("Fuel Fill", &fuel, Rect::At(0.5f, 0.5f, -30, 0, 240, 24), kGauge, lk::FillMethod::Horizontal);
  gm.percentageText = &ui.Label("Fuel Percent", &fuel, Rect::At(1, 0.5f, -45, 0, 80, 40), "100%", 26);
  gm.extraFuelFillImg = &ui.Picture("Extra Fuel Fill", &fuel, Rect::At(0.5f, 0, -30, 6, 240, 6), kAmber, lk::FillMethod::Horizontal);
  gm.extraFuelFillImg->SetFillAmount(0.0f);
  SceneObject& lowFuel = ui.Label("Low Fuel Warning", &hud, Rect::At(0, 1, 190, -100, 300, 36), "LOW FUEL", 28, kRed).GetObject();
  lowFuel.SetActive(false);
  gm.fuelImage = lowFuel;
  gm.VideoIconFor2xFuel =
      ui.ButtonObject("Fuel Video Button", &hud, Rect::At(0, 1, 410, -50, 90, 56), "2x", &gm, "WatchVideoAdForFreeFuel", {}, kAmber)
          .GetObject();
  SceneObject& points = ui.PanelObject("Points Box", &hud, Rect::At(0.5f, 1, 0, -50, 200, 56), kDim);
  gm.Cash_text = &ui.Label("Points Text", &points, fill, "1", 32, kAmber);
  SceneObject& popup = ui.Label("Points Added", &hud, Rect::At(0.5f, 1, 0, -110, 200, 44), "+1", 36, kAmber).GetObject();
  popup.SetActive(false);
  gm.NosAdded = popup;
  ui.ButtonObject("Pause Button", &hud, Rect::At(1, 1, -60, -50, 80, 64), "II", &gm, "Pause_Resume");
  SceneObject& sirenBtn = ui.ButtonObject("Siren Button", &hud, Rect::At(1, 1, -160, -50, 100, 64), "", &gm, "SireOnOff").GetObject();
  gm.SirenOffPng = ui.Label("Siren Off Icon", &sirenBtn, fill, "SIREN", 22, {0.4f, 0.7f, 1, 1}).GetObject();
  gm.SirenONPng = ui.Label("Siren On Icon", &sirenBtn, fill, "SIREN", 22, {0.5f, 0.5f, 0.5f, 1}).GetObject();
  ui.ButtonObject("Camera Button", &hud, Rect::At(1, 1, -270, -50, 100, 64), "CAM", &gm, "ChangeCamera");
  ui.ButtonObject("Reset Button", &hud, Rect::At(1, 1, -380, -50, 100, 64), "RESET", &gm, "Reset_player");
  ui.ButtonObject("Tilt Button", &hud, Rect::At(0, 0.5f, 70, 120, 110, 56), "TILT", &gm, "ControlType", OpArg{true});
  ui.ButtonObject("Buttons Button", &hud, Rect::At(0, 0.5f, 70, 55, 110, 56), "KEYS", &gm, "ControlType", OpArg{false});
  SceneObject& lr = ui.Group("Steering Buttons", &hud, fill);
  ui.HoldButton("Left Button", &lr, Rect::At(0, 0, 100, 100, 150, 150), "<", gm, "Steering", OpArg{-1.0f}, OpArg{0.0f});
  ui.HoldButton("Right Button", &lr, Rect::At(0, 0, 270, 100, 150, 150), ">", gm, "Steering", OpArg{1.0f}, OpArg{0.0f});
  gm.LRBtn = lr;
  ui.HoldButton("Accelerate Button", &hud, Rect::At(1, 0, -380, 100, 150, 150), "GAS", gm, "Accelration", OpArg{1.0f}, OpArg{0.0f});
  ui.HoldButton("Brake Button", &hud, Rect::At(1, 0, -550, 100, 150, 150), "BRAKE", gm, "Brake", OpArg{-1.0f}, OpArg{0.0f});
  ui.HoldButton("Hand Brake Button", &hud, Rect::At(1, 0, -470, 250, 130, 80), "HAND", gm, "HandBrake", OpArg{true}, OpArg{false});
  ui.HoldButton("Nitro Button", &hud, Rect::At(1, 0, -320, 250, 130, 80), "NITRO", gm, "Nitro", OpArg{true}, OpArg{false});
  gm.GamePlay = hud;

  // Pause screen.
  SceneObject& pause = ui.PanelObject("Pause Panel", &canvas, fill, kDim);
  ui.Label("Pause Title", &pause, Rect::At(0.5f, 1, 0, -120, 600, 90), "PAUSED", 64);
  ui.ButtonObject("Resume Button", &pause, Rect::At(0.5f, 0.5f, 0, 80, 320, 80), "RESUME", &gm, "Pause_Resume");
  ui.ButtonObject("Restart Button", &pause, Rect::At(0.5f, 0.5f, 0, -10, 320, 80), "RESTART", &gm, "Restart");
  ui.ButtonObject("Menu Button", &pause, Rect::At(0.5f, 0.5f, 0, -100, 320, 80), "MAIN MENU", &gm, "BackToMainMenu");
  ui.Label("Controls Help", &pause, Rect::At(0.5f, 0, 0, 70, 1100, 80),
           "Arrows/WASD ride  Shift nitro  Space hand brake  Esc back", 22, {0.85f, 0.85f, 0.9f, 1});
  gm.PausePanel = pause;

  // Quit confirmation.
  SceneObject& quit = ui.PanelObject("Quit Panel", &canvas, Rect::At(0.5f, 0.5f, 0, 0, 640, 300), {0.05f, 0.07f, 0.12f, 0.95f});
  ui.Label("Quit Question", &quit, Rect::At(0.5f, 1, 0, -70, 600, 60), "Leave the game?", 40);
  ui.ButtonObject("Quit Yes Button", &quit, Rect::At(0.5f, 0, -130, 70, 200, 80), "YES", &gm, "Quit_Yes", {}, kRed);
  ui.ButtonObject("Quit No Button", &quit, Rect::At(0.5f, 0, 130, 70, 200, 80), "NO", &gm, "Quit");
  gm.Quit_panel = quit;

  // Out-of-fuel window: children 2 and 3 appear once the bar is full.
  SceneObject& fuelPanel = ui.PanelObject("Fuel Panel", &canvas, Rect::At(0.5f, 0.5f, 0, 0, 700, 380), {0.05f, 0.07f, 0.12f, 0.95f});
  ui.Label("Fuel Title", &fuelPanel, Rect::At(0.5f, 1, 0, -60, 660, 60), "OUT OF FUEL", 48, kRed);
  SceneObject& bar = ui.Group("Refuel Bar", &fuelPanel, Rect::At(0.5f, 0.5f, 0, 20, 560, 40));
  ui.Picture("Refuel Bar Back", &bar, fill, {0.15f, 0.15f, 0.18f, 1});
  gm.fill_img_on_panel = &ui.Picture("Refuel Fill", &bar, fill, kGauge, lk::FillMethod::Horizontal);
  gm.percentagetextBar = &ui.Label("Refuel Percent", &bar, fill, "0%", 26);
  ui.ButtonObject("Ride On Button", &fuelPanel, Rect::At(0.5f, 0, -150, 70, 260, 80), "RIDE ON", &gm, "OnClickFuelFill");
  ui.ButtonObject("Fuel Video Button", &fuelPanel, Rect::At(0.5f, 0, 150, 70, 260, 80), "2x FUEL", &gm, "FuelAD", {}, kAmber);
  gm.Fuel_Panel = fuelPanel;

  // Loading screens, water fade, reward offer, notices.
  SceneObject& loading = ui.PanelObject("Loading Panel", &canvas, fill, {0.02f, 0.03f, 0.06f, 1});
  ui.Label("Loading Text", &loading, Rect::At(0.5f, 0.5f, 0, 0, 600, 80), "LOADING...", 48);
  gm.LoadingPanel = loading;
  SceneObject& adLoading = ui.PanelObject("Advert Loading Panel", &canvas, fill, {0, 0, 0, 0.85f});
  ui.Label("Advert Loading Text", &adLoading, Rect::At(0.5f, 0.5f, 0, 0, 600, 60), "Advert loading...", 36);
  gm.loading_advert_panel = adLoading;
  gm.BlackScreen = ui.PanelObject("Black Screen", &canvas, fill, {0, 0, 0, 1});
  SceneObject& videoOffer = ui.PanelObject("Video Offer Panel", &canvas, Rect::At(0.5f, 0.5f, 0, 0, 640, 300), {0.05f, 0.07f, 0.12f, 0.95f});
  ui.Label("Video Offer Text", &videoOffer, Rect::At(0.5f, 1, 0, -70, 600, 60), "Watch a video for a reward?", 32);
  ui.ButtonObject("Video Offer Watch", &videoOffer, Rect::At(0.5f, 0, -130, 70, 220, 80), "WATCH", &gm, "RewardCoins", {}, kAmber);
  ui.ButtonObject("Video Offer Close", &videoOffer, Rect::At(0.5f, 0, 130, 70, 220, 80), "CLOSE", &gm, "VideoAdStatus", OpArg{false});
  gm.VideoAdPanel = videoOffer;
  SceneObject& selected = ui.PanelObject("Bike Selected Panel", &canvas, Rect::At(0.5f, 0.5f, 0, 0, 560, 240), {0.05f, 0.07f, 0.12f, 0.95f});
  ui.Label("Bike Selected Text", &selected, Rect::At(0.5f, 1, 0, -70, 520, 60), "Bike selected", 36);
  ui.ButtonObject("Bike Selected OK", &selected, Rect::At(0.5f, 0, 0, 60, 200, 70), "OK", &gm, "OfSelected");
  gm.BikeSelected = selected;
  for (auto [name, field] : {std::pair{"Garage Warning", &gm.WarningGarage}, std::pair{"Ride Warning", &gm.WaringGameplay}}) {
    SceneObject& w = ui.PanelObject(name, &canvas, Rect::At(0.5f, 0.5f, 0, 0, 600, 240), {0.25f, 0.05f, 0.05f, 0.95f});
    ui.Label(std::string(name) + " Text", &w, Rect::At(0.5f, 1, 0, -70, 560, 60), "Not enough points yet", 32);
    ui.ButtonObject(std::string(name) + " OK", &w, Rect::At(0.5f, 0, 0, 60, 200, 70), "OK", &gm, "WarningOff");
    *field = w;
  }

  // Everything but the main menu starts hidden; the controller shows what each state needs.
  for (SceneObject* o : {&garageUi, &hud, &pause, &quit, &fuelPanel, &loading, &adLoading, gm.BlackScreen.Get(),
                         &videoOffer, &selected, &*gm.WarningGarage, &*gm.WaringGameplay})
    o->SetActive(false);
  gm.SirenONPng->SetActive(false);
}

}  // namespace content
