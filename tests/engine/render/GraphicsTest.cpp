// What the settings stand for on a software rasteriser and on a GPU.
#include <gtest/gtest.h>

#include "settings/GameSettings.h"
#include "engine/render/Graphics.h"

namespace {

TEST(GraphicsTest, SoftwareRasterisersAreKnownByTheirRendererString) {
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Google SwiftShader", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lk::IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

// The defaults are "auto": one sample and the fast tier where pixels are shaded on the CPU, four
// samples and the full tier on a GPU; a player's own choice stands on either.
TEST(GraphicsTest, DefaultSettingsPickWhatTheRendererAffordsAndAChoiceStands) {
  const lk::GameSettings d;
  EXPECT_EQ(lk::ResolveSamples(d.msaa, true), 1);
  EXPECT_EQ(lk::ResolveSamples(d.msaa, false), 4);
  EXPECT_EQ(lk::ResolveQuality(d.quality, true), lk::RenderQuality::Fast);
  EXPECT_EQ(lk::ResolveQuality(d.quality, false), lk::RenderQuality::Full);
  for (int samples : {1, 2, 4, 8}) {
    EXPECT_EQ(lk::ResolveSamples(samples, true), samples);
    EXPECT_EQ(lk::ResolveSamples(samples, false), samples);
  }
  EXPECT_EQ(lk::ResolveQuality(2, true), lk::RenderQuality::Full);
  EXPECT_EQ(lk::ResolveQuality(1, false), lk::RenderQuality::Fast);
}

}  // namespace
