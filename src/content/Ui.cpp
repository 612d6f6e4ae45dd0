#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>

#include "content/AdsUi.h"
#include "content/Parts.h"
#include "content/GarageInfo.h"
#include "content/SettingsUi.h"
#include "content/UiBuilder.h"
#include "engine/scene/SceneObject.h"
#include "session/GameManager.h"
#include "session/FPSCounter.h"
#include "session/KeyboardControls.h"
#include "session/SettingsMenu.h"

namespace content {

namespace {

using lk::Color;
using lk::OpArg;
using lk::SceneObject;

// Palette: night-navy surfaces, police blue for actions, deep blue for secondary ones, amber for
// points and rewards, red for warnings, green for fuel; near-white text and muted hints.
constexpr Color kSurface{0.06f, 0.09f, 0.16f, 1.0f};   // dialog boxes
constexpr Color kGlass{0.03f, 0.05f, 0.1f, 0.72f};     // HUD boxes over the road
constexpr Color kTrack{0.16f, 0.19f, 0.26f, 1.0f};     // the empty part of a gauge
// Taken from UiBuilder, so a change of its button colour also reaches the dialogs and the loading
// rule here.
constexpr Color kBlue = UiBuilder::kButtonColor;
constexpr Color kSteel{0.15f, 0.24f, 0.46f, 1.0f};  // secondary actions: a deeper blue
// The same shade as kSteel at 85 percent opacity, for buttons that lie straight over the 3D view.
constexpr Color kSteelGlass{0.15f, 0.24f, 0.46f, 0.85f};
constexpr Color kAmber{1.0f, 0.67f, 0.14f, 1.0f};
constexpr Color kRed{0.86f, 0.17f, 0.2f, 1.0f};
constexpr Color kGreen{0.26f, 0.84f, 0.42f, 1.0f};
constexpr Color kNitro{0.35f, 0.75f, 1.0f, 1.0f};
constexpr Color kText = Color::White();  // the controller resets texts to pure white
constexpr Color kMuted{0.66f, 0.72f, 0.82f, 1.0f};
constexpr Color kInk{0.1f, 0.07f, 0.02f, 1.0f};  // captions on amber

// Colours a button's face (the Image its builder gave it).
void Tint(lk::Button& button, Color color) {
  // A button without an Image is left as it is.
  if (auto* face = button.GetComponent<lk::Image>()) face->color = color;
}

const Rect kFill = Rect::Fill();

// Returns the text it was given, so calls can be nested around ui.Label and the result still be
// stored by address.
lk::Text& Bold(lk::Text& t) {
  t.bold = true;
  return t;
}

lk::Text& Aligned(lk::Text& t, lk::TextAlign align) {
  t.align = align;
  return t;
}

// Amber faces carry dark captions.
lk::Button& OnAmber(lk::Button& b) {
  // Relies on the caption being the button's first child; a button without a text there keeps its
  // look.
  if (auto* caption = b.GetObject().Child(0).GetComponent<lk::Text>()) caption->color = kInk;
  return b;
}

// Takes the settings component as a plain Behaviour, since its button only needs a target for the
// method name "Open".
void BuildMainMenu(UiBuilder& ui, SceneObject& canvas, GameManager& gm, lk::Behaviour& settings) {
  // The tint is light here and heavier in the column: 0.25 and then 0.55 opacity cover about 66
  // percent of the showroom behind the text (1 - 0.75 * 0.45), but only a quarter of it elsewhere.
  SceneObject& menu = ui.PanelObject("Main Menu", &canvas, kFill, {0.02f, 0.04f, 0.09f, 0.25f});
  // One column on the left, so the showroom bike stays in view on the right.
  SceneObject& column = ui.PanelObject("Menu Column", &menu, {{0, 0}, {0, 1}, {0, 0}, {460, 0}}, {0.02f, 0.04f, 0.09f, 0.55f});
  Bold(ui.Label("Title", &column, Rect::At(0.5f, 1, 0, -92, 440, 80), "LARKSPAN", 64, kText));
  ui.Picture("Title Rule", &column, Rect::At(0.5f, 1, 0, -142, 200, 6), kAmber);
  ui.Label("Subtitle", &column, Rect::At(0.5f, 1, 0, -174, 420, 32), "Police motorbike patrol", 22, kMuted);
  // Play first: it takes the keyboard focus when the menu opens.
  ui.ButtonObject("Play Button", &column, Rect::At(0.5f, 1, 0, -262, 340, 88), "PLAY", &gm, "CallGarage");
  ui.ButtonObject("Settings Button", &column, Rect::At(0.5f, 1, 0, -356, 340, 60), "SETTINGS", &settings, "Open", {}, kSteel);
  // The paired buttons are 164 wide with centres at -88 and 88, so together they span -170 to 170,
  // the same 340 as the Play button, with a gap of 12 between them.
  SceneObject& soundBtn =
      ui.ButtonObject("Sound Button", &column, Rect::At(0.5f, 1, -88, -428, 164, 60), "SOUND", &gm, "SoundSetting", {}, kSteel)
          .GetObject();
  // A lamp in the button's top right corner. It is an object of its own, so it can be shown or
  // hidden without touching the button or its caption.
  gm.SoundOn = ui.Picture("Sound On", &soundBtn, Rect::At(1, 1, -16, -16, 14, 14), kGreen, lk::FillMethod::None, "circle").GetObject();
  ui.ButtonObject("Rate Button", &column, Rect::At(0.5f, 1, 88, -428, 164, 60), "RATE", &gm, "Rate_us", {}, kSteel);
  ui.ButtonObject("More Games Button", &column, Rect::At(0.5f, 1, -88, -500, 164, 60), "MORE", &gm, "MoreGames", {}, kSteel);
  // Calls "Quit", as the NO button of the quit dialog does; the YES button there calls "Quit_Yes".
  ui.ButtonObject("Quit Button", &column, Rect::At(0.5f, 1, 88, -500, 164, 60), "QUIT", &gm, "Quit", {}, kRed);
  ui.Label("Menu Hint", &column, Rect::At(0.5f, 0, 0, 36, 440, 30), "Arrows move  \u00b7  Enter selects  \u00b7  Esc back", 18,
           kMuted);
  // This panel is not in the list BuildUi hides, so it is the one on screen when the scene opens.
  gm.newMainMenu = menu;
}

void BuildGarageControls(UiBuilder& ui, SceneObject& canvas, GameManager& gm) {
  SceneObject& garageUi = ui.Group("Garage Controls", &canvas, kFill);
  gm.SelecBtn = ui.ButtonObject("Select Button", &garageUi, Rect::At(0.5f, 0, 0, 72, 340, 84), "RIDE", &gm, "Play").GetObject();
  // Under the top advert banner's strip (50 reference px), not behind it.
  Bold(ui.Label("Garage Title", &garageUi, Rect::At(0.5f, 1, 0, -86, 400, 50), "GARAGE", 34, kText));
  ui.ButtonObject("Back Button", &garageUi, Rect::At(0, 1, 96, -50, 150, 60), "BACK", &gm, "Backs", {}, kSteel);
  for (auto [name, x, op, glyph] : {std::tuple{"Previous Button", 84.0f, "Previous", "\u25c0"},
                                    std::tuple{"Next Button", -84.0f, "Next", "\u25b6"}}) {
    const float ax = x > 0 ? 0.0f : 1.0f;
    lk::Button& b = ui.ButtonObject(name, &garageUi, Rect::At(ax, 0.5f, x, 20, 96, 96), glyph, &gm, op, {}, kSteelGlass);
    if (auto* image = b.GetComponent<lk::Image>()) image->sprite = "circle";
  }
  SceneObject& cashBox = ui.Box("Points Box", &garageUi, Rect::At(1, 1, -136, -50, 240, 60), kGlass);
  Bold(ui.Label("Points Caption", &cashBox, Rect::At(0, 0.5f, 40, 0, 60, 30), "NOS", 18, kMuted));
  gm.Cash_textFoMainMenu =
      &Aligned(Bold(ui.Label("Points Text", &cashBox, Rect::At(1, 0.5f, -86, 0, 150, 44), "1", 32, kAmber)), lk::TextAlign::Right);

  // The card of the bike on show: name and figures.
  SceneObject& card = ui.Box("Bike Card", &garageUi, Rect::At(0, 1, 196, -186, 352, 176), kGlass);
  auto& info = card.AddComponent<GarageInfo>();
  info.manager = &gm;
  info.NameText = &Aligned(Bold(ui.Label("Bike Name", &card, Rect::At(0.5f, 1, 0, -26, 320, 34), "", 24, kText)), lk::TextAlign::Left);
  int row = 0;
  for (auto [caption, text, bar, color] :
       {std::tuple{"TOP SPEED", &info.SpeedText, &info.SpeedBar, kGreen}, std::tuple{"ACCELERATION", &info.AccelText, &info.AccelBar, kAmber},
        std::tuple{"NITRO", &info.NitroText, &info.NitroBar, kNitro}}) {
    const float y = -70.0f - 36.0f * static_cast<float>(row);
    const std::string n = std::string("Bike Card ") + caption;
    Aligned(ui.Label(n + " Caption", &card, Rect::At(0, 1, 78, y, 130, 24), caption, 15, kMuted), lk::TextAlign::Left);
    *bar = &ui.Bar(n + " Back", n + " Bar", &card, Rect::At(0, 1, 204, y, 110, 10), kTrack, color);
    *text = &Aligned(Bold(ui.Label(n + " Value", &card, Rect::At(1, 1, -34, y, 60, 26), "", 17, kText)), lk::TextAlign::Right);
    ++row;
  }

  // The lock panel replaces the ride button while the shown bike is locked.
  SceneObject& lock = ui.Box("Lock Panel", &garageUi, Rect::At(0.5f, 0, 0, 188, 660, 164), kSurface);
  gm.LockBtn = lock;
  ui.Picture("Lock Accent", &lock, {{0, 1}, {1, 1}, {18, -4}, {-18, 0}}, kRed);
  Bold(ui.Label("Lock Title", &lock, Rect::At(0.5f, 1, 0, -26, 600, 30), "LOCKED", 22, kRed));
  gm.Pricetext = &ui.Label("Price Text", &lock, Rect::At(0.5f, 1, 0, -58, 620, 32), "", 24, kText);
  gm.PriceVideosText = &ui.Label("Price Videos Text", &lock, Rect::At(0.5f, 1, 0, -90, 620, 28), "", 20, kMuted);
  gm.VideosFillImg = &ui.Bar("Videos Bar Back", "Videos Fill", &lock, Rect::At(0.5f, 0, -40, 32, 460, 18), kTrack, kAmber);
  gm.TotalVidesWatched = &Bold(ui.Label("Videos Watched Text", &lock, Rect::At(0.5f, 0, 245, 32, 100, 28), "0/10", 20, kAmber));
  lk::Button& video = OnAmber(ui.ButtonObject("Video Unlock Button", &garageUi, Rect::At(0.5f, 0, 0, 58, 460, 64),
                                              "WATCH VIDEO TO UNLOCK", &gm, "RewardCoins", {}, kAmber));
  // The long caption keeps clear of the edges.
  if (auto* caption = video.GetObject().Child(0).GetComponent<lk::Text>()) caption->fontSize = 22;
  gm.VideoAdBtn = video.GetObject();
  gm.MainMenuPanel = garageUi;
}

// The tachometer: a dark disc with a rim and tick marks along the needle's sweep (from +175
// degrees at rest, clockwise to the end stop at -90), the needle turning about the disc's
// centre, and the gear in the hub over the needle's foot.
void BuildSpeedDial(UiBuilder& ui, SceneObject& hud, GameManager& gm) {
  // The dial hangs on the HUD and not on the touch group, so it stays when the touch buttons are
  // hidden. Its centre is 148 from both edges, which leaves a margin of 20 around a disc of 256.
  SceneObject& dial =
      ui.Picture("Speed Dial", &hud, Rect::At(1, 0, -148, 148, 256, 256), kGlass, lk::FillMethod::None, "circle").GetObject();
  ui.Picture("Dial Rim", &dial, kFill, {0.3f, 0.38f, 0.52f, 0.9f}, lk::FillMethod::None, "ring");
  constexpr int kTicks = 11;
  for (int i = 0; i < kTicks; ++i) {
    // Divides by kTicks - 1 so that both ends of the sweep get a mark: tick 0 stands at 175, tick
    // 5 at 42.5 and tick 10 at -90, in steps of 26.5 degrees.
    const float angle = 175.0f - 265.0f * static_cast<float>(i) / (kTicks - 1);
    // An empty group at the dial's centre serves as the pivot. The mark is placed 104 above it, so
    // turning the group carries the mark around the circle and keeps it pointing outwards.
    SceneObject& turn = ui.Group("Tick " + std::to_string(i), &dial, Rect::At(0.5f, 0.5f, 0, 0, 0, 0));
    turn.transform.SetLocalRotation(lk::Quaternion::Euler(0, 0, angle));
    // The last two marks, at -63.5 and -90 degrees, are red.
    ui.Picture("Tick " + std::to_string(i) + " Mark", &turn, Rect::At(0.5f, 0.5f, 0, 104, 4, 18), i >= kTicks - 2 ? kRed : kMuted);
  }
  // The digits sit in the quarter the needle never sweeps (between its end stop and its rest).
  gm.speedText = &Bold(ui.Label("Speed Text", &dial, Rect::At(0.5f, 0.5f, 54, -50, 84, 40), "0", 34, kText));
  // With a length of 94 and its middle 47 above the centre, the needle starts exactly at the
  // dial's centre and its tip ends just short of the ticks, whose inner ends are at 95.
  lk::Image& needle = ui.Picture("Tachometer Needle", &dial, Rect::At(0.5f, 0.5f, 0, 47, 6, 94), kRed);
  // Turns about its foot, the dial's centre.
  if (auto* rect = needle.GetComponent<lk::UIRect>()) rect->pivot = {0.5f, 0.0f};
  gm.tachometerNeedle = &needle;
  // Made after the needle so that it covers the foot; the gear text comes after the hub for the
  // same reason.
  ui.Picture("Dial Hub", &dial, Rect::At(0.5f, 0.5f, 0, 0, 64, 64), {0.08f, 0.1f, 0.16f, 1}, lk::FillMethod::None, "circle");
  gm.GearText = &Bold(ui.Label("Gear Text", &dial, Rect::At(0.5f, 0.5f, 0, 0, 64, 64), "N", 30, kText));
  Aligned(Bold(ui.Label("Nitro Caption", &hud, Rect::At(1, 0, -148, 314, 230, 20), "NITRO", 16, kMuted)), lk::TextAlign::Left);
  // This is the nitro gauge under the NITRO caption, whatever the field and widget names say.
  gm.barShiftGUI = &ui.Bar("Shift Bar Back", "Shift Bar", &hud, Rect::At(1, 0, -148, 296, 230, 12), kTrack, kNitro);
}

// Two lamps and a caption: lit while the siren sounds, dark while it is off.
SceneObject& SirenIcon(UiBuilder& ui, SceneObject& button, const std::string& name, bool lit) {
  // The lamps and caption share one group, so a single SetActive swaps the whole look of the
  // button.
  SceneObject& icon = ui.Group(name, &button, kFill);
  const Color off = kTrack;
  ui.Picture(name + " Red Lamp", &icon, Rect::At(0.5f, 0.5f, -18, 12, 14, 14), lit ? kRed : off, lk::FillMethod::None, "circle");
  ui.Picture(name + " Blue Lamp", &icon, Rect::At(0.5f, 0.5f, 18, 12, 14, 14), lit ? Color{0.25f, 0.5f, 1, 1} : off,
             lk::FillMethod::None, "circle");
  Bold(ui.Label(name + " Caption", &icon, Rect::At(0.5f, 0.5f, 0, -12, 96, 24), "SIREN", 16, lit ? kText : kMuted));
  return icon;
}

void BuildHud(UiBuilder& ui, SceneObject& canvas, GameManager& gm) {
  SceneObject& hud = ui.Group("Ride HUD", &canvas, kFill);

  // Fuel, top left: gauge, the extra tank under it, the percentage, the low-fuel warning.
  SceneObject& fuel = ui.Box("Fuel Gauge", &hud, Rect::At(0, 1, 196, -48, 360, 60), kGlass);
  Bold(ui.Label("Fuel Caption", &fuel, Rect::At(0, 0.5f, 40, 0, 60, 30), "FUEL", 18, kMuted));
  gm.fill_Image = &ui.Bar("Fuel Track", "Fuel Fill", &fuel, Rect::At(0, 0.5f, 180, 3, 200, 18), kTrack, kGreen);
  gm.extraFuelFillImg = &ui.Picture("Extra Fuel Fill", &fuel, Rect::At(0, 0.5f, 180, -11, 200, 5), kAmber, lk::FillMethod::Horizontal);
  gm.extraFuelFillImg->SetFillAmount(0.0f);
  gm.percentageText = &Bold(ui.Label("Fuel Percent", &fuel, Rect::At(1, 0.5f, -38, 0, 70, 36), "100%", 22, kText));
  SceneObject& lowFuel =
      Aligned(Bold(ui.Label("Low Fuel Warning", &hud, Rect::At(0, 1, 121, -102, 210, 30), "LOW FUEL", 22, kRed)), lk::TextAlign::Left)
          .GetObject();
  lowFuel.SetActive(false);
  gm.fuelImage = lowFuel;
  gm.VideoIconFor2xFuel =
      OnAmber(ui.ButtonObject("Fuel Video Button", &hud, Rect::At(0, 1, 432, -48, 84, 60), "\u25b6 2x", &gm, "WatchVideoAdForFreeFuel", {}, kAmber))
          .GetObject();

  // Points, top centre under the advert banner's strip, with the "+1" that pops up under them.
  SceneObject& points = ui.Box("Points Box", &hud, Rect::At(0.5f, 1, 0, -92, 210, 60), kGlass);
  Bold(ui.Label("Points Caption", &points, Rect::At(0, 0.5f, 38, 0, 60, 30), "NOS", 18, kMuted));
  gm.Cash_text = &Aligned(Bold(ui.Label("Points Text", &points, Rect::At(1, 0.5f, -70, 0, 120, 44), "1", 30, kAmber)), lk::TextAlign::Right);
  SceneObject& popup = Bold(ui.Label("Points Added", &hud, Rect::At(0.5f, 1, 0, -150, 200, 40), "+1", 32, kAmber)).GetObject();
  popup.SetActive(false);
  gm.NosAdded = popup;
  // The offer of a reset for a bike stuck against something, under the points.
  SceneObject& stuck = Bold(ui.Label("Reset Prompt", &hud, Rect::At(0.5f, 1, 0, -150, 420, 40), "STUCK? PRESS RESET", 26, kAmber)).GetObject();
  stuck.SetActive(false);
  gm.ResetPrompt = stuck;

  // The touch buttons, which give way to the compact key hints while keys or a controller drive.
  SceneObject& touch = ui.Group("Touch Controls", &hud, kFill);
  // Top right: pause, siren, camera, reset.
  ui.ButtonObject("Pause Button", &touch, Rect::At(1, 1, -54, -48, 76, 60), "II", &gm, "Pause_Resume", {}, kSteelGlass);
  SceneObject& sirenBtn = ui.ButtonObject("Siren Button", &touch, Rect::At(1, 1, -150, -48, 100, 60), "", &gm, "SireOnOff", {}, kSteelGlass).GetObject();
  gm.SirenOffPng = SirenIcon(ui, sirenBtn, "Siren Off Icon", true);
  gm.SirenONPng = SirenIcon(ui, sirenBtn, "Siren On Icon", false);
  ui.ButtonObject("Camera Button", &touch, Rect::At(1, 1, -262, -48, 100, 60), "CAM", &gm, "ChangeCamera", {}, kSteelGlass);
  ui.ButtonObject("Reset Button", &touch, Rect::At(1, 1, -374, -48, 100, 60), "RESET", &gm, "Reset_player", {}, kSteelGlass);

  // Left: the control type, and the steering pair under the left thumb.
  ui.ButtonObject("Tilt Button", &touch, Rect::At(0, 0.5f, 66, 110, 108, 50), "TILT", &gm, "ControlType", OpArg{true}, kSteelGlass);
  ui.ButtonObject("Buttons Button", &touch, Rect::At(0, 0.5f, 66, 52, 108, 50), "KEYS", &gm, "ControlType", OpArg{false}, kSteelGlass);
  SceneObject& lr = ui.Group("Steering Buttons", &touch, kFill);
  ui.HoldButton("Left Button", &lr, Rect::At(0, 0, 96, 96, 150, 150), "\u25c0", gm, "Steering", OpArg{-1.0f}, OpArg{0.0f});
  ui.HoldButton("Right Button", &lr, Rect::At(0, 0, 262, 96, 150, 150), "\u25b6", gm, "Steering", OpArg{1.0f}, OpArg{0.0f});
  gm.LRBtn = lr;

  // Right: throttle and brakes under the right thumb, beside the dial.
  BuildSpeedDial(ui, hud, gm);
  Tint(ui.HoldButton("Accelerate Button", &touch, Rect::At(1, 0, -370, 92, 140, 140), "GAS", gm, "Accelration", OpArg{1.0f}, OpArg{0.0f}),
       {0.1f, 0.42f, 0.2f, 0.6f});
  Tint(ui.HoldButton("Brake Button", &touch, Rect::At(1, 0, -530, 92, 140, 140), "BRAKE", gm, "Brake", OpArg{-1.0f}, OpArg{0.0f}),
       {0.5f, 0.1f, 0.1f, 0.6f});
  ui.HoldButton("Hand Brake Button", &touch, Rect::At(1, 0, -530, 236, 130, 64), "HAND", gm, "HandBrake", OpArg{true}, OpArg{false});
  Tint(ui.HoldButton("Nitro Button", &touch, Rect::At(1, 0, -370, 236, 130, 64), "NITRO", gm, "Nitro", OpArg{true}, OpArg{false}),
       {0.1f, 0.28f, 0.62f, 0.6f});
  SceneObject& compact = ui.Box("Compact HUD", &hud, Rect::At(0, 0, 420, 34, 800, 40), kGlass);
  lk::Text& hints = ui.Label("Compact HUD Text", &compact, kFill, "", 18, kText);
  compact.SetActive(false);
  if (auto* keys = gm.GetObject().GetComponent<KeyboardControls>()) {
    keys->TouchControls = touch;
    keys->CompactHud = compact;
    keys->CompactHudText = &hints;
  }
  // Riding is done with the driving keys; the menu focus stays off the HUD.
  for (lk::Button* b : hud.GetComponentsInChildren<lk::Button>(true)) b->navigable = false;
  gm.GamePlay = hud;
}

void BuildPause(UiBuilder& ui, SceneObject& canvas, GameManager& gm, lk::Behaviour* settings) {
  // Low enough for the title to clear the top advert banner, narrow enough for the
  // cross-promotion banner to sit beside it.
  SceneObject& pause = ui.Dialog("Pause Panel", &canvas, 760, 600, kSurface);
  SceneObject& box = pause.Child(0);
  Bold(ui.Label("Pause Title", &box, Rect::At(0.5f, 1, 0, -52, 500, 64), "PAUSED", 48, kText));
  ui.ButtonObject("Resume Button", &box, Rect::At(0.5f, 1, -175, -128, 320, 64), "RESUME", &gm, "Pause_Resume");
  if (settings)
    ui.ButtonObject("Pause Settings Button", &box, Rect::At(0.5f, 1, 175, -128, 320, 64), "SETTINGS", settings, "Open", {}, kSteel);
  ui.ButtonObject("Restart Button", &box, Rect::At(0.5f, 1, -175, -204, 320, 64), "RESTART", &gm, "Restart", {}, kSteel);
  ui.ButtonObject("Menu Button", &box, Rect::At(0.5f, 1, 175, -204, 320, 64), "MAIN MENU", &gm, "BackToMainMenu", {}, kSteel);
  ui.Picture("Pause Rule", &box, Rect::At(0.5f, 1, 0, -256, 700, 2), {1, 1, 1, 0.12f});
  Bold(ui.Label("Controls Title", &box, Rect::At(0.5f, 1, 0, -280, 560, 26), "CONTROLS  (keyboard  \u00b7  controller)", 18, kMuted));
  // Key / action pairs, filled from the player's bindings.
  lk::Text& keys = Aligned(Bold(ui.Label("Controls Keys", &box, Rect::At(0.5f, 0, -90, 185, 520, 300), "", 18, kAmber)),
                           lk::TextAlign::Right);
  lk::Text& actions =
      Aligned(ui.Label("Controls Actions", &box, Rect::At(0.5f, 0, 270, 185, 180, 300), "", 18, kText), lk::TextAlign::Left);
  if (auto* k = gm.GetObject().GetComponent<KeyboardControls>()) {
    k->ControlsKeysText = &keys;
    k->ControlsActionsText = &actions;
  }
  gm.PausePanel = pause;
}

// A dialog with a question and up to two buttons along its bottom edge (the first one listed
// takes the keyboard focus).
struct Choice {
  std::string name;
  // Caption and op are plain pointers and must stay valid while Question runs; the callers here
  // pass literals. The name is a string because some are put together at run time.
  const char* caption;
  const char* op;
  OpArg arg;
  Color color;
  // Offset of the button's centre from the middle of the box. Buttons are 220 wide, so -130 and
  // 130 leave 40 between them.
  float x;
};
// Returns the outer dialog, for the caller to store in the field that shows and hides it. The
// buttons always call methods of the GameManager.
SceneObject& Question(UiBuilder& ui, SceneObject& canvas, GameManager& gm, const std::string& name, float w, float h,
                      const std::string& textName, const char* text, std::initializer_list<Choice> choices,
                      bool warning = false) {
  SceneObject& dialog = ui.Dialog(name, &canvas, w, h, kSurface);
  SceneObject& box = dialog.Child(0);
  if (warning) ui.Picture(name + " Accent", &box, {{0, 1}, {1, 1}, {18, -4}, {-18, 0}}, kRed);
  Bold(ui.Label(textName, &box, Rect::At(0.5f, 1, 0, -74, w - 60, 56), text, 34, kText));
  for (const Choice& c : choices) {
    lk::Button& b = ui.ButtonObject(c.name, &box, Rect::At(0.5f, 0, c.x, 62, 220, 72), c.caption, &gm, c.op, c.arg, c.color);
    // Matches kAmber exactly; another light colour would keep the normal caption colour.
    if (c.color == kAmber) OnAmber(b);
  }
  return dialog;
}

void BuildDialogs(UiBuilder& ui, SceneObject& canvas, GameManager& gm) {
  // NO is listed first although it stands on the right, so a stray Enter does not leave the game.
  gm.Quit_panel = Question(ui, canvas, gm, "Quit Panel", 600, 280, "Quit Question", "Leave the game?",
                           {{"Quit No Button", "NO", "Quit", {}, kBlue, 130}, {"Quit Yes Button", "YES", "Quit_Yes", {}, kRed, -130}});

  // Out-of-fuel window: its children 2 and 3 (the two buttons) appear once the bar is full.
  SceneObject& fuelPanel = ui.Dialog("Fuel Panel", &canvas, 680, 360, kSurface);
  // Title and note go into the box, not onto the panel, so they do not shift the panel's child
  // numbers.
  Bold(ui.Label("Fuel Title", &fuelPanel.Child(0), Rect::At(0.5f, 1, 0, -64, 600, 64), "OUT OF FUEL", 46, kRed));
  // Child 1 of the panel, after the box. It groups track, fill and percentage.
  SceneObject& bar = ui.Group("Refuel Bar", &fuelPanel, Rect::At(0.5f, 0.5f, 0, 10, 560, 36));
  gm.fill_img_on_panel = &ui.Bar("Refuel Bar Back", "Refuel Fill", &bar, kFill, kTrack, kGreen);
  gm.percentagetextBar = &Bold(ui.Label("Refuel Percent", &bar, kFill, "0%", 24, kText));
  ui.Label("Refuel Note", &fuelPanel.Child(0), Rect::At(0.5f, 1, 0, -112, 620, 30),
           "Refuelling: a full tank in five seconds. Your points are kept.", 21, kMuted);
  // Child 2, with the video button next as child 3. Anything added to the panel before these two
  // would change which children are revealed; the promo banner is added later and lands behind
  // them.
  ui.ButtonObject("Ride On Button", &fuelPanel, Rect::At(0.5f, 0.5f, -145, -110, 260, 76), "RIDE ON", &gm, "OnClickFuelFill");
  OnAmber(ui.ButtonObject("Fuel Video Button", &fuelPanel, Rect::At(0.5f, 0.5f, 145, -110, 260, 76), "\u25b6 2x FUEL", &gm, "WatchVideoAdForFreeFuel", {}, kAmber));
  gm.Fuel_Panel = fuelPanel;

  // Loading screens and the water fade.
  SceneObject& loading = ui.PanelObject("Loading Panel", &canvas, kFill, {0.02f, 0.03f, 0.07f, 1});
  Bold(ui.Label("Loading Text", &loading, Rect::At(0.5f, 0.5f, 0, 16, 600, 70), "LOADING...", 44, kText));
  ui.Picture("Loading Rule", &loading, Rect::At(0.5f, 0.5f, 0, -30, 200, 5), kBlue);
  gm.LoadingPanel = loading;
  SceneObject& adLoading = ui.PanelObject("Advert Loading Panel", &canvas, kFill, {0, 0, 0, 0.85f});
  ui.Label("Advert Loading Text", &adLoading, Rect::At(0.5f, 0.5f, 0, 0, 600, 60), "Advert loading...", 34, kText);
  gm.loading_advert_panel = adLoading;
  // Fully opaque, unlike the advert panel, which lets 15 percent of the picture through.
  gm.BlackScreen = ui.PanelObject("Black Screen", &canvas, kFill, {0, 0, 0, 1});

  // WATCH calls RewardCoins, the same method as the garage's unlock button; CLOSE passes false to
  // VideoAdStatus.
  gm.VideoAdPanel = Question(ui, canvas, gm, "Video Offer Panel", 620, 280, "Video Offer Text", "Watch a video for a reward?",
                             {{"Video Offer Watch", "WATCH", "RewardCoins", {}, kAmber, -130},
                              {"Video Offer Close", "CLOSE", "VideoAdStatus", OpArg{false}, kSteel, 130}});
  gm.BikeSelected = Question(ui, canvas, gm, "Bike Selected Panel", 540, 250, "Bike Selected Text", "Bike selected",
                             {{"Bike Selected OK", "OK", "OfSelected", {}, kBlue, 0}});
  // Builds two equal warnings and stores each through a field pointer. The name also prefixes the
  // widgets: "Ride Warning" yields "Ride Warning Text" and "Ride Warning OK".
  for (auto [name, field] : {std::pair{"Garage Warning", &gm.WarningGarage}, std::pair{"Ride Warning", &gm.WaringGameplay}})
    *field = Question(ui, canvas, gm, name, 600, 250, std::string(name) + " Text", "Not enough points yet",
                      {{std::string(name) + " OK", "OK", "WarningOff", {}, kBlue, 0}}, true);
}

}  // namespace

void BuildUi(lk::Scene& s, GameManager& gm, bool adsDebugPanel) {
  UiBuilder ui(s);
  SceneObject& canvas = ui.Group("Canvas", nullptr, Rect::Fill());
  auto& settings = ui.Group("Settings", &canvas, Rect::Fill()).AddComponent<SettingsMenu>();
  BuildMainMenu(ui, canvas, gm, settings);
  BuildGarageControls(ui, canvas, gm);
  BuildHud(ui, canvas, gm);
  BuildPause(ui, canvas, gm, &settings);
  BuildDialogs(ui, canvas, gm);
  BuildAdsUi(ui, canvas, gm, adsDebugPanel);
  BuildPromoSlots(ui, gm);
  BuildSettingsUi(ui, canvas, gm, settings);
  settings.HudRoot = gm.GamePlay;
  // The frame rate on a dark backing in white, readable over sky, walls and road alike.
  SceneObject& fpsBox = ui.Box("FPS Box", &canvas, Rect::At(1, 1, -70, -100, 120, 30), {0.02f, 0.03f, 0.06f, 0.82f});
  SceneObject& fps = Bold(ui.Label("FPS Text", &fpsBox, Rect::Fill(), "0 FPS", 17, kText)).GetObject();
  fps.AddComponent<FPSCounter>().m_Text = fps.GetComponent<lk::Text>();
  fpsBox.SetActive(false);
  settings.FpsReadout = fpsBox;

  // Everything but the main menu starts hidden; the controller shows what each state needs.
  for (SceneObject* o : {gm.MainMenuPanel.Get(), gm.GamePlay.Get(), gm.PausePanel.Get(), gm.Quit_panel.Get(),
                         gm.Fuel_Panel.Get(), gm.LoadingPanel.Get(), gm.loading_advert_panel.Get(), gm.BlackScreen.Get(),
                         gm.VideoAdPanel.Get(), gm.BikeSelected.Get(), gm.WarningGarage.Get(), gm.WaringGameplay.Get()})
    o->SetActive(false);
  gm.SirenONPng->SetActive(false);
}

}  // namespace content
