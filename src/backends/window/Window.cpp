/*
 * Opens an SDL window with a current OpenGL context, keeps its sizes and sample count up to date,
 * and turns SDL events into requests for the caller. Open starts the video subsystem and calls
 * Create, which may run twice, with Destroy in between, before the window is shown. After that a
 * frame loop polls, draws and swaps. PollEvents, ToggleFullscreen and ApplySettings all end in
 * UpdateSize when the size may have changed, so the pixel scale stays current.
 */
#include "backends/window/Window.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "engine/render/Graphics.h"

namespace lk {

namespace {

// SDL reads these attributes when it creates the window and the context, so they must be set
// before both and again for each attempt. A count of 4 asks for one multisample buffer with 4
// samples; 1 or less asks for 0 and 0, which is plain rendering.
void SetContextAttributes(int samples, bool gles) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, gles ? 0 : SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 1 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 1 ? samples : 0);
}

}  // namespace

Window::~Window() {
  Destroy();
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The window is the last SDL user of a windowed run (audio and controllers close first): shut
  // SDL down, which also ends its desktop-bus connection.
  SDL_Quit();
}

// A false return can leave the video subsystem or even the window in place; the destructor
// releases whatever was reached.
bool Window::Open(const WindowDesc& desc, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display (") + SDL_GetError() + ")";
    return false;
  }
  videoStarted_ = true;
  // With no display SDL falls back to drawing off screen, where nobody would see the game; that
  // is only wanted when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  // The driver name can be null, and a std::string must not be built from a null pointer.
  const std::string name = driver ? driver : "";
  if ((name == "offscreen" || name == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
    error = "no display (SDL found only its " + name + " video driver; is DISPLAY set?)";
    return false;
  }

  // Auto samples: the window starts hidden at the samples a GPU affords; if the context turns out
  // to render in software, it is made again at one sample before anyone saw it.
  const bool automatic = desc.samples <= 0;
  // Whether the renderer is software can be asked only of a live context, so the first attempt
  // assumes it is not.
  if (!Create(desc, ResolveSamples(desc.samples, false), error)) return false;
  // A context that already came out at one sample is kept, since making it again would change
  // nothing.
  if (automatic && Software() && samples_ > 1) {
    Destroy();
    if (!Create(desc, ResolveSamples(desc.samples, true), error)) return false;
  }
  SDL_ShowWindow(window_);
  videoDriver_ = name;
  SetCurrentGraphics({Renderer(), Software(), samples_});

  // epoxy reports the version as ten times major plus minor, so 3.3 reads as 33 and ES 3.0 as 30.
  // It needs the context to be current.
  if (epoxy_gl_version() < (desc.gles ? 30 : 33)) {
    error = std::string("the OpenGL context is older than ") + (desc.gles ? "ES 3.0" : "3.3") + " (" + Describe() + ")";
    return false;
  }
  fullscreen_ = desc.fullscreen;
  // Vsync may be refused (some virtual displays); frames then run as fast as they can.
  SDL_GL_SetSwapInterval(desc.vsync ? 1 : 0);
  UpdateSize();
  return true;
}

// Tries the wanted sample count, then 1. With 4 wanted and refused, the second pass asks for none;
// with 1 wanted there is a single pass. An error from a failed first pass is cleared once the
// second succeeds.
bool Window::Create(const WindowDesc& desc, int wanted, std::string& error) {
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // Multisampling is a nicety: a display that refuses it still gets a window.
  for (int samples : {wanted, 1}) {
    SetContextAttributes(samples, desc.gles);
    window_ = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, desc.width,
                               desc.height, flags);
    if (window_) {
      context_ = SDL_GL_CreateContext(window_);
      if (context_) break;
      error = std::string(desc.gles ? "no OpenGL ES 3.0 context (" : "no OpenGL 3.3 core context (") + SDL_GetError() + ")";
      // The window goes too, because its pixel format was chosen with the refused attributes.
      SDL_DestroyWindow(window_);
      window_ = nullptr;
    } else {
      error = std::string("no window (") + SDL_GetError() + ")";
    }
    if (samples <= 1) break;
  }
  if (!context_) return false;
  error.clear();
  int buffers = 0;
  SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers);
  // The driver may grant another count than requested, so the real one is read back, and no
  // multisampling is stored as 1.
  SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples_);
  if (buffers == 0 || samples_ < 1) samples_ = 1;
  return true;
}

// The context goes before the window it draws to. Clearing both pointers makes a second call do
// nothing, and Create relies on it: a stale context pointer would pass for success when no window
// could be made.
void Window::Destroy() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  context_ = nullptr;
  window_ = nullptr;
}

// Both sizes are read together because their ratio is the pixel scale: 2560 pixels across 1280
// window units gives 2.
void Window::UpdateSize() {
  if (!window_) return;
  SDL_GL_GetDrawableSize(window_, &pixelWidth_, &pixelHeight_);
  SDL_GetWindowSize(window_, &windowWidth_, &windowHeight_);
}

Window::Requests Window::PollEvents(const std::function<void(const SDL_Event&)>& handler) {
  Requests requests;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) requests.close = true;
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED))
      UpdateSize();
    // Key repeats are skipped, or holding F11 would keep flipping the mode.
    if (e.type == SDL_KEYDOWN && !e.key.repeat) {
      if (e.key.keysym.sym == SDLK_F11) ToggleFullscreen();
      if (e.key.keysym.sym == SDLK_F12) requests.screenshot = true;
    }
    if (handler) handler(e);
  }
  return requests;
}

void Window::Swap() {
  if (window_) SDL_GL_SwapWindow(window_);
}

void Window::ToggleFullscreen() {
  if (!window_) return;
  const bool to = !fullscreen_;
  // The flag follows only a switch that SDL accepted, so a refused one can be tried again.
  if (SDL_SetWindowFullscreen(window_, to ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = to;
  UpdateSize();
}

// Leaves fullscreen first so that size and position apply to a plain window, then enters it again
// on the chosen display. `warn` is called without a check, so it must not be empty.
void Window::ApplySettings(int width, int height, bool fullscreen, int display, bool vsync,
                           const std::function<void(const std::string&)>& warn) {
  if (!window_) return;
  const int displays = SDL_GetNumVideoDisplays();
  // With two displays, 0 and 1 are valid; 2 or -1 becomes 0.
  const int d = display >= 0 && display < displays ? display : 0;
  if (fullscreen_ && SDL_SetWindowFullscreen(window_, 0) == 0) fullscreen_ = false;
  SDL_SetWindowSize(window_, width, height);
  const auto centred = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(static_cast<unsigned>(d)));
  SDL_SetWindowPosition(window_, centred, centred);
  if (fullscreen) {
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
      fullscreen_ = true;
    else
      warn(std::string("Fullscreen refused: ") + SDL_GetError());
  }
  if (SDL_GL_SetSwapInterval(vsync ? 1 : 0) != 0) warn(std::string("Vsync setting refused: ") + SDL_GetError());
  UpdateSize();
}

namespace {

// glGetString gives null on failure, which becomes "?" here.
std::string GlString(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
}

}  // namespace

std::string Window::Describe() const {
  if (!context_) return "no context";
  return GlString(GL_RENDERER) + " / " + GlString(GL_VERSION) + " (" + videoDriver_ + ")";
}

std::string Window::Renderer() const { return context_ ? GlString(GL_RENDERER) : std::string(); }

bool Window::Software() const { return context_ && IsSoftwareRenderer(GlString(GL_RENDERER)); }

}  // namespace lk
