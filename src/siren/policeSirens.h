// Police siren and light bar of the ride's bike: the siren sound, a row of flare lights that
// blink while the siren is on, and the HUD siren button's two icons (the session controller hands
// the siren its icons when the ride starts).
//
// Lifecycle: on from creation. The sound starts 1 s after creation only in the scene "Simple";
// elsewhere the audio source is stopped and disabled until the siren is switched off and on again.
// While the siren is off the blink state is frozen (timers stop, lights keep their brightness).
#pragma once

#include <vector>

#include "engine/audio/Audio.h"
#include "engine/scene/Component.h"
#include "engine/render/Light.h"
#include "engine/scene/Scene.h"

class policeSirens final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "policeSirens"; }
  const lk::OperationTable* Operations() const override;

  /// Countdown of one light of the bar.
  struct SirenTiming {
    bool enabled = false;  ///< the countdown is running
    float timer = 0.0f;    ///< time left until the light's next change [s]
  };

  /// The most recently created siren.
  static lk::Ref<policeSirens> Instance;

  /// The siren is on; the lights blink only while it is true.
  bool moop_enabled = true;
  /// Blink timing (1: every light waits 0.2 s between changes); set to 1 at creation.
  int vehicleID = 1;
  /// Brightness of a lit light. [Limit: > 0]
  float brightness = 0.5f;
  /// The lights of the bar, in blink order (set by the scene).
  std::vector<lk::Ref<lk::FlareLight>> Sirens;
  /// One countdown per light, same order as Sirens.
  std::vector<SirenTiming> SirenTimer;
  /// The audio source on this object, taken at creation.
  lk::Ref<lk::AudioSource> sirenAudio;
  /// The siren button's icons: "off" is shown while the siren is on, "on" while it is off.
  lk::Ref<lk::SceneObject> SirenOffPng;
  lk::Ref<lk::SceneObject> SirenONPng;

  /// Switches siren and lights on or off together (the HUD siren button).
  void AlarmSet();
  /// Flips the siren; lights' flare components and the sound follow, the sound starting at once.
  void ToggleSirens();
  /// While the siren is on: enables the audio source and starts the sound after 1 s.
  void AlarmOn();
  /// While the siren is on: stops the sound and disables the audio source.
  void AlarmOff();
  /// Enables or disables the flare component of every light.
  void setLightState(bool state);
  /// Restarts every light's countdown at 0.2 s; `init` first appends one record per light.
  void SirenCounterReset(bool init);

 protected:
  void OnCreate() override;
  void Update() override;

 private:
  void ShowIcons() const;
  void ShowLights(bool shown) const;
  void StopSound() const;
  void StartSound(double delay) const;
};
