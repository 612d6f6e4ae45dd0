// Fill geometry of images (horizontal, vertical, radial) and the quads of nine-slice sprites,
// checked by the area and extent of what is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "backends/ui/UiGeometry.h"
#include "backends/ui/UiWorld.h"

namespace {

using lk::Affine2;
using lk::FillMethod;
using lk::UiBox;
using lk::UiQuad;
using ui_test::Extent;
using ui_test::ExtentOf;

// Area of the two triangles of each quad (window pixels; sign dropped).
float Area(const std::vector<UiQuad>& quads) {
  auto tri = [](const lk::UiVertex& a, const lk::UiVertex& b, const lk::UiVertex& c) {
    return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
  };
  float sum = 0;
  for (const UiQuad& q : quads) sum += tri(q.corner[0], q.corner[1], q.corner[2]) + tri(q.corner[0], q.corner[2], q.corner[3]);
  return sum;
}

// A 200 x 100 box at canvas (100, 100) in a 720-pixel-high window: window y 520..620.
const UiBox kBox{100, 100, 300, 200};
const Affine2 kFlip = Affine2::FlipY(720);

std::vector<UiQuad> Fill(FillMethod m, float amount, UiBox box = kBox) {
  std::vector<UiQuad> out;
  lk::AppendFill(out, kFlip, box, {}, lk::Color::White(), 1, m, amount);
  return out;
}

TEST(UiGeometryTest, LinearFillsGrowFromTheirOrigin) {
  const Extent half = ExtentOf(Fill(FillMethod::Horizontal, 0.5f));
  EXPECT_FLOAT_EQ(half.x0, 100);
  EXPECT_FLOAT_EQ(half.x1, 200);  // half of the width, from the left
  EXPECT_FLOAT_EQ(half.y1 - half.y0, 100);

  const Extent quarter = ExtentOf(Fill(FillMethod::Vertical, 0.25f));
  EXPECT_FLOAT_EQ(quarter.y1, 620);  // the bottom edge stays
  EXPECT_FLOAT_EQ(quarter.y0, 595);
  EXPECT_FLOAT_EQ(quarter.x1 - quarter.x0, 200);

  // The texture is cut, not squeezed: half the fill shows the left half of the image.
  const UiQuad q = Fill(FillMethod::Horizontal, 0.5f).front();
  EXPECT_FLOAT_EQ(std::max({q.corner[0].u, q.corner[1].u, q.corner[2].u, q.corner[3].u}), 0.5f);
}

TEST(UiGeometryTest, FillAmountsOutsideTheRangeAreClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (FillMethod m : {FillMethod::Horizontal, FillMethod::Vertical, FillMethod::Radial360}) {
    EXPECT_TRUE(Fill(m, 0.0f).empty());
    EXPECT_TRUE(Fill(m, -1.0f).empty());
    EXPECT_TRUE(Fill(m, nan).empty());
    EXPECT_NEAR(Area(Fill(m, 7.0f)), 200 * 100, 0.5f);
  }
  EXPECT_NEAR(Area(Fill(FillMethod::None, 0.0f)), 200 * 100, 0.5f) << "no fill method draws it all";
}

// Measured on the box as a square, each eighth of the turn covers an eighth of the box.
TEST(UiGeometryTest, RadialFillSweepsClockwiseFromTwelveOClock) {
  for (float amount : {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.875f})
    EXPECT_NEAR(Area(Fill(FillMethod::Radial360, amount)), 200 * 100 * amount, 0.5f) << amount;

  // A quarter covers the top-right quarter of the box (window y is down).
  const Extent q = ExtentOf(Fill(FillMethod::Radial360, 0.25f));
  EXPECT_NEAR(q.x0, 200, 1e-3f);
  EXPECT_NEAR(q.x1, 300, 1e-3f);
  EXPECT_NEAR(q.y0, 520, 1e-3f);
  EXPECT_NEAR(q.y1, 570, 1e-3f);

  // A small fill ends on the top edge, right of centre.
  const auto small = Fill(FillMethod::Radial360, 0.05f);
  ASSERT_EQ(small.size(), 1u);
  const lk::UiVertex end = small.front().corner[2];
  EXPECT_NEAR(end.y, 520, 1e-3f);
  EXPECT_NEAR(end.x, 200 + 100 * std::tan(18.0f * lk::kDeg2Rad), 1e-2f);  // 0.05 turn = 18 degrees
}

TEST(UiGeometryTest, NineSliceKeepsCornersAndCoversTheBox) {
  std::vector<UiQuad> out;
  lk::AppendNineSlice(out, kFlip, kBox, {0, 0, 1, 1}, 0.25f, 20, lk::Color::White(), 1);
  EXPECT_EQ(out.size(), 9u);
  EXPECT_NEAR(Area(out), 200 * 100, 0.5f);
  // The top-left corner cell is radius x radius and shows the sprite's corner quarter.
  const UiQuad& corner = out.front();
  EXPECT_FLOAT_EQ(corner.corner[1].x - corner.corner[0].x, 20);
  EXPECT_FLOAT_EQ(corner.corner[1].u, 0.25f);
  // A radius over half the box is limited: a 40-pixel-high box gets 20-pixel corners and no middle row.
  out.clear();
  lk::AppendNineSlice(out, kFlip, {0, 0, 200, 40}, {0, 0, 1, 1}, 0.25f, 50, lk::Color::White(), 1);
  EXPECT_EQ(out.size(), 6u);
  EXPECT_NEAR(Area(out), 200 * 40, 0.5f);
}

}  // namespace

