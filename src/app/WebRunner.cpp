// The windowed run in a page. The same frame as the desktop one (app/WindowRunner.h), driven by
// the browser: emscripten_set_main_loop calls one frame per display refresh, and RunWindowed never
// returns (the page lives until it is closed). Everything the frames use is made once on the heap.
//
// The page's test hook: lk_web_report() gives the headless report of the running game (the same
// JSON as --report), which the browser tests read.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <system_error>

#include "app/Report.h"
#include "app/Script.h"
#include "app/SystemScope.h"
#include "app/WindowRunner.h"
#include "backends/ads/AdInput.h"
#include "backends/audio/AudioDevice.h"
#include "backends/input/SdlInputSource.h"
#include "backends/render/GlRenderer.h"
#include "backends/ui/UiSystem.h"
#include "backends/window/UiEvents.h"
#include "backends/window/Window.h"
#include "settings/GameSettings.h"
#include "app/MapperSettings.h"
#include "engine/scene/Runtime.h"

namespace lk::app {

namespace {

using Clock = std::chrono::steady_clock;

struct PageRun {
  PageRun(Runtime& r, ScriptPlayer* s, const WindowRunOptions& o) : rt(r), script(s), options(o), renderer(r), input(r.GetLog()), ui(r) {}
  Runtime& rt;
  ScriptPlayer* script;
  WindowRunOptions options;
  Window window;
  GlRenderer renderer;
  SdlInputSource input;
  UiSystem ui;
  std::unique_ptr<audio::AudioDevice> sound;
  std::unique_ptr<SystemScope> drawing;
  GameSettings settings;
  unsigned settingsSeen = 0;
  Clock::time_point last, start;
  double frameTime = 1.0 / 60.0;
  std::uint64_t frames = 0;
  bool ended = false;
};

PageRun* page = nullptr;

void ApplySound(PageRun& p) {
  if (p.sound)
    p.sound->GetMixer().SetVolumeSettings(static_cast<float>(p.settings.masterVolume) / 100.0f,
                                          static_cast<float>(p.settings.effectsVolume) / 100.0f);
}

void End(PageRun& p, const char* why) {
  p.ended = true;
  emscripten_cancel_main_loop();
  p.rt.GetLog().Info(std::string("Run ended (") + why + ") after " + std::to_string(p.frames) + " frames");
  EM_ASM({ if (Module.onGameEnded) Module.onGameEnded(UTF8ToString($0)); }, why);
}

void Frame() {
  PageRun& p = *page;
  if (p.ended) return;
  Runtime& rt = p.rt;
  const double elapsed = std::chrono::duration<double>(Clock::now() - p.start).count();
  if (p.options.seconds && elapsed >= *p.options.seconds) return End(p, "time up");
  if (rt.App().QuitRequested()) return End(p, "the game quit");

  p.ui.SetScreenSize(p.window.PixelWidth(), p.window.PixelHeight());
  p.window.PollEvents([&](const SDL_Event& e) {
    if (p.options.ads && AdvertTakesEvent(*p.options.ads, e)) return;
    p.input.HandleEvent(e);
    RouteUiEvent(e, p.ui, p.window.PixelScaleX(), p.window.PixelScaleY());
  });

  if (p.script) p.script->RunDue(rt, rt.GetTime().RealTicks() + SecondsToTicks(p.frameTime));
  if (p.settingsSeen != GameSettings::Revision(rt.Prefs())) {
    p.settingsSeen = GameSettings::Revision(rt.Prefs());
    p.settings = GameSettings::Load(rt.Prefs());
    p.input.SetSettings(MapperSettingsFrom(p.settings));
    ApplySound(p);
  }
  p.input.Update(rt.GetInput(), static_cast<float>(p.frameTime));
  p.renderer.SetViewport(p.window.PixelWidth(), p.window.PixelHeight());
  rt.Frame(p.frameTime);
  ++p.frames;
  // The browser shows the canvas when the frame's callback returns: no swap to ask for.
  const auto now = Clock::now();
  // A tab in the background gets no frames; the first one after it is not a long frame.
  p.frameTime = std::min(0.25, std::chrono::duration<double>(now - p.last).count());
  p.last = now;
}

}  // namespace

std::filesystem::path ScreenshotPath(const std::filesystem::path& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::filesystem::path path = folder / ("screenshot-" + std::string(stamp) + ".png");
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(path, ec); ++n)
    path = folder / ("screenshot-" + std::string(stamp) + "-" + std::to_string(n) + ".png");
  return path;
}

