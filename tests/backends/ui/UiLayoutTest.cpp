// Layout of anchored rectangles in the window: anchors, offsets and stretch at the two window
// sizes the game is played at, nesting, rotation about the pivot, and what is not laid out.
#include <gtest/gtest.h>

#include <cmath>

#include "content/Scenes.h"
#include "backends/ui/UiLayout.h"
#include "backends/ui/UiWorld.h"
#include "support/Require.h"

namespace {

using content::Rect;
using lk::PixelRect;
using ui_test::UiWorld;

void ExpectRect(PixelRect r, float x, float y, float w, float h, const std::string& what) {
  EXPECT_NEAR(r.x, x, 0.01f) << what;
  EXPECT_NEAR(r.y, y, 0.01f) << what;
  EXPECT_NEAR(r.width, w, 0.01f) << what;
  EXPECT_NEAR(r.height, h, 0.01f) << what;
}

TEST(UiLayoutTest, ScaleKeepsTheReferenceCanvasOnScreen) {
  struct Case {
    int w, h;
    float scale;
  };
  for (Case c : {Case{1280, 720, 1.0f}, Case{1920, 1080, 1.5f}, Case{640, 360, 0.5f}, Case{2560, 720, 1.0f},
                 Case{1280, 1024, 1.0f}, Case{0, 720, 0.0f}})
    EXPECT_FLOAT_EQ(lk::UiLayout::ScaleFor(c.w, c.h), c.scale) << c.w << "x" << c.h;
}

// Window pixels are y down: a box anchored to the bottom has its top edge near the window height.
TEST(UiLayoutTest, AnchorsAndOffsetsAtBothWindowSizes) {
  struct Case {
    const char* name;
    Rect rect;
    PixelRect at720, at1080;
  };
  const Case cases[] = {
      {"centre", Rect::At(0.5f, 0.5f, 0, 0, 200, 100), {540, 310, 200, 100}, {810, 465, 300, 150}},
      {"bottom-left", Rect::At(0, 0, 100, 50, 200, 100), {0, 620, 200, 100}, {0, 930, 300, 150}},
      {"top-right", Rect::At(1, 1, -100, -50, 200, 100), {1080, 0, 200, 100}, {1620, 0, 300, 150}},
      {"stretched", Rect::Fill(), {0, 0, 1280, 720}, {0, 0, 1920, 1080}},
      {"stretched with margins", {{0, 0}, {1, 1}, {10, 20}, {-30, -40}}, {10, 40, 1240, 660}, {15, 60, 1860, 990}},
      {"top strip", {{0, 1}, {1, 1}, {0, -80}, {0, 0}}, {0, 0, 1280, 80}, {0, 0, 1920, 120}},
      {"inverted offsets collapse", {{0.5f, 0.5f}, {0.5f, 0.5f}, {10, 10}, {-10, -10}}, {650, 350, 0, 0}, {975, 525, 0, 0}},
  };
  UiWorld w([&](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe&) {
    for (const Case& c : cases) ui.Group(c.name, &canvas, c.rect);
  });
  for (const Case& c : cases) ExpectRect(w.Rect(c.name), c.at720.x, c.at720.y, c.at720.width, c.at720.height, c.name);
  w.ui.SetScreenSize(1920, 1080);
  for (const Case& c : cases) ExpectRect(w.Rect(c.name), c.at1080.x, c.at1080.y, c.at1080.width, c.at1080.height, c.name);
}

TEST(UiLayoutTest, ChildrenAnchorToTheirParentAndThroughNonWidgets) {
  UiWorld w([](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe&) {
    lk::SceneObject& box = ui.Group("Box", &canvas, Rect::At(0, 0, 200, 200, 400, 400));  // x 0..400, y 320..720
    ui.Group("Right Half", &box, {{0.5f, 0}, {1, 1}, {0, 0}, {0, 0}});
    lk::SceneObject& plain = box.GetScene().CreateObject("Plain", &box);  // no UIRect
    ui.Group("Under Plain", &plain, Rect::At(1, 1, -10, -10, 20, 20));
  });
  ExpectRect(w.Rect("Right Half"), 200, 320, 200, 400, "right half");
  ExpectRect(w.Rect("Under Plain"), 380, 320, 20, 20, "under a non-widget");
  EXPECT_FALSE(w.ui.WidgetRect("Plain").has_value());
}

TEST(UiLayoutTest, HiddenWidgetsAndTheirChildrenAreNotLaidOut) {
  UiWorld w([](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe&) {
    lk::SceneObject& panel = ui.Group("Panel", &canvas, Rect::Fill());
    ui.Group("Inside", &panel, Rect::Fill());
    panel.SetActive(false);
  });
  EXPECT_FALSE(w.ui.WidgetRect("Panel").has_value());
  EXPECT_FALSE(w.ui.WidgetRect("Inside").has_value());
  w.Object("Panel").SetActive(true);
  EXPECT_TRUE(w.ui.WidgetRect("Inside").has_value());
}

// A tachometer-style needle: pivot at its foot, so a rotation swings the tip around the foot,
// and a child turns with its parent.
TEST(UiLayoutTest, RotationAndScaleTurnAboutThePivotAndCarryChildren) {
  UiWorld w([](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe&) {
    lk::SceneObject& needle = ui.Group("Needle", &canvas, Rect::At(0.5f, 0.5f, 0, 50, 10, 100));  // foot at centre
    lk::test::Require<lk::UIRect>(needle).pivot = {0.5f, 0.0f};
    ui.Group("Tip", &needle, Rect::At(0.5f, 1, 0, 0, 10, 10));
    ui.Group("Bar", &canvas, Rect::At(0, 0.5f, 100, 0, 200, 20));
  });
  ExpectRect(w.Rect("Needle"), 635, 260, 10, 100, "upright");
  // -90 about z turns clockwise on screen: the needle now points right from the window centre.
  w.Object("Needle").transform.SetRotation(lk::Quaternion::Euler(0, 0, -90));
  ExpectRect(w.Rect("Needle"), 640, 355, 100, 10, "turned");
  const PixelRect tip = w.Rect("Tip");
  EXPECT_NEAR(tip.CenterX(), 740, 0.01f);
  EXPECT_NEAR(tip.CenterY(), 360, 0.01f);
  // Scale (0.5, 1) about the centre pivot.
  w.Object("Bar").transform.SetLocalScale({0.5f, 1, 1});
  ExpectRect(w.Rect("Bar"), 50, 350, 100, 20, "scaled");
}

// The screenshot test reads where the menu is drawn from the same layout the renderer gets.
TEST(UiLayoutTest, GameMenuButtonsLieInsideTheWindowAtBothSizes) {
  lk::Runtime rt;
  content::RegisterScenes(rt);
  ASSERT_TRUE(rt.LoadSceneNow(content::kFirstScene));
  rt.Frame(0.02);
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    for (const char* name : {"Play Button", "Quit Button", "Title"}) {
      auto r = lk::WidgetRect(rt, name, w, h);
      ASSERT_TRUE(r.has_value()) << name;
      EXPECT_GE(r->x, 0);
      EXPECT_GE(r->y, 0);
      EXPECT_LE(r->x + r->width, static_cast<float>(w)) << name;
      EXPECT_LE(r->y + r->height, static_cast<float>(h)) << name;
    }
    EXPECT_FALSE(lk::WidgetRect(rt, "Lock Panel", w, h).has_value()) << "the garage is closed";
  }
}

}  // namespace