// Stacked panels folded into one layer give the picture that blending both gives: checked by
// blending solid rectangles pixel by pixel on a small screen.
namespace fold {

struct Pixel {
  float r = 0.2f, g = 0.5f, b = 0.8f;
};

UiQuad Rect(float x0, float y0, float x1, float y1, lk::Color c, bool solid = true) {
  UiQuad q;
  q.corner[0] = {x0, y0, 0.5f, 0.5f};
  q.corner[1] = {x1, y0, 0.5f, 0.5f};
  q.corner[2] = {x1, y1, 0.5f, 0.5f};
  q.corner[3] = {x0, y1, 0.5f, 0.5f};
  q.color = c;
  q.texture = 1;
  q.solid = solid;
  return q;
}

std::vector<Pixel> Blend(const std::vector<UiQuad>& quads, int w, int h) {
  std::vector<Pixel> px(static_cast<std::size_t>(w * h));
  for (const UiQuad& q : quads) {
    const float x0 = std::min(q.corner[0].x, q.corner[2].x), x1 = std::max(q.corner[0].x, q.corner[2].x);
    const float y0 = std::min(q.corner[0].y, q.corner[2].y), y1 = std::max(q.corner[0].y, q.corner[2].y);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        if (cx < x0 || cx >= x1 || cy < y0 || cy >= y1) continue;
        Pixel& p = px[static_cast<std::size_t>(y * w + x)];
        const float a = q.color.a;
        p = {q.color.r * a + p.r * (1 - a), q.color.g * a + p.g * (1 - a), q.color.b * a + p.b * (1 - a)};
      }
  }
  return px;
}

}  // namespace fold

TEST(UiGeometryTest, StackedPanelsFoldIntoOneLayerWithTheSamePicture) {
  using fold::Rect;
  const lk::Color dim{0.02f, 0.04f, 0.09f, 0.25f}, panel{0.1f, 0.2f, 0.3f, 0.55f}, box{0.9f, 0.1f, 0.1f, 0.8f};
  const struct {
    const char* what;
    std::vector<UiQuad> quads;
    int folds;
  } cases[] = {
      // The main menu's form: a full-screen dimmer, a side panel on it, a button on that.
      {"dimmer, panel, button", {Rect(0, 0, 64, 36, dim), Rect(0, 0, 23, 36, panel), Rect(4, 4, 14, 10, box)}, 1},
      {"three nested", {Rect(0, 0, 64, 36, dim), Rect(8, 4, 56, 32, panel), Rect(16, 8, 48, 28, box)}, 2},
      {"same rectangle twice", {Rect(0, 0, 64, 36, dim), Rect(0, 0, 64, 36, panel)}, 1},
      {"not inside", {Rect(0, 0, 40, 36, dim), Rect(20, 0, 64, 36, panel)}, 0},
      {"a textured quad on top", {Rect(0, 0, 64, 36, dim), Rect(0, 0, 23, 36, panel, false)}, 0},
  };
  for (const auto& c : cases) {
    std::vector<UiQuad> folded = c.quads;
    EXPECT_EQ(lk::FoldStackedPanels(folded, 90.0f), c.folds) << c.what;
    const auto before = fold::Blend(c.quads, 64, 36), after = fold::Blend(folded, 64, 36);
    float worst = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
      worst = std::max({worst, std::fabs(before[i].r - after[i].r), std::fabs(before[i].g - after[i].g),
                        std::fabs(before[i].b - after[i].b)});
    EXPECT_LT(worst, 1e-5f) << c.what;
  }
}