WindowRunResult RunWindowed(Runtime& rt, ScriptPlayer* script, const WindowRunOptions& options) {
  WindowRunResult result;
  Log& log = rt.GetLog();
  page = new PageRun(rt, script, options);
  PageRun& p = *page;

  WindowDesc desc;
  desc.width = options.width;
  desc.height = options.height;
  desc.vsync = true;
  desc.samples = options.msaa;
  if (!p.window.Open(desc, result.error)) {
    result.end = WindowRunResult::End::NoWindow;
    return result;
  }
  if (!p.renderer.Init(result.error)) {
    result.error = "the renderer did not start: " + result.error;
    result.end = WindowRunResult::End::NoWindow;
    return result;
  }
  log.Info("Window " + std::to_string(p.window.PixelWidth()) + "x" + std::to_string(p.window.PixelHeight()) + ", " +
           p.window.Describe() + ", " + std::to_string(p.window.Samples()) + " samples per pixel");

  UiSystem& ui = p.ui;
  p.renderer.AddOverlay([&ui](int width, int height) {
    ui.SetScreenSize(width, height);
    return &ui.Build();
  });
  p.sound = audio::OpenDefaultAudio(rt);
  p.drawing = std::make_unique<SystemScope>(rt, p.renderer);
  if (script) {
    SdlInputSource& input = p.input;
    script->SetKeyRoute([&input](std::string_view key, bool held) { input.SetKey(key, held); });
    script->SetMenuRoute([&ui](std::string_view key) { MenuKey(ui, key); });
  }
  p.settings = GameSettings::Load(rt.Prefs());
  p.settingsSeen = GameSettings::Revision(rt.Prefs());
  p.input.SetSettings(MapperSettingsFrom(p.settings));
  ApplySound(p);

  p.start = p.last = Clock::now();
  EM_ASM({ if (Module.onGameStarted) Module.onGameStarted(); });
  // The browser's refresh paces the frames (0: requestAnimationFrame); never returns.
  emscripten_set_main_loop(Frame, 0, 1);
  return result;
}

}  // namespace lk::app

// The running game's report as JSON (the text lives until the next call); "{}" before the run.
extern "C" EMSCRIPTEN_KEEPALIVE const char* lk_web_report() {
  static std::string text;
  text = lk::app::page ? lk::app::BuildReport(lk::app::page->rt) : std::string("{}");
  return text.c_str();
}

// Where the first shown widget named `name` is on the page, in CSS pixels of the canvas:
// {"x", "y", "width", "height"}, or "null" when it is not shown. The tests tap there.
extern "C" EMSCRIPTEN_KEEPALIVE const char* lk_web_widget(const char* name) {
  static std::string text;
  text = "null";
  lk::app::PageRun* p = lk::app::page;
  if (!p || !name) return text.c_str();
  const std::optional<lk::PixelRect> r = p->ui.WidgetRect(name);
  if (!r) return text.c_str();
  const float sx = p->window.PixelScaleX() > 0 ? p->window.PixelScaleX() : 1.0f;
  const float sy = p->window.PixelScaleY() > 0 ? p->window.PixelScaleY() : 1.0f;
  text = "{\"x\":" + std::to_string(r->x / sx) + ",\"y\":" + std::to_string(r->y / sy) +
         ",\"width\":" + std::to_string(r->width / sx) + ",\"height\":" + std::to_string(r->height / sy) + "}";
  return text.c_str();
}
