#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backends/render/GlRenderer.h"
#include "backends/ui/UiDrawList.h"

namespace lk {
namespace {

UiQuad Rect(float x0, float y0, float x1, float y1, Color c, bool solid = true) {
  UiQuad q;
  q.corner[0] = {x0, y0, 0.5f, 0.5f};
  q.corner[1] = {x1, y0, 0.5f, 0.5f};
  q.corner[2] = {x1, y1, 0.5f, 0.5f};
  q.corner[3] = {x0, y1, 0.5f, 0.5f};
  q.color = c;
  q.texture = kUiAtlasTexture;
  q.solid = solid;
  return q;
}

UiQuad Turned(UiQuad q) {
  // The box sheared: its corners leave the edges of its bounds.
  q.corner[1].y += 40.0f;
  q.corner[3].y -= 40.0f;
  return q;
}

constexpr Color kDim{0.05f, 0.07f, 0.1f, 0.25f};
constexpr Color kPanel{0.05f, 0.07f, 0.1f, 0.66f};
constexpr Color kButton{0.2f, 0.4f, 0.8f, 1.0f};

// Which leading quads of a list the stretch of a scaled 3D picture may blend in its stead: only
// flat upright rectangles side by side that cover the whole window, so every pixel is drawn once.
TEST(BackdropTint, OnlyFlatRectanglesThatCoverTheWindowSideBySideAreTaken) {
  struct Case {
    std::string what;
    std::vector<UiQuad> quads;
    std::size_t taken;
  };
  const std::vector<Case> cases = {
      {"a dimmer and the side panel folded beside it",
       {Rect(460, 0, 1280, 720, kDim), Rect(0, 0, 460, 720, kPanel), Rect(60, 218, 400, 306, kButton)},
       2},
      {"one full-screen dimmer; the panel on it stays in the UI",
       {Rect(0, 0, 1280, 720, kDim), Rect(0, 0, 460, 720, kPanel)},
       1},
      {"a panel alone does not cover the window", {Rect(0, 0, 460, 720, kPanel), Rect(460, 0, 1280, 700, kDim)}, 0},
      {"a textured first quad", {Rect(0, 0, 1280, 720, kDim, false)}, 0},
      {"a tilted quad", {Turned(Rect(0, 0, 1280, 720, kDim))}, 0},
      {"a dimmer reaching past the window is clipped to it", {Rect(-20, 0, 1280, 740, kDim)}, 1},
      {"an empty list", {}, 0},
  };
  for (const Case& c : cases) {
    UiDrawList list;
    list.width = 1280;
    list.height = 720;
    list.quads = c.quads;
    std::vector<GlRenderer::Tint> tints(3);
    EXPECT_EQ(GlRenderer::BackdropTints(list, tints), c.taken) << c.what;
    ASSERT_EQ(tints.size(), c.taken) << c.what;
    for (std::size_t i = 0; i < c.taken; ++i) {
      EXPECT_FLOAT_EQ(tints[i].x0, std::max(0.0f, c.quads[i].corner[0].x)) << c.what;
      EXPECT_FLOAT_EQ(tints[i].y1, std::min(720.0f, c.quads[i].corner[2].y)) << c.what;
      EXPECT_FLOAT_EQ(tints[i].color.a, c.quads[i].color.a) << c.what;
    }
  }
}

}  // namespace
}  // namespace lk
