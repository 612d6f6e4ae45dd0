// Pointer and focus input on buttons: which button a point hits, press/release/click with the
// mouse and with several fingers, hold buttons, keyboard and controller focus navigation.
#include <gtest/gtest.h>

#include "backends/ui/UiWorld.h"
#include "support/Require.h"

namespace {

using content::Rect;
using ui_test::Calls;
using ui_test::ClickButton;
using ui_test::UiWorld;

// Centre of a widget in window pixels.
std::pair<float, float> Centre(UiWorld& w, std::string_view name) {
  const lk::PixelRect r = w.Rect(name);
  return {r.CenterX(), r.CenterY()};
}

// Two overlapping buttons, a shielding panel, a greyed-out button and a hidden one.
//   A: centre, 300x100; B: over A's right half; Shield panel over the bottom-left; Grey; Hidden.
UiWorld::Build Stack() {
  return [](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe& probe) {
    ClickButton(ui, canvas, "A", Rect::At(0.5f, 0.5f, 0, 0, 300, 100), probe);
    ClickButton(ui, canvas, "B", Rect::At(0.5f, 0.5f, 100, 0, 200, 100), probe);
    ClickButton(ui, canvas, "Under", Rect::At(0, 0, 100, 100, 150, 150), probe);
    ui.PanelObject("Shield", &canvas, Rect::At(0, 0, 100, 100, 100, 100), {0, 0, 0, 0.5f});
    ClickButton(ui, canvas, "Below Grey", Rect::At(1, 1, -100, -100, 150, 150), probe);
    ClickButton(ui, canvas, "Grey", Rect::At(1, 1, -100, -100, 100, 100), probe).interactable = false;
    ClickButton(ui, canvas, "Hidden", Rect::At(0.5f, 1, 0, -100, 300, 100), probe).GetObject().SetActive(false);
    ui.Label("Caption Over", &canvas, Rect::At(0.5f, 0.5f, -100, 0, 100, 100), "text does not block", 20);
  };
}

TEST(UiInputTest, TheTopmostGraphicDecidesWhichButtonIsHit) {
  UiWorld w(Stack());
  struct Case {
    float x, y;
    const char* button;  // nullptr: none
    const char* why;
  };
  const Case cases[] = {
      {520, 360, "A", "A alone"},
      {700, 360, "B", "B is drawn over A"},
      {540, 360, "A", "a text over A does not block it"},
      {40, 660, "Under", "the part of Under outside the shield"},
      {100, 620, nullptr, "a panel over a button shields it"},
      {1180, 100, nullptr, "a greyed-out button is pressed by nobody and covers what is under it"},
      {1250, 100, "Below Grey", "outside the greyed-out button"},
      {640, 100, nullptr, "a hidden button is not there"},
      {640, 600, nullptr, "empty canvas"},
  };
  for (const Case& c : cases) {
    lk::Button* hit = w.ui.ButtonAt(c.x, c.y);
    EXPECT_EQ(hit ? hit->GetObject().Name() : std::string("none"), c.button ? c.button : "none") << c.why;
  }
}

TEST(UiInputTest, PressOnDownReleaseOnUpClickOnlyOverTheSameButton) {
  UiWorld w([](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe& probe) {
    lk::Button& b = ClickButton(ui, canvas, "A", Rect::At(0.5f, 0.5f, 0, 0, 300, 100), probe);
    b.onPress.push_back({lk::Ref<lk::Behaviour>(&probe), "Hold", 1.0f});
    b.onRelease.push_back({lk::Ref<lk::Behaviour>(&probe), "Hold", 0.0f});
    ClickButton(ui, canvas, "Other", Rect::At(0.5f, 0, 0, 100, 300, 100), probe);
  });
  lk::Button& a = lk::test::Require<lk::Button>(w.Object("A"));
  auto [ax, ay] = Centre(w, "A");
  auto [ox, oy] = Centre(w, "Other");

  EXPECT_TRUE(w.ui.PointerDown(lk::kMousePointer, ax, ay));
  EXPECT_TRUE(a.Held());
  EXPECT_EQ(w.Take(), (Calls{"hold:1"}));
  w.ui.PointerMove(lk::kMousePointer, ox, oy);
  EXPECT_TRUE(a.Held()) << "moving away keeps the press";
  EXPECT_TRUE(w.ui.PointerUp(lk::kMousePointer, ax, ay));
  EXPECT_EQ(w.Take(), (Calls{"hold:0", "click:A"}));

  // Released over another button: A is released, nobody is clicked.
  w.ui.PointerDown(lk::kMousePointer, ax, ay);
  w.ui.PointerUp(lk::kMousePointer, ox, oy);
  EXPECT_EQ(w.Take(), (Calls{"hold:1", "hold:0"}));
  EXPECT_FALSE(a.Held());

  // Down on empty canvas, up over A: nothing.
  EXPECT_FALSE(w.ui.PointerDown(lk::kMousePointer, 10, 10));
  EXPECT_FALSE(w.ui.PointerUp(lk::kMousePointer, ax, ay));
  EXPECT_TRUE(w.Take().empty());
  EXPECT_FALSE(w.ui.PointerUp(7, ax, ay)) << "an up without a down";
}

// The ride HUD: steer with one thumb while the other holds the throttle.
TEST(UiInputTest, EachFingerHoldsItsOwnButton) {
  UiWorld w([](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe& probe) {
    ui.HoldButton("Gas", &canvas, Rect::At(1, 0, -100, 100, 150, 150), "GAS", probe, "Hold", 1.0f, 0.0f);
    ui.HoldButton("Left", &canvas, Rect::At(0, 0, 100, 100, 150, 150), "<", probe, "Hold", -1.0f, 0.0f);
  });
  auto [gx, gy] = Centre(w, "Gas");
  auto [lx, ly] = Centre(w, "Left");
  lk::Button& gas = lk::test::Require<lk::Button>(w.Object("Gas"));

  w.ui.PointerDown(1, gx, gy);
  w.ui.PointerDown(2, lx, ly);
  EXPECT_EQ(w.Take(), (Calls{"hold:1", "hold:-1"}));
  w.ui.PointerUp(2, lx, ly);
  EXPECT_EQ(w.Take(), (Calls{"hold:0"}));
  EXPECT_TRUE(gas.Held()) << "lifting the steering thumb leaves the throttle held";

  // A second finger on the held throttle adds no press; it stays held until the last one lifts.
  w.ui.PointerDown(3, gx + 20, gy);
  w.ui.PointerUp(1, gx, gy);
  EXPECT_TRUE(gas.Held());
  EXPECT_TRUE(w.Take().empty());
  w.ui.PointerUp(3, gx, gy);
  EXPECT_FALSE(gas.Held());
  EXPECT_EQ(w.Take(), (Calls{"hold:0"}));

  // A throttle held when its panel hides is still released by its finger (no stuck throttle).
  w.ui.PointerDown(1, gx, gy);
  w.Object("Gas").SetActive(false);
  w.ui.PointerUp(1, gx, gy);
  EXPECT_EQ(w.Take(), (Calls{"hold:1", "hold:0"}));

  // Focus lost mid-hold: everything held is released, nothing clicked.
  w.Object("Gas").SetActive(true);
  w.ui.PointerDown(1, gx, gy);
  w.ui.PointerDown(2, lx, ly);
  w.ui.CancelPointers();
  EXPECT_EQ(w.Take(), (Calls{"hold:1", "hold:-1", "hold:0", "hold:0"}));
  EXPECT_EQ(w.ui.PointersDown(), 0u);
}

// A menu laid out as a cross: Play in the middle, Sound left, More right, Quit below, and a
// dialog box that covers Rate (so Rate is out of reach while the dialog shows).
UiWorld::Build Menu() {
  return [](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe& probe) {
    ClickButton(ui, canvas, "Play", Rect::At(0.5f, 0.5f, 0, 0, 200, 80), probe);
    ClickButton(ui, canvas, "Sound", Rect::At(0.5f, 0.5f, -300, -20, 200, 80), probe);
    ClickButton(ui, canvas, "More", Rect::At(0.5f, 0.5f, 300, 0, 200, 80), probe);
    ClickButton(ui, canvas, "Quit", Rect::At(0.5f, 0.5f, 40, -200, 200, 80), probe);
    ClickButton(ui, canvas, "Rate", Rect::At(0.5f, 1, 0, -100, 200, 80), probe);
    ClickButton(ui, canvas, "Gas", Rect::At(1, 0, -100, 100, 150, 150), probe).navigable = false;
    lk::SceneObject& dialog = ui.PanelObject("Dialog", &canvas, Rect::At(0.5f, 1, 0, -100, 400, 160), {0, 0, 0, 1});
    ClickButton(ui, canvas, "Greyed", Rect::At(0, 1, 100, -100, 100, 60), probe).interactable = false;
    (void)dialog;
  };
}

TEST(UiInputTest, ArrowsMoveTheFocusToTheNearestButtonThatWay) {
  UiWorld w(Menu());
  auto focused = [&] {
    const auto* button = w.ui.Focused();
    return button ? button->GetObject().Name() : std::string("none");
  };
  EXPECT_TRUE(w.ui.Navigate(1, 0)) << "the first move only shows the focus";
  EXPECT_EQ(focused(), "Play");
  struct Step {
    int dx, dy;
    const char* to;
  };
  for (Step s : {Step{-1, 0, "Sound"}, Step{-1, 0, "Sound"}, Step{1, 0, "Play"}, Step{1, 0, "More"},
                 Step{0, -1, "Quit"}, Step{0, 1, "Play"}, Step{0, 1, "Play"}}) {
    w.ui.Navigate(s.dx, s.dy);
    EXPECT_EQ(focused(), s.to) << s.dx << "," << s.dy;
  }
  // "Rate" is under the dialog, "Gas" is a HUD button, "Greyed" is not interactable: none is reachable.

  EXPECT_TRUE(w.ui.Submit());
  EXPECT_EQ(w.Take(), (Calls{"click:Play"}));
  // Keyboard focus draws a frame; a pointer press hides it.
  const std::size_t framed = w.ui.Build().quads.size();
  w.ui.PointerDown(lk::kMousePointer, 5, 5);
  w.ui.PointerUp(lk::kMousePointer, 5, 5);
  EXPECT_LT(w.ui.Build().quads.size(), framed);
}

TEST(UiInputTest, FocusMovesOnWhenItsScreenCloses) {
  UiWorld w(Menu());
  EXPECT_FALSE(w.ui.Submit()) << "Enter with no focus only shows it";
  EXPECT_TRUE(w.Take().empty());
  w.ui.Navigate(1, 0);
  EXPECT_EQ(lk::test::Deref(w.ui.Focused(), "the focused button").GetObject().Name(), "More");
  w.Object("More").SetActive(false);
  w.ui.Build();
  ASSERT_NE(w.ui.Focused(), nullptr);
  EXPECT_EQ(lk::test::Deref(w.ui.Focused(), "the focused button").GetObject().Name(), "Play") << "back to the first reachable button";
  w.Object("Dialog").SetActive(false);
  w.Object("Play").SetActive(false);
  w.Object("Sound").SetActive(false);
  w.Object("Quit").SetActive(false);
  w.ui.Build();
  EXPECT_EQ(lk::test::Deref(w.ui.Focused(), "the focused button").GetObject().Name(), "Rate") << "the dialog no longer covers it";
}

}  // namespace
