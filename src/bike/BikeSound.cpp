// The engine's three loops following engine speed, the gear change and the crash sound.
#include "bike/BikeControl.h"

#include "engine/scene/Runtime.h"

using lk::Clamp;
using lk::Lerp;
using lk::Toward;

void BikeControl::EngineSound() {
  const BikeSetting& s = bikeSetting;
  lk::AudioSource& idle = *bikeSounds.IdleEngine;
  lk::AudioSource& low = *bikeSounds.LowEngine;
  lk::AudioSource& high = *bikeSounds.HighEngine;
  const float span = s.shiftUpRPM - s.idleRPM;
  // Idle speed gives 1.2 and the shift-up speed 2.2; with 700 and 4000 rpm, 2350 rpm gives 1.7.
  // The clamp returns exactly 1 at its floor, which the equality test below relies on.
  Pitch_ = Clamp((span != 0.0f ? (motorRPM - s.idleRPM) / span : 0.0f) + 1.2f, 1.0f, 10.0f);
  // Counts down per physics step, not by time: about ten steps after an upshift, twenty after a
  // downshift. Until it reaches zero the low loop plays even under throttle.
  shiftTime_ = Toward(shiftTime_, 0.0f, 0.1f);
  if (Pitch_ == 1.0f || currentGear == 0) {
    idle.SetVolume(Lerp(idle.Volume(), 0.1f, 0.1f));
    low.SetVolume(Lerp(low.Volume(), 0.1f, 0.1f));
    high.SetVolume(Lerp(high.Volume(), 0.0f, 0.1f));
    return;
  }
  idle.SetVolume(Lerp(idle.Volume(), 1.0f - 2.0f * Pitch_, 0.1f));
  if ((Pitch_ > PitchDelay_ || accel_ > 0.0f) && shiftTime_ == 0.0f) {
    low.SetVolume(Lerp(low.Volume(), 0.0f, 0.2f));
    high.SetVolume(Lerp(high.Volume(), 0.1f, 0.2f));
  } else {
    low.SetVolume(Lerp(low.Volume(), 0.1f, 0.2f));
    high.SetVolume(Lerp(high.Volume(), 0.0f, 0.2f));
  }
  high.pitch = Pitch_;
  low.pitch = Pitch_;
  PitchDelay_ = Pitch_;
}

void BikeControl::PlayGearSound() {
  if (bikeSounds.switchGear) bikeSounds.switchGear->Play();
}

// Every reported contact plays at the same volume, however light, and `crash` is not touched here.
void BikeControl::OnCollisionEnter(const lk::Collision&) {
  if (!bikeSounds.lowCrash) return;
  bikeSounds.lowCrash->SetVolume(0.4f);
  bikeSounds.lowCrash->Play();
}
