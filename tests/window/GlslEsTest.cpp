// The renderer on an OpenGL ES 3.0 context, the dialect of WebGL2: every shader compiles and
// links as GLSL ES 3.00, the first frames draw without a GL error and make a picture, and a scene
// pass hooked in runs once a frame. The test
// runs itself again under a virtual display (Xvfb with Mesa, which offers ES contexts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <epoxy/gl.h>
#include <filesystem>
#include <set>
#include <string>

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

constexpr const char* kChild = "LK_GLSL_ES_CHILD";

// In the child: the menu scene drawn on an ES context.
void DrawOnEs() {
  lk::Window window;
  lk::WindowDesc desc;
  desc.width = 640;
  desc.height = 360;
  desc.samples = 1;
  desc.vsync = false;
  desc.gles = true;
  std::string error;
  ASSERT_TRUE(window.Open(desc, error)) << error;
  ASSERT_FALSE(epoxy_is_desktop_gl()) << window.Describe();
  lk::Runtime rt;
  content::RegisterScenes(rt);
  rt.LoadSceneNow(content::kFirstScene);
  rt.RunFor(0.2);
  lk::GlRenderer renderer(rt);
  ASSERT_TRUE(renderer.Init(error)) << error;
  lk::UiSystem ui(rt);
  renderer.AddOverlay([&ui](int w, int h) {
    ui.SetScreenSize(w, h);
    return &ui.Build();
  });
  int passes = 0;
  renderer.AddScenePass([&passes](const lk::CameraView& view) { passes += view.camera ? 1 : 0; });
  renderer.SetViewport(window.PixelWidth(), window.PixelHeight());
  const lk::app::SystemScope hooked(rt, renderer);
  for (int i = 0; i < 3; ++i) rt.Frame(0.02);
  EXPECT_EQ(passes, 3) << "a scene pass runs once a frame with the camera's view";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  lk::ImageRgba picture;
  ASSERT_TRUE(renderer.Capture(picture, error)) << error;
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4 * 5)
    colours.insert(static_cast<std::uint32_t>(picture.rgba[i]) << 16 | static_cast<std::uint32_t>(picture.rgba[i + 1]) << 8 |
                   picture.rgba[i + 2]);
  EXPECT_GT(colours.size(), 100u) << "a 3D picture with the menu over it";
  EXPECT_GT(renderer.Stats().meshes, 0);
}

TEST(GlslEs, TheRendererDrawsOnAnEsContext) {
  if (std::getenv(kChild)) {
    DrawOnEs();
    return;
  }
  if (!lk::test::HaveVirtualDisplay()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs xvfb and xauth)";
  const lk::test::TempFolder tmp("lk-glsl-es");
  lk::test::RunThisTestOnVirtualDisplay(kChild, 191, tmp.Path());
}

}  // namespace
