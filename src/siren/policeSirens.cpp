#include "siren/policeSirens.h"

#include <algorithm>
#include <string>

#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

lk::Ref<policeSirens> policeSirens::Instance;

namespace {

// Timing 1, the only one the game uses: every light waits this long between changes. [s]
constexpr float kBlinkWait = 0.2f;
// Ten frames of 0.02 s sum to a hair above or below 0.2 in float; count that as the full wait.
constexpr float kTimerSlack = 1e-5f;
// The sound comes in a moment after the siren is switched on. [s]
constexpr double kSoundDelay = 1.0;

}  // namespace

const lk::OperationTable* policeSirens::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<policeSirens>()
                                              .Add("AlarmSet", &policeSirens::AlarmSet)
                                              .Add("ToggleSirens", &policeSirens::ToggleSirens)
                                              .Add("AlarmOn", &policeSirens::AlarmOn)
                                              .Add("AlarmOff", &policeSirens::AlarmOff)
                                              .Add("setLightState", &policeSirens::setLightState)
                                              .Add("SirenCounterReset", &policeSirens::SirenCounterReset)
                                              .Build();
  return &table;
}

void policeSirens::OnCreate() {
  Instance = this;
  vehicleID = 1;
  sirenAudio = GetComponent<lk::AudioSource>();
  const std::string& where = GetObject().Name();
  if (!sirenAudio) GetLog().Error("policeSirens on " + where + ": no audio source on its object; the siren is silent");
  for (std::size_t i = 0; i < Sirens.size(); ++i)
    if (!Sirens[i]) GetLog().Error("policeSirens on " + where + ": light " + std::to_string(i) + " is missing; it is skipped");
  SirenCounterReset(true);
  if (GetRuntime().ActiveSceneName() == "Simple") {
    StartSound(kSoundDelay);
  } else {
    StopSound();
  }
}

void policeSirens::SirenCounterReset(bool init) {
  for (std::size_t i = 0; i < Sirens.size(); ++i) {
    // Lights added after the records were made get theirs here rather than reading past the end.
    if (init || i >= SirenTimer.size()) SirenTimer.emplace_back();
    SirenTimer[i].enabled = true;
    SirenTimer[i].timer = kBlinkWait;
  }
}

void policeSirens::Update() {
  if (!moop_enabled) return;
  const float dt = GetRuntime().GetTime().DeltaTime();
  const std::size_t n = std::min(Sirens.size(), SirenTimer.size());
  for (std::size_t i = 0; i < n; ++i) {
    SirenTiming& t = SirenTimer[i];
    if (t.enabled) t.timer -= dt;
    if (t.timer > kTimerSlack || !t.enabled) continue;
    t.enabled = false;
    // The last light restarts the cycle; time past the wait is dropped, not carried over.
    if (i == Sirens.size() - 1) SirenCounterReset(false);
    if (lk::FlareLight* light = Sirens[i].Get()) light->brightness = light->brightness > 0.0f ? 0.0f : brightness;
  }
}

void policeSirens::AlarmSet() {
  moop_enabled = !moop_enabled;
  if (moop_enabled)
    StartSound(kSoundDelay);
  else
    StopSound();
  ShowIcons();
  ShowLights(moop_enabled);
}

void policeSirens::ToggleSirens() {
  moop_enabled = !moop_enabled;
  setLightState(moop_enabled);
  if (moop_enabled)
    StartSound(0.0);
  else
    StopSound();
}

void policeSirens::AlarmOn() {
  if (moop_enabled) StartSound(kSoundDelay);
}

void policeSirens::AlarmOff() {
  if (moop_enabled) StopSound();
}

void policeSirens::setLightState(bool state) {
  for (const auto& light : Sirens)
    if (light) light->SetEnabled(state);
}

void policeSirens::ShowIcons() const {
  // The "off" icon while the siren is on.
  if (SirenOffPng) SirenOffPng->SetActive(moop_enabled);
  if (SirenONPng) SirenONPng->SetActive(!moop_enabled);
}

void policeSirens::ShowLights(bool shown) const {
  for (const auto& light : Sirens)
    if (light) light->GetObject().SetActive(shown);
}

void policeSirens::StopSound() const {
  if (!sirenAudio) return;
  sirenAudio->Stop();
  sirenAudio->SetEnabled(false);
}

void policeSirens::StartSound(double delay) const {
  if (!sirenAudio) return;
  sirenAudio->SetEnabled(true);
  sirenAudio->PlayDelayed(delay);
}
