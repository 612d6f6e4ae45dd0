#include "app/HeadlessRunner.h"

#include <csignal>
#include <limits>
#include <optional>
#include <string>

#include "app/HeadlessPicture.h"
#include "app/MapperSettings.h"
#include "app/Script.h"
#include "backends/input/InputMapper.h"
#include "backends/ui/UiSystem.h"
#include "settings/GameSettings.h"
#include "engine/scene/Runtime.h"
#include "engine/core/Time.h"

namespace lk::app {

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int sig) { stopSignal = sig; }

const char* EndName(HeadlessRunResult::End end) {
  switch (end) {
    case HeadlessRunResult::End::TimeUp: return "time up";
    case HeadlessRunResult::End::Quit: return "the game quit";
    case HeadlessRunResult::End::Signal: return "stop signal";
  }
  return "";
}

}  // namespace

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

HeadlessRunResult RunHeadless(Runtime& rt, ScriptPlayer* script, const HeadlessRunOptions& options, const FrameHooks& hooks) {
  HeadlessRunResult result;
  if (!(options.frameTime >= kMinFrameTime)) {
    rt.GetLog().Error("Run not started: a frame time of " + std::to_string(options.frameTime) +
                      " s would never cover the run (at least " + std::to_string(kMinFrameTime) + " s)");
    return result;
  }
  const double frameTime = options.frameTime;
  const Ticks frame = SecondsToTicks(frameTime);
  // Without a length the run goes on until the game quits: an end no clock reaches.
  const Ticks end = options.seconds ? SecondsToTicks(*options.seconds) : std::numeric_limits<Ticks>::max();
  // Scripted keys go through the same mapping as a real keyboard: "hold Up" ramps "Vertical".
  InputMapper keyboard(MapperSettingsFrom(GameSettings::Load(rt.Prefs())));
  unsigned settingsSeen = GameSettings::Revision(rt.Prefs());
  if (script) script->SetKeyRoute([&keyboard](std::string_view key, bool held) { keyboard.SetKey(key, held); });
  // ... and move the menu focus as on a 1280 x 720 window.
  std::optional<UiSystem> menus;
  if (script) {
    menus.emplace(rt);
    menus->SetScreenSize(1280, 720);
    script->SetMenuRoute([&menus](std::string_view key) { MenuKey(*menus, key); });
  }
  // Drawn only when a picture is asked for.
  std::optional<HeadlessPicture> picture;
  for (;;) {
    const Ticks now = rt.GetTime().RealTicks();
    if (now >= end) {
      result.end = HeadlessRunResult::End::TimeUp;
      break;
    }
    if (rt.App().QuitRequested()) {
      result.end = HeadlessRunResult::End::Quit;
      break;
    }
    if (stopSignal) {
      result.end = HeadlessRunResult::End::Signal;
      break;
    }
    // The frame about to run shows the clock at now + frame: everything due by then goes in
    // first, so a key tapped at time t is down in the frame that reaches t.
    if (script) script->RunDue(rt, now + frame);
    if (settingsSeen != GameSettings::Revision(rt.Prefs())) {
      settingsSeen = GameSettings::Revision(rt.Prefs());
      keyboard.SetSettings(MapperSettingsFrom(GameSettings::Load(rt.Prefs())));
    }
    if (hooks.before) hooks.before();
    keyboard.Update(rt.GetInput(), static_cast<float>(frameTime));
    rt.Frame(frameTime);
    ++result.frames;
    if (hooks.after) hooks.after();
    // F12 (a scripted key) saves a picture of the frame just run, as in a window.
    if (rt.GetInput().GetKeyDown("F12")) {
      if (!picture) picture.emplace(rt, menus ? &*menus : nullptr);
      SaveScreenshot(rt, [&](const std::filesystem::path& path, std::string& error) { return picture->Take(path, error); });
    }
  }
  std::string text = "Run ended (" + std::string(EndName(result.end)) + ") after " + std::to_string(result.frames) +
                     " frames";
  if (script && script->Remaining() > 0)
    text += "; " + std::to_string(script->Remaining()) + " script actions were not reached";
  rt.GetLog().Info(text);
  if (script) {
    script->SetKeyRoute({});
    script->SetMenuRoute({});
  }
  return result;
}

}  // namespace lk::app
