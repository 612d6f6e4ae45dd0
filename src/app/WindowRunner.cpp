#include "app/WindowRunner.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

#include "app/HeadlessPicture.h"
#include "app/MapperSettings.h"
#include "app/Script.h"
#include "app/SystemScope.h"
#include "backends/ads/AdInput.h"
#include "backends/audio/AudioDevice.h"
#include "backends/input/SdlInputSource.h"
#include "backends/render/GlDebugPass.h"
#include "backends/render/GlRenderer.h"
#include "backends/ui/UiSystem.h"
#include "backends/window/UiEvents.h"
#include "backends/window/Window.h"
#include "settings/GameSettings.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/UI.h"

namespace lk::app {

namespace {

const char* EndName(WindowRunResult::End end) {
  switch (end) {
    case WindowRunResult::End::TimeUp: return "time up";
    case WindowRunResult::End::Quit: return "the game quit";
    case WindowRunResult::End::Closed: return "window closed";
    case WindowRunResult::End::NoWindow: return "no window";
  }
  return "";
}

bool SavePicture(GlRenderer& renderer, const std::filesystem::path& path, std::string& error) {
  ImageRgba picture;
  return renderer.Capture(picture, error) && WritePng(path, picture, error);
}

// A picture that is more than one colour (a banner still waiting for its image shows a blank).
bool HoldsPicture(const RawImage& raw) {
  if (raw.width <= 0 || raw.height <= 0 || raw.rgba.size() < 8) return false;
  for (std::size_t i = 4; i + 3 < raw.rgba.size(); i += 4)
    if (!std::equal(raw.rgba.begin() + static_cast<std::ptrdiff_t>(i), raw.rgba.begin() + static_cast<std::ptrdiff_t>(i + 4),
                    raw.rgba.begin()))
      return true;
  return false;
}

// The first of `names` that is not shown yet (with its picture, for a raw image), or nullptr.
const std::string* NotReady(Runtime& rt, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    bool ready = false;
    for (UIRect* rect : rt.FindObjectsOfType<UIRect>()) {
      const SceneObject& o = rect->GetObject();
      if (o.Name() != name) continue;
      const RawImage* raw = o.GetComponent<RawImage>();
      if (!raw || HoldsPicture(*raw)) ready = true;
    }
    if (!ready) return &name;
  }
  return nullptr;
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

  Window window;
  WindowDesc desc;
  desc.width = options.width;
  desc.height = options.height;
  desc.fullscreen = options.fullscreen;
  desc.vsync = options.vsync;
  desc.samples = options.msaa;
  if (!window.Open(desc, result.error)) {
    result.end = WindowRunResult::End::NoWindow;
    return result;
  }
  GlRenderer renderer(rt);
  if (!renderer.Init(result.error)) {
    result.error = "the renderer did not start: " + result.error;
    result.end = WindowRunResult::End::NoWindow;
    return result;
  }
  log.Info("Window " + std::to_string(window.PixelWidth()) + "x" + std::to_string(window.PixelHeight()) + ", " +
           window.Describe() + ", vsync " + (options.vsync ? "on" : "off") + ", " +
           std::to_string(window.Samples()) + " samples per pixel" + (window.Software() ? " (software rendering)" : ""));

  // The debug overlay draws over the 3D picture, under the UI.
  GlDebugPass debugPass;
  DebugOverlay overlay;
  overlay.shown = options.debugLayer;
  std::size_t debugLines = 0;
  if (std::string error; !debugPass.Init(error)) log.Warning("No debug overlay: " + error);
  renderer.AddWorldOverlay([&](const Matrix4& viewProjection, int width, int height) {
    if (!overlay.shown) return;
    const DebugLines& lines = overlay.Collect(rt);
    debugLines = lines.Count();
    debugPass.Draw(lines, viewProjection, width, height);
  });

  SdlInputSource input(log);
  UiSystem ui(rt);
  // The UI is laid out for the size the renderer draws at, inside the renderer's Render hook.
  renderer.AddOverlay([&ui](int width, int height) {
    ui.SetScreenSize(width, height);
    return &ui.Build();
  });
  // The adverts draw as widgets of the persistent scene, over the game's, in the same pass.
  // Without a sound card the game runs silent (the device says so in the log).
  const std::unique_ptr<audio::AudioDevice> sound = audio::OpenDefaultAudio(rt);
  SystemScope drawing(rt, renderer);
  if (script) {
    // Scripted keys go where the keyboard's go: into the key mapping and the menu focus.
    script->SetKeyRoute([&input](std::string_view key, bool held) { input.SetKey(key, held); });
    script->SetMenuRoute([&ui](std::string_view key) { MenuKey(ui, key); });
  }

