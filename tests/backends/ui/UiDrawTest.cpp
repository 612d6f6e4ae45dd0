// The draw list the renderer gets: drawing order, button states on their graphic, raw image
// textures and their versions, and texts that stay correct when the glyph atlas has to grow.
#include <gtest/gtest.h>

#include <algorithm>

#include "backends/ui/UiWorld.h"
#include "support/Require.h"

namespace {

using content::Rect;
using ui_test::UiWorld;

const lk::UiTexture* TextureOf(const lk::UiDrawList& list, std::uint32_t id) {
  for (const lk::UiTexture& t : list.textures)
    if (t.id == id) return &t;
  return nullptr;
}

TEST(UiDrawTest, ParentsDrawBeforeChildrenAndPersistentWidgetsOnTop) {
  constexpr lk::Color kBack{0.1f, 0, 0, 1}, kFront{0.2f, 0, 0, 1}, kSibling{0.3f, 0, 0, 1}, kOverlay{0.4f, 0, 0, 1};
  UiWorld w([&](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe&) {
    lk::SceneObject& back = ui.PanelObject("Back", &canvas, Rect::Fill(), kBack);
    ui.PanelObject("Front", &back, Rect::At(0.5f, 0.5f, 0, 0, 100, 100), kFront);
    ui.PanelObject("Sibling", &canvas, Rect::At(0.5f, 0.5f, 0, 0, 50, 50), kSibling);
  });
  // An overlay kept across scene loads, created first but drawn over the scene's widgets.
  content::UiBuilder persistent(w.world.runtime.PersistentScene());
  persistent.PanelObject("Overlay", nullptr, Rect::Fill(), kOverlay);
  std::vector<float> order;
  for (const lk::UiQuad& q : w.ui.Build().quads) order.push_back(q.color.r);
  EXPECT_EQ(order, (std::vector<float>{kBack.r, kFront.r, kSibling.r, kOverlay.r}));
}

TEST(UiDrawTest, ButtonsShowPressedAndGreyedStatesOnTheirImage) {
  constexpr lk::Color kFace{0.2f, 0.4f, 0.8f, 1};
  UiWorld w([&](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe& probe) {
    ui.ButtonObject("B", &canvas, Rect::At(0.5f, 0.5f, 0, 0, 200, 100), "", &probe, "Clicked", std::string("B"), kFace);
  });
  lk::Button& b = lk::test::Require<lk::Button>(w.Object("B"));
  auto face = [&] { return w.ui.Build().quads.front().color; };
  EXPECT_EQ(face(), kFace);
  b.Press();
  EXPECT_LT(face().b, kFace.b) << "pressed is darker";
  b.Release();
  b.interactable = false;
  const lk::Color grey = face();
  EXPECT_LT(grey.a, kFace.a);
  EXPECT_LT(grey.b - grey.r, kFace.b - kFace.r) << "greyed out";
}

TEST(UiDrawTest, RawImagesGetTheirOwnTextureAndNewVersionsOnChange) {
  UiWorld w([](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe&) {
    lk::SceneObject& banner = ui.Group("Banner", &canvas, Rect::At(0.5f, 0, 0, 60, 320, 100));
    auto& raw = banner.AddComponent<lk::RawImage>();
    raw.width = 2;
    raw.height = 1;
    raw.rgba = {255, 0, 0, 255, 0, 0, 255, 255};
    lk::SceneObject& broken = ui.Group("Broken", &canvas, Rect::At(0.5f, 1, 0, -60, 320, 100));
    auto& bad = broken.AddComponent<lk::RawImage>();
    bad.width = 4;
    bad.height = 4;
    bad.rgba.resize(10);
  });
  lk::RawImage& raw = lk::test::Require<lk::RawImage>(w.Object("Banner"));
  const lk::UiDrawList& list = w.ui.Build();
  ASSERT_EQ(list.quads.size(), 2u);
  const std::uint32_t id = list.quads[0].texture;
  EXPECT_GE(id, lk::kUiFirstRawTexture);
  const lk::UiTexture* tex = TextureOf(list, id);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->channels, 4);
  EXPECT_EQ(tex->pixels, raw.rgba.data());
  const std::uint64_t v1 = tex->version;

  // The broken one is logged once and drawn as a plain box.
  EXPECT_EQ(list.quads[1].texture, lk::kUiAtlasTexture);
  EXPECT_TRUE(w.world.Logged("RawImage \"Broken\" is 4x4 but holds 10 bytes; drawn as a plain rectangle"));

  EXPECT_EQ(lk::test::Deref(TextureOf(w.ui.Build(), id), "banner texture").version, v1) << "unchanged pixels are not uploaded again";
  raw.rgba[0] = 0;
  ++raw.version;
  EXPECT_NE(lk::test::Deref(TextureOf(w.ui.Build(), id), "banner texture").version, v1) << "an in-place change with a new version";
  const std::uint64_t v2 = lk::test::Deref(TextureOf(w.ui.DrawList(), id), "banner texture").version;
  raw.width = 1;
  raw.rgba.resize(4);
  EXPECT_NE(lk::test::Deref(TextureOf(w.ui.Build(), id), "banner texture").version, v2) << "new size";

  w.world.runtime.Destroy(w.Object("Banner"));
  w.world.Step();
  EXPECT_EQ(TextureOf(w.ui.Build(), id), nullptr) << "the renderer may free it";
}

// Big texts at many sizes overflow the first atlas; the frame is laid out again on the grown one,
// so no glyph quad points at texels of the cleared atlas.
TEST(UiDrawTest, TextsSurviveTheAtlasGrowing) {
  constexpr lk::Color kInk{0.9f, 0.9f, 0.2f, 1};
  UiWorld w([&](content::UiBuilder& ui, lk::SceneObject& canvas, ui_test::Probe&) {
    for (int i = 0; i < 6; ++i)
      ui.Label("Big " + std::to_string(i), &canvas, Rect::At(0.5f, 0.5f, 0, 0, 4000, 400),
               "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 150.0f + 10.0f * static_cast<float>(i), kInk);
  });
  const int before = w.ui.Atlas().Width();
  const lk::UiDrawList& list = w.ui.Build();
  EXPECT_GT(w.ui.Atlas().Width(), before);
  const lk::FontAtlas& atlas = w.ui.Atlas();
  int glyphs = 0;
  for (const lk::UiQuad& q : list.quads) {
    if (!(q.color == kInk)) continue;
    ++glyphs;
    // Sample the middle row of the glyph's region: some ink must be there.
    const int x0 = static_cast<int>(q.corner[0].u * static_cast<float>(atlas.Width()));
    const int x1 = static_cast<int>(q.corner[1].u * static_cast<float>(atlas.Width()));
    const int y = static_cast<int>((q.corner[0].v + q.corner[3].v) * 0.5f * static_cast<float>(atlas.Height()));
    int ink = 0;
    for (int x = x0; x < x1; ++x) ink += atlas.Pixels()[static_cast<std::size_t>(y * atlas.Width() + x)];
    EXPECT_GT(ink, 0) << "glyph " << glyphs;
  }
  EXPECT_EQ(glyphs, 6 * 26);
}

}  // namespace
