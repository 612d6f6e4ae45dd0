// The window in a page: SDL2's browser back-end on the page's canvas, with a WebGL 2 context
// (OpenGL ES 3.0). The canvas fills the browser window; its drawable follows the canvas's size
// on the page and the device's pixel ratio.
#include "backends/window/Window.h"

#include <SDL2/SDL.h>
#include <emscripten/html5.h>
#include <epoxy/gl.h>

namespace lk {

namespace {

void SetContextAttributes(int samples) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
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
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The window is the last SDL user of a windowed run (audio and controllers close first): shut
  // SDL down, which also ends its desktop-bus connection.
  SDL_Quit();
}

bool Window::Open(const WindowDesc& desc, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display (") + SDL_GetError() + ")";
    return false;
  }
  videoStarted_ = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string name = driver ? driver : "";
  // The page's canvas decides the size: the window's own is only a default for a canvas of none.
  double cssWidth = 0, cssHeight = 0;
  emscripten_get_element_css_size("#canvas", &cssWidth, &cssHeight);
  const int width = cssWidth >= 1 ? static_cast<int>(cssWidth) : desc.width;
  const int height = cssHeight >= 1 ? static_cast<int>(cssHeight) : desc.height;

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // Multisampling is a nicety: a display that refuses it still gets a window.
  for (int samples : {desc.samples, 1}) {
    SetContextAttributes(samples);
    window_ = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               flags);
    if (window_) {
      context_ = SDL_GL_CreateContext(window_);
      if (context_) break;
      error = std::string("no WebGL 2 context (") + SDL_GetError() + ")";
      SDL_DestroyWindow(window_);
      window_ = nullptr;
    } else {
      error = std::string("no window (") + SDL_GetError() + ")";
    }
    if (samples <= 1) break;
  }
  if (!context_) return false;
  error.clear();
  videoDriver_ = name;

  fullscreen_ = false;
  // Vsync may be refused (some virtual displays); frames then run as fast as they can.
  SDL_GL_SetSwapInterval(desc.vsync ? 1 : 0);
  int buffers = 0;
  SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &buffers);
  SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples_);
  if (buffers == 0 || samples_ < 1) samples_ = 1;
  UpdateSize();
  return true;
}

void Window::UpdateSize() {
  if (!window_) return;
  // The canvas follows the page (a turned phone, a resized window): the window takes its size.
  double cssWidth = 0, cssHeight = 0;
  emscripten_get_element_css_size("#canvas", &cssWidth, &cssHeight);
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (cssWidth >= 1 && cssHeight >= 1 && (static_cast<int>(cssWidth) != w || static_cast<int>(cssHeight) != h))
    SDL_SetWindowSize(window_, static_cast<int>(cssWidth), static_cast<int>(cssHeight));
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
  if (SDL_SetWindowFullscreen(window_, to ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = to;
  UpdateSize();
}

void Window::ApplySettings(int width, int height, bool fullscreen, int display, bool vsync,
                           const std::function<void(const std::string&)>& warn) {
  if (!window_) return;
  // A page has one display and the page's size: only fullscreen and vsync apply.
  (void)width;
  (void)height;
  (void)display;
  if (fullscreen_ && !fullscreen && SDL_SetWindowFullscreen(window_, 0) == 0) fullscreen_ = false;
  if (fullscreen && !fullscreen_) {
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
      fullscreen_ = true;
    else
      warn(std::string("Fullscreen refused: ") + SDL_GetError());
  }
  if (SDL_GL_SetSwapInterval(vsync ? 1 : 0) != 0) warn(std::string("Vsync setting refused: ") + SDL_GetError());
  UpdateSize();
}

std::string Window::Describe() const {
  if (!context_) return "no context";
  auto str = [](GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  return str(GL_RENDERER) + " / " + str(GL_VERSION) + " (" + videoDriver_ + ")";
}

}  // namespace lk
