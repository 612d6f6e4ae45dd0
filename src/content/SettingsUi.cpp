/*
 * Lays out the settings screen once and hands its widgets to the menu object, which does the work
 * from then on. Every button calls that object by method name; tabs and row buttons also pass
 * their index, so one handler serves all rows. Labels that start empty, and the rows' "-" values,
 * are placeholders for text set later. The panel is left hidden, and both the menu and the game
 * manager keep a reference to it.
 */
#include "content/SettingsUi.h"

#include <string>

#include "engine/scene/SceneObject.h"
#include "session/GameManager.h"
#include "session/SettingsMenu.h"

namespace content {

namespace {
constexpr lk::Color kSurface{0.06f, 0.09f, 0.16f, 1.0f};
constexpr lk::Color kSteel{0.15f, 0.24f, 0.46f, 1.0f};
constexpr lk::Color kRowColor{0.1f, 0.14f, 0.24f, 1.0f};
constexpr lk::Color kMuted{0.66f, 0.72f, 0.82f, 1.0f};
constexpr lk::Color kAmber{1.0f, 0.67f, 0.14f, 1.0f};
}  // namespace

void BuildSettingsUi(UiBuilder& ui, lk::SceneObject& canvas, GameManager& gm, SettingsMenu& menu) {
  // The box sits below the top advert banner's strip (50 reference px) on a landscape screen.
  lk::SceneObject& panel = ui.Dialog("Settings Panel", &canvas, 1080, 650, kSurface);
  lk::SceneObject& box = panel.Child(0);
  if (auto* r = box.GetComponent<lk::UIRect>()) {
    // Both offsets move by the same amount, which shifts the box down and keeps its height.
    r->offsetMin.y -= 25;
    r->offsetMax.y -= 25;
  }
  ui.Label("Settings Title", &box, Rect::At(0.5f, 1, 0, -36, 600, 44), "SETTINGS", 34).bold = true;
  // Indexed by page number, so it needs an entry for every page, in page order.
  const char* tabs[] = {"DISPLAY", "SOUND + HUD", "KEYBOARD", "CONTROLLER"};
  for (int i = 0; i < SettingsMenu::PageCount; ++i) {
    const std::string name = std::string("Settings Tab ") + std::to_string(i);
    // Centres fall at -375, -125, 125 and 375; at 230 wide, that leaves 20 between tabs.
    lk::Button& tab = ui.ButtonObject(name, &box, Rect::At(0.5f, 1, -375.0f + 250.0f * static_cast<float>(i), -92, 230, 50),
                                      tabs[i], &menu, "ShowPage", lk::OpArg{i}, kSteel);
    // The shown page's tab: an amber frame and underline, like the consent screen's choice.
    lk::SceneObject& mark = ui.Group(name + " Mark", &tab.GetObject(), Rect::Fill());
    ui.Picture(name + " Mark Line", &mark, {{0, 0}, {1, 0}, {6, -7}, {-6, -2}}, kAmber);
    ui.Picture(name + " Mark Top", &mark, {{0, 1}, {1, 1}, {0, -3}, {0, 0}}, kAmber);
    ui.Picture(name + " Mark Left", &mark, {{0, 0}, {0, 1}, {0, 0}, {3, 0}}, kAmber);
    ui.Picture(name + " Mark Right", &mark, {{1, 0}, {1, 1}, {-3, 0}, {0, 0}}, kAmber);
    mark.SetActive(i == 0);
    menu.TabMarks[static_cast<std::size_t>(i)] = mark;
  }
  menu.PageTitle = &ui.Label("Settings Page Title", &box, Rect::At(0.5f, 1, 0, -136, 600, 28), "", 20, kMuted);
  for (int i = 0; i < SettingsMenu::kRows; ++i) {
    // Rows are 35 tall on a pitch of 36: row 0 is centred at -172, row 1 at -208. Eleven rows fit,
    // the last ending 549.5 below the box's top, just above the hint at 556.
    const float y = -172.0f - 36.0f * static_cast<float>(i);
    const std::string n = "Settings Row " + std::to_string(i);
    // The group fills the box, so its children are placed in box coordinates and the row can be
    // switched as one object.
    lk::SceneObject& row = ui.Group(n, &box, Rect::Fill());
    SettingsMenu::Row& r = menu.Rows[static_cast<std::size_t>(i)];
    r.root = row;
    ui.Picture(n + " Back", &row, Rect::At(0.5f, 1, 0, y, 1000, 35), kRowColor, lk::FillMethod::None, "rounded");
    lk::Text& label = ui.Label(n + " Label", &row, Rect::At(0.5f, 1, -260, y, 440, 32), "", 20);
    label.align = lk::TextAlign::Left;
    r.label = &label;
    r.less = &ui.ButtonObject(n + " Less", &row, Rect::At(0.5f, 1, 30, y, 48, 33), "\u25c0", &menu, "Less", lk::OpArg{i}, kSteel);
    r.activate = &ui.ButtonObject(n + " Value", &row, Rect::At(0.5f, 1, 242, y, 360, 33), "-", &menu, "Activate", lk::OpArg{i});
    // Relies on the caption being the button's first child.
    r.value = r.activate->GetObject().Child(0).GetComponent<lk::Text>();
    r.value->fontSize = 19;
    r.more = &ui.ButtonObject(n + " More", &row, Rect::At(0.5f, 1, 454, y, 48, 33), "\u25b6", &menu, "More", lk::OpArg{i}, kSteel);
  }
  menu.Hint = &ui.Label("Settings Hint", &box, Rect::At(0.5f, 0, 0, 80, 1000, 28), "", 18, kMuted);
  ui.ButtonObject("Settings Defaults", &box, Rect::At(0.5f, 0, -130, 36, 220, 52), "DEFAULTS", &menu, "Defaults", {}, kSteel);
  ui.ButtonObject("Settings Close", &box, Rect::At(0.5f, 0, 130, 36, 220, 52), "CLOSE", &menu, "Close");
  menu.Panel = panel;
  gm.SettingsPanel = panel;
  panel.SetActive(false);
}

}  // namespace content
