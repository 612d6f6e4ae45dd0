// The fast tier's smaller 3D picture, stretched over the window with the menu's dimmer blended
// in the stretch, looks as the full-size picture with the dimmer drawn by the UI: block by block
// the same colours, the dimmer applied once. The test runs itself again under a virtual display
// (Xvfb with Mesa's software GL).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <epoxy/gl.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/SystemScope.h"
#include "backends/render/GlRenderer.h"
#include "backends/ui/UiSystem.h"
#include "backends/window/Window.h"
#include "content/Scenes.h"
#include "engine/scene/Runtime.h"
#include "support/TempFolder.h"
#include "support/VirtualDisplay.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChild = "LK_SCENE_SCALE_CHILD";
constexpr int kBlocks = 8;

// Mean colour of block (bx, by) of a kBlocks x kBlocks grid over the picture.
double BlockMean(const lk::ImageRgba& p, int bx, int by, int channel) {
  const int w = p.width / kBlocks, h = p.height / kBlocks;
  double sum = 0;
  for (int y = by * h; y < (by + 1) * h; ++y)
    for (int x = bx * w; x < (bx + 1) * w; ++x) sum += p.At(x, y)[channel];
  return sum / (w * h);
}

// In the child: the main menu drawn twice from one game state, the 3D picture full size and half.
void DrawBothScales() {
  lk::Window window;
  lk::WindowDesc desc;
  desc.width = 640;
  desc.height = 360;
  desc.samples = 1;
  desc.vsync = false;
  std::string error;
  ASSERT_TRUE(window.Open(desc, error)) << error;
  lk::Runtime rt;
  content::RegisterScenes(rt);
  rt.LoadSceneNow(content::kFirstScene);
  rt.RunFor(0.1);
  // The consent question answered, as for every player after the first start: the menu shows.
  ASSERT_TRUE(rt.FindBehaviour("AdsPersonlize")->Call("Continue"));
  rt.RunFor(0.2);
  lk::GlRenderer renderer(rt);
  ASSERT_TRUE(renderer.Init(error)) << error;
  lk::UiSystem ui(rt);
  renderer.AddOverlay([&ui](int w, int h) {
    ui.SetScreenSize(w, h);
    return &ui.Build();
  });
  renderer.SetViewport(window.PixelWidth(), window.PixelHeight());
  const lk::app::SystemScope hooked(rt, renderer);
  rt.Frame(0.02);

  std::vector<lk::GlRenderer::Tint> tints;
  EXPECT_EQ(lk::GlRenderer::BackdropTints(ui.DrawList(), tints), 2u) << "the menu's dimmer and its side panel";
  lk::ImageRgba full, half;
  renderer.SetQuality(lk::RenderQuality::Fast);
  renderer.SetSceneScale(1.0f);
  renderer.Render();
  EXPECT_EQ(renderer.SceneWidth(), 640);
  ASSERT_TRUE(renderer.Capture(full, error)) << error;
  renderer.SetSceneScale(0.5f);
  renderer.Render();
  EXPECT_EQ(renderer.SceneWidth(), 320);
  EXPECT_EQ(renderer.SceneHeight(), 180);
  ASSERT_TRUE(renderer.Capture(half, error)) << error;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // A dimmer lost or blended twice moves whole regions by tens of levels; the resolution alone
  // moves a block's mean by a few.
  double worst = 0;
  for (int by = 0; by < kBlocks; ++by)
    for (int bx = 0; bx < kBlocks; ++bx)
      for (int c = 0; c < 3; ++c) {
        const double d = std::fabs(BlockMean(full, bx, by, c) - BlockMean(half, bx, by, c));
        EXPECT_LT(d, 6.0) << "block " << bx << "," << by << " channel " << c;
        worst = std::max(worst, d);
      }
  std::cout << "largest difference of a block's mean: " << worst << " levels\n";
}

TEST(SceneScale, AHalfSizePictureWithTheDimmerInTheStretchLooksAsTheFullSizeOne) {
  if (std::getenv(kChild)) {
    DrawBothScales();
    return;
  }
  if (!lk::test::HaveVirtualDisplay()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs xvfb and xauth)";
  const lk::test::TempFolder tmp("lk-scene-scale");
  lk::test::RunThisTestOnVirtualDisplay(kChild, 193, tmp.Path());
}

}  // namespace
