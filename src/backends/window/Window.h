// The desktop window: an SDL2 window with an OpenGL 3.3 core context (functions through
// libepoxy), resizable, with a fullscreen toggle and vsync.
//
// Lifecycle: Open creates the window and makes its context current on the calling thread; the
// destructor releases both and shuts SDL down, so destroy the window after every other SDL user. Every GL call of the renderer happens between the two, on that thread.
// SDL types are only forward-declared here, so including this header pulls in no SDL.
#pragma once

#include <functional>
#include <string>

union SDL_Event;
struct SDL_Window;

namespace lk {

struct WindowDesc {
  std::string title = "Larkspan";
  /// Client size in screen coordinates at start. [px] [Limit: > 0]
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  bool vsync = true;
  /// Samples per pixel of the default framebuffer (1 = none); falls back to 1 when refused.
  /// 0 picks what the renderer affords (ResolveSamples: 1 on a software rasteriser, else 4).
  int samples = 4;
  /// An OpenGL ES 3.0 context instead of desktop GL 3.3 core (the dialect of WebGL2; checks that
  /// the renderer's shaders and calls hold there too).
  bool gles = false;
};

class Window {
 public:
  Window() = default;
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// Opens the window and its GL context. False with `error` set (what failed and why, from SDL).
  [[nodiscard]] bool Open(const WindowDesc& desc, std::string& error);
  bool IsOpen() const { return window_ != nullptr; }

  /// What the window's own keys and buttons asked for while polling.
  struct Requests {
    bool close = false;       ///< the window was closed (or the process told to stop)
    bool screenshot = false;  ///< F12
  };
  /// Hands every pending event to `handler`, after the window has taken its own share: its size,
  /// F11 (fullscreen), F12 and closing, which it reports.
  Requests PollEvents(const std::function<void(const SDL_Event&)>& handler);
  /// Shows the frame drawn since the last swap.
  void Swap();

  /// Switches between a window and desktop fullscreen.
  void ToggleFullscreen();
  /// Applies the player's display settings at once: fullscreen or a window of `width` x `height`
  /// centred on monitor `display` (the first one when there are fewer), and vsync. Each step that
  /// the system refuses is logged through `warn` and the rest still applies.
  void ApplySettings(int width, int height, bool fullscreen, int display, bool vsync,
                     const std::function<void(const std::string&)>& warn);
  bool Fullscreen() const { return fullscreen_; }
  /// Size of the drawable in pixels (differs from the window size on high-density screens).
  int PixelWidth() const { return pixelWidth_; }
  int PixelHeight() const { return pixelHeight_; }
  /// Drawable pixels per window coordinate (mouse positions come in window coordinates).
  float PixelScaleX() const { return windowWidth_ > 0 ? static_cast<float>(pixelWidth_) / static_cast<float>(windowWidth_) : 1.0f; }
  float PixelScaleY() const { return windowHeight_ > 0 ? static_cast<float>(pixelHeight_) / static_cast<float>(windowHeight_) : 1.0f; }
  /// Samples per pixel the context got.
  int Samples() const { return samples_; }
  /// "GL_RENDERER / GL_VERSION (video driver)" of the context, for the log.
  std::string Describe() const;
  /// GL_RENDERER of the context ("" without one).
  std::string Renderer() const;
  /// True when the context renders in software (then every sample costs CPU time).
  bool Software() const;
  /// The SDL window (input and UI back-ends that need it).
  SDL_Window* Handle() const { return window_; }

 private:
  void UpdateSize();
  bool Create(const WindowDesc& desc, int samples, std::string& error);
  void Destroy();

  SDL_Window* window_ = nullptr;
  std::string videoDriver_;
  void* context_ = nullptr;  // SDL_GLContext
  bool videoStarted_ = false;
  bool fullscreen_ = false;
  int pixelWidth_ = 0, pixelHeight_ = 0;
  int windowWidth_ = 0, windowHeight_ = 0;
  int samples_ = 1;
};

}  // namespace lk
