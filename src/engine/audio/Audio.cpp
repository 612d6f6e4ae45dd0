/*
 * Keeps the playing state of sources by the real clock and passes changes on to an output when one
 * is attached. Each call to the output is guarded, so the state stays right without a device.
 */
#include "engine/audio/Audio.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Mathf.h"
#include "engine/scene/Runtime.h"

namespace lk {

// NaN passes through Clamp01; a mixer fed NaN plays noise, so it counts as silence.
static float ClampVolume(float v) { return std::isnan(v) ? 0.0f : Clamp01(v); }

void AudioSystem::SetListenerVolume(float v) {
  listenerVolume_ = ClampVolume(v);
  if (output_) output_->SetListenerVolume(listenerVolume_);
}

void AudioSystem::SetOutput(AudioOutput* output) {
  output_ = output;
  // An output attached late still gets the volume set before it came.
  if (output_) output_->SetListenerVolume(listenerVolume_);
}

void AudioSource::SetVolume(float v) { volume_ = ClampVolume(v); }

void AudioSource::OnCreate() {
  if (playOnCreate && Enabled()) Play();
}

void AudioSource::PlayDelayed(double delay) {
  if (!IsActiveAndEnabled() || !clip) return;  // a disabled or empty source cannot play
  if (delay < 0.0) delay = 0.0;
  playing_ = true;
  startTime_ = GetRuntime().GetTime().RealTime() + delay;
  if (auto* out = GetRuntime().Audio().Output()) out->Play(*this, delay);
}

void AudioSource::PlayOneShot(const AudioClipRef& c, float volumeScale) {
  if (!c || !IsActiveAndEnabled()) return;
  // Drops only the oldest record; the output is not told, so its sound goes on.
  if (oneShots_.size() >= 32) oneShots_.erase(oneShots_.begin());
  oneShots_.push_back({c->name, volumeScale, GetRuntime().GetTime().RealTime()});
  if (auto* out = GetRuntime().Audio().Output()) out->PlayOneShot(*this, c, volumeScale);
}

void AudioSource::Stop() {
  // The flag stays true after a clip runs out by time, so Stop still reaches the output then.
  if (!playing_) return;
  playing_ = false;
  if (auto* out = GetRuntime().Audio().Output()) out->Stop(*this);
}

bool AudioSource::IsPlaying() const {
  if (!playing_ || !clip) return false;  // the clip may be swapped out while playing
  if (loop) return true;
  double now = GetRuntime().GetTime().RealTime();
  // A 3 s clip at pitch 2 lasts 1.5 s; a pitch of zero or below uses the plain length, avoiding a
  // division by zero.
  double duration = pitch > 0.0f ? clip->length / pitch : clip->length;
  return now < startTime_ + duration;
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() {
  if (auto* out = GetRuntime().Audio().Output()) out->Forget(*this);
}

}  // namespace lk
