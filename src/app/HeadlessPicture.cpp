/*
 * Draws single frames off screen and writes them as PNG. The first Take calls Open, which sets up
 * window, renderer and UI overlay in that order; later calls go straight to drawing. A failed
 * opening leaves its message in failure_, and from then on Take returns it at once. SaveScreenshot
 * picks the path and logs the outcome, leaving the drawing to its callback.
 */
#include "app/HeadlessPicture.h"

#include <cstdlib>

#include "app/WindowRunner.h"
#include "backends/render/GlRenderer.h"
#include "backends/render/PngFile.h"
#include "backends/ui/UiSystem.h"
#include "backends/window/Window.h"
#include "engine/scene/Runtime.h"

namespace lk::app {

HeadlessPicture::HeadlessPicture(Runtime& rt, UiSystem* ui, int width, int height)
    : rt_(&rt), width_(width), height_(height), ui_(ui) {}

// Defined here, where the types the header only declares are complete, as unique_ptr needs to
// delete them.
HeadlessPicture::~HeadlessPicture() {
  ownUi_.reset();
  renderer_.reset();
  window_.reset();
}

bool HeadlessPicture::Open(std::string& error) {
  // Off screen whatever the environment says: a headless run never puts a window up.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  window_ = std::make_unique<Window>();
  WindowDesc desc;
  desc.width = width_;
  desc.height = height_;
  desc.vsync = false;
  desc.samples = 1;
  if (!window_->Open(desc, error)) return false;
  renderer_ = std::make_unique<GlRenderer>(*rt_);
  if (!renderer_->Init(error)) {
    error = "the renderer did not start: " + error;
    return false;
  }
  if (!ui_) {
    ownUi_ = std::make_unique<UiSystem>(*rt_);
    ui_ = ownUi_.get();
  }
  // Captures the UI pointer itself, so that UI must live as long as the renderer still draws.
  renderer_->AddOverlay([ui = ui_](int width, int height) {
    ui->SetScreenSize(width, height);
    return &ui->Build();
  });
  rt_->GetLog().Info("Headless pictures drawn off screen: " + window_->Describe());
  return true;
}

bool HeadlessPicture::Take(const std::filesystem::path& path, std::string& error) {
  if (!failure_.empty()) {
    error = failure_;
    return false;
  }
  if (!renderer_ && !Open(error)) {
    failure_ = "no off-screen OpenGL context (" + error + ")";
    error = failure_;
    renderer_.reset();
    window_.reset();
    return false;
  }
  renderer_->SetViewport(width_, height_);
  renderer_->Render();
  ImageRgba picture;
  // A failed capture or write is not kept in failure_, so the next Take tries again; WritePng runs
  // only after a successful capture.
  return renderer_->Capture(picture, error) && WritePng(path, picture, error);
}

void SaveScreenshot(Runtime& rt, const std::function<bool(const std::filesystem::path&, std::string&)>& take) {
  const std::filesystem::path& folder = rt.App().DataFolder();
  std::string error;
  if (folder.empty()) {
    rt.GetLog().Error("Screenshot not saved: no data folder");
  } else if (const auto path = ScreenshotPath(folder); take(path, error)) {
    rt.GetLog().Info("Screenshot saved to " + path.string());
  } else {
    rt.GetLog().Error("Screenshot not saved: " + error);
  }
}

}  // namespace lk::app
