// Text drawing: measured widths, alignment and wrapping inside the widget's rectangle, glyphs
// rasterised at the size they are drawn at both window sizes, and the missing-font fallback.
#include <gtest/gtest.h>

#include "backends/ui/TextLayout.h"
#include "backends/ui/UiWorld.h"

namespace {

using content::Rect;
using ui_test::ExtentOf;
using ui_test::UiWorld;

// The labels are drawn in this colour and ExtentOf is given the same one, so the two uses must
// stay equal for the measured extent to be that of the text.
constexpr lk::Color kInk{0.9f, 0.8f, 0.1f, 1};

lk::Text& Label(content::UiBuilder& ui, lk::SceneObject& canvas, const char* name, Rect r, const char* text,
                lk::TextAlign align = lk::TextAlign::Center) {
  lk::Text& t = ui.Label(name, &canvas, r, text, 28, kInk);
  t.align = align;
  return t;
}

TEST(UiTextTest, WidthGrowsWithTheStringAndWithTheWindow) {
  UiWorld w([](content::UiBuilder&, lk::SceneObject&, ui_test::Probe&) {});
  ASSERT_TRUE(w.ui.Atlas().HasFace(lk::FontFace::Regular)) << "fonts-dejavu-core is needed";
  // The three digits are identical, so the width must be three times one advance, with nothing
  // added at the joins.
  const float one = w.ui.MeasureText("8", 28), three = w.ui.MeasureText("888", 28);
  EXPECT_GT(one, 10.0f);
  EXPECT_NEAR(three, 3 * one, 0.01f);
  EXPECT_LT(w.ui.MeasureText("ill", 28), w.ui.MeasureText("WWW", 28));
  EXPECT_GT(w.ui.MeasureText("RIDE", 28, true), w.ui.MeasureText("RIDE", 28)) << "bold is wider";
  w.ui.SetScreenSize(1920, 1080);
  // The window scale is 1.5 at 1920x1080, so size 28 is measured as 42 pixels.
  EXPECT_NEAR(w.ui.MeasureText("888", 28), 1.5f * three, 0.05f);
}

TEST(UiTextTest, LinesAlignInsideTheirRectangle) {
  // Three 600-pixel-wide labels stacked in the window, x 340..940.
  UiWorld w([](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe&) {
    Label(ui, canvas, "Left", Rect::At(0.5f, 0.5f, 0, 100, 600, 60), "SPEED 88", lk::TextAlign::Left);
    Label(ui, canvas, "Centre", Rect::At(0.5f, 0.5f, 0, 0, 600, 60), "SPEED 88", lk::TextAlign::Center);
    Label(ui, canvas, "Right", Rect::At(0.5f, 0.5f, 0, -100, 600, 60), "SPEED 88", lk::TextAlign::Right);
  });
  // The three labels share one colour and would merge into a single extent, so just one is active
  // during each Build.
  w.Object("Centre").SetActive(false);
  w.Object("Right").SetActive(false);
  const auto left = ExtentOf(w.ui.Build().quads, kInk);
  w.Object("Left").SetActive(false);
  w.Object("Centre").SetActive(true);
  const auto centre = ExtentOf(w.ui.Build().quads, kInk);
  w.Object("Centre").SetActive(false);
  w.Object("Right").SetActive(true);
  const auto right = ExtentOf(w.ui.Build().quads, kInk);

  EXPECT_EQ(left.quads, 7) << "the space draws nothing";
  // The rectangle starts at 640 - 300 = 340. The extent is that of the drawn glyphs, which may
  // begin slightly inside it, hence the tolerance.
  EXPECT_NEAR(left.x0, 340, 4);
  EXPECT_NEAR(right.x1, 940, 4);
  EXPECT_NEAR((centre.x0 + centre.x1) / 2, 640, 3);
  // The string is the same, so alignment may shift it but not change its width.
  EXPECT_NEAR(centre.x1 - centre.x0, left.x1 - left.x0, 1);
  // Centred vertically on the rectangle (window y 330..390 for the middle one).
  EXPECT_GT(centre.y0, 330);
  EXPECT_LT(centre.y1, 390);
  // Capitals and digits have no descenders, so their ink need not sit exactly in the middle of the
  // line.
  EXPECT_NEAR((centre.y0 + centre.y1) / 2, 360, 6);
}

TEST(UiTextTest, LongTextsWrapAtSpacesAndNewlinesBreak) {
  lk::FontAtlas atlas;
  lk::Log log;
  ASSERT_TRUE(atlas.LoadFace(lk::FontFace::Regular, lk::UiFonts{}.regular, log));
  lk::TextLayout layout;
  lk::TextStyle style;
  std::vector<lk::PlacedGlyph> glyphs;
  const lk::UiBox wide{0, 0, 2000, 100}, narrow{0, 0, 150, 100};
  const std::string text = "Collect 30 Nos to unlock";
  const lk::UiBox one = layout.Layout(atlas, style, text, wide, glyphs);
  // Taken before the vector is reused. The equal count below also requires Layout to replace the
  // old glyphs, since appending would double it.
  const std::size_t count = glyphs.size();
  const lk::UiBox wrapped = layout.Layout(atlas, style, text, narrow, glyphs);
  EXPECT_EQ(glyphs.size(), count) << "wrapping drops only spaces";
  EXPECT_LE(wrapped.Width(), 150.0f);
  // Two lines measure two heights plus one gap, so 2.5 heights rules them out as long as the gap
  // is under half a line.
  EXPECT_GT(wrapped.Height(), 2.5f * one.Height()) << "at least three lines";
  const lk::UiBox broken = layout.Layout(atlas, style, "A\nB", wide, glyphs);
  EXPECT_NEAR(broken.Height(), 2 * one.Height() + atlas.Metrics(style.face, style.px).lineGap, 1.0f);
  // A word longer than the box overflows on its own line instead of being cut.
  const lk::UiBox overflow = layout.Layout(atlas, style, "Unbreakable", {0, 0, 20, 100}, glyphs);
  EXPECT_GT(overflow.Width(), 20.0f);
  EXPECT_NEAR(overflow.Height(), one.Height(), 0.5f);
}

TEST(UiTextTest, MalformedUtf8BecomesReplacementCharacters) {
  std::vector<char32_t> cps;
  // C3 A9 is a complete two-byte sequence. FF can't occur in UTF-8 and gives one replacement; E2
  // 82 is a three-byte sequence cut short and gives one for both bytes, not two.
  lk::TextLayout::Decode("a\xC3\xA9\xFF\xE2\x82", cps);
  EXPECT_EQ(cps, (std::vector<char32_t>{U'a', U'\u00E9', 0xFFFD, 0xFFFD}));
}

// Glyphs are rasterised at the pixel size they are shown at, so 1080p text is sharp, not stretched.
TEST(UiTextTest, GlyphsAreRasterisedAtTheDrawnSize) {
  UiWorld w([](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe&) {
    Label(ui, canvas, "Label", Rect::At(0.5f, 0.5f, 0, 0, 600, 60), "H");
  });
  // Builds afresh on each call, so the result follows the current window size.
  auto glyphHeight = [&] {
    const lk::UiDrawList& list = w.ui.Build();
    const auto ink = ExtentOf(list.quads, kInk);
    // The label is a single letter, and its glyph is expected to be the last quad in the list.
    const lk::UiQuad& q = list.quads.back();
    // Texture v is a fraction of the atlas height, so the difference times that height is the
    // glyph's rows in texels.
    const float texels = (q.corner[3].v - q.corner[0].v) * static_cast<float>(w.ui.Atlas().Height());
    EXPECT_NEAR(ink.y1 - ink.y0, texels, 0.01f) << "one texel per pixel";
    return ink.y1 - ink.y0;
  };
  const float small = glyphHeight();
  w.ui.SetScreenSize(1920, 1080);
  EXPECT_NEAR(glyphHeight(), 1.5f * small, 1.0f);
}

TEST(UiTextTest, MissingFontIsLoggedAndBoxesStillDraw) {
  lk::UiFonts fonts;
  fonts.regular = "/nonexistent/DejaVuSans.ttf";
  // The window size is spelled out only to reach the fonts argument after it.
  UiWorld w(
      [](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe& probe) {
        ui_test::ClickButton(ui, canvas, "Button", Rect::At(0.5f, 0.5f, 0, 0, 300, 80), probe);
      },
      1280, 720, fonts);
  EXPECT_TRUE(w.world.Logged("UI font /nonexistent/DejaVuSans.ttf is missing or unreadable"));
  EXPECT_TRUE(w.world.Logged("UI texts are not drawn"));
  const lk::UiDrawList& list = w.ui.Build();
  EXPECT_FALSE(list.quads.empty()) << "the button's box";
  // Without a face, measuring yields zero width instead of failing.
  EXPECT_EQ(w.ui.MeasureText("PLAY", 28), 0.0f);
}

}  // namespace
