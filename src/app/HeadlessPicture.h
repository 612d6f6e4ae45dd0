// Pictures of a headless run (F12, scripted or not): the first one opens an off-screen OpenGL
// context (SDL's offscreen video driver on EGL, so no display is needed) and a renderer that draws
// the frame just run, HUD and adverts included; later pictures reuse them. Nothing is drawn
// between pictures, so a run that takes none pays nothing.
//
// Lifecycle: owned by the headless run, destroyed before the runtime; the renderer goes before its
// context.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace lk {
class Runtime;
class Window;
class GlRenderer;
class UiSystem;
}  // namespace lk

namespace lk::app {

class HeadlessPicture {
 public:
  /// Pictures of `width` x `height` pixels of `rt`'s frames, the UI drawn by `ui` (the run's menu
  /// focus shows then) or by a UI system of its own when null. [px]
  explicit HeadlessPicture(Runtime& rt, UiSystem* ui = nullptr, int width = 1280, int height = 720);
  ~HeadlessPicture();
  HeadlessPicture(const HeadlessPicture&) = delete;
  HeadlessPicture& operator=(const HeadlessPicture&) = delete;

  /// Draws the current state and writes it to `path` as PNG. False with `error` set (no GL
  /// context could be made, the file could not be written).
  [[nodiscard]] bool Take(const std::filesystem::path& path, std::string& error);

 private:
  bool Open(std::string& error);

  Runtime* rt_;
  int width_, height_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<GlRenderer> renderer_;
  UiSystem* ui_;
  std::unique_ptr<UiSystem> ownUi_;
  std::string failure_;  // why the context could not be made (not tried again)
};

/// Saves a picture of the frame just run into the data folder, as F12 does, and logs where (or
/// why not). `take` draws and writes the picture.
void SaveScreenshot(Runtime& rt, const std::function<bool(const std::filesystem::path&, std::string&)>& take);

}  // namespace lk::app