  // The player's settings: the window opened with them (or with the command line's choice for
  // this run); sound levels and bindings apply now, and all of them again after each change.
  GameSettings settings = GameSettings::Load(rt.Prefs());
  unsigned settingsSeen = GameSettings::Revision(rt.Prefs());
  auto applySound = [&] {
    if (sound)
      sound->GetMixer().SetVolumeSettings(static_cast<float>(settings.masterVolume) / 100.0f,
                                          static_cast<float>(settings.effectsVolume) / 100.0f);
  };
  input.SetSettings(MapperSettingsFrom(settings));
  applySound();
  // The quality tier applies at once; "auto" is the fast one on a software rasteriser.
  auto applyQuality = [&] { renderer.SetQuality(ResolveQuality(settings.quality, window.Software())); };
  applyQuality();
  bool wasFullscreen = window.Fullscreen();
  auto applyChangedSettings = [&] {
    settingsSeen = GameSettings::Revision(rt.Prefs());
    const GameSettings next = GameSettings::Load(rt.Prefs());
    if (next.windowWidth != settings.windowWidth || next.windowHeight != settings.windowHeight ||
        next.fullscreen != settings.fullscreen || next.display != settings.display || next.vsync != settings.vsync) {
      window.ApplySettings(next.windowWidth, next.windowHeight, next.fullscreen, next.display, next.vsync,
                           [&log](const std::string& m) { log.Warning(m); });
      log.Info("Window " + std::to_string(window.PixelWidth()) + "x" + std::to_string(window.PixelHeight()) +
               (window.Fullscreen() ? ", fullscreen" : "") + ", vsync " + (next.vsync ? "on" : "off"));
    }
    settings = next;
    wasFullscreen = window.Fullscreen();
    input.SetSettings(MapperSettingsFrom(settings));
    applySound();
    applyQuality();
  };

  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  const auto start = last;
  std::optional<Clock::time_point> waitingSince;
  double frameTime = options.frameTime ? *options.frameTime : 1.0 / 60.0;
  for (;;) {
    // A fixed frame time counts the run in frames: the game's clock, not the wall's.
    const double elapsed = options.frameTime ? rt.GetTime().RealTime()
                                             : std::chrono::duration<double>(Clock::now() - start).count();
    if (options.seconds && elapsed >= *options.seconds) {
      const std::string* missing = NotReady(rt, options.waitFor);
      if (!missing) {
        result.end = WindowRunResult::End::TimeUp;
        break;
      }
      if (!waitingSince) waitingSince = Clock::now();
      if (std::chrono::duration<double>(Clock::now() - *waitingSince).count() > kWaitLimit) {
        result.end = WindowRunResult::End::TimeUp;
        result.error = "gave up waiting for \"" + *missing + "\" to show";
        log.Error("Run ended without \"" + *missing + "\" shown after " + std::to_string(static_cast<int>(kWaitLimit)) +
                  " s of waiting");
        break;
      }
    }
    if (rt.App().QuitRequested()) {
      result.end = WindowRunResult::End::Quit;
      break;
    }
    // Pointers land on the layout of the last frame drawn, which is what the player sees.
    ui.SetScreenSize(window.PixelWidth(), window.PixelHeight());
    const Window::Requests requests = window.PollEvents([&](const SDL_Event& e) {
      if (options.onPlayerPress && IsPlayerPress(e) && options.onPlayerPress()) return;
      // A full-screen advert has the keys, as an advert's own screen has on a phone: neither the
      // game nor the menu focus under it sees them. Pointers reach its buttons through the UI.
      if (options.ads && AdvertTakesEvent(*options.ads, e)) return;
      input.HandleEvent(e);
      RouteUiEvent(e, ui, window.PixelScaleX(), window.PixelScaleY());
    });
    if (requests.close) {
      result.end = WindowRunResult::End::Closed;
      break;
    }
    if (window.Fullscreen() != wasFullscreen) {
      // F11 is the fullscreen setting too: keep it, so the settings and the next start agree.
      wasFullscreen = window.Fullscreen();
      settings.fullscreen = wasFullscreen;
      settings.Save(rt.Prefs());
      settingsSeen = GameSettings::Revision(rt.Prefs());
    }

    if (script) script->RunDue(rt, rt.GetTime().RealTicks() + SecondsToTicks(frameTime));
    if (settingsSeen != GameSettings::Revision(rt.Prefs())) applyChangedSettings();
    input.Update(rt.GetInput(), static_cast<float>(frameTime));
    if (options.beforeFrame) options.beforeFrame();
    renderer.SetViewport(window.PixelWidth(), window.PixelHeight());
    rt.Frame(frameTime);
    ++result.frames;
    if (options.afterFrame) options.afterFrame();
    if (rt.GetInput().GetKeyDown("F3")) {
      overlay.Cycle();
      log.Info(overlay.shown ? "Debug layer " + std::string(DebugLayerName(*overlay.shown)) : std::string("Debug layer off"));
    }

    // F12 from the keyboard or a script: the picture just drawn, before the swap.
    if (requests.screenshot || rt.GetInput().GetKeyDown("F12"))
      SaveScreenshot(rt, [&](const std::filesystem::path& path, std::string& error) {
        return SavePicture(renderer, path, error);
      });
    window.Swap();

    if (settings.frameCap > 0) {
      const auto due = last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / settings.frameCap));
      std::this_thread::sleep_until(due);
    }
    const auto now = Clock::now();
    if (!options.frameTime) frameTime = std::chrono::duration<double>(now - last).count();
    last = now;
  }

  if (options.screenshot) {
    // The buffer shown last is gone after the swap; the final state is drawn once more to read it.
    renderer.SetViewport(window.PixelWidth(), window.PixelHeight());
    renderer.Render();
    std::string error;
    if (SavePicture(renderer, *options.screenshot, error))
      log.Info("Screenshot saved to " + options.screenshot->string());
    else
      result.error = "screenshot not written: " + error;
    if (overlay.shown)
      log.Info("Debug layer " + std::string(DebugLayerName(*overlay.shown)) + " drew " + std::to_string(debugLines) +
               " lines");
  }
  if (script) {
    script->SetKeyRoute({});
    script->SetMenuRoute({});
  }
  log.Info("Run ended (" + std::string(EndName(result.end)) + ") after " + std::to_string(result.frames) + " frames");
  return result;
}

}  // namespace lk::app
