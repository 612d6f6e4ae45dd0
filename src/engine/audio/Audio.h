// Audio model: clips, sources and the global listener volume.
//
// Sources keep their own playing state against the runtime's real clock, so a run without an
// audio device (headless, tests) still knows what is playing. An `AudioOutput` back-end (the SDL
// mixer in windowed runs) is told of every start, stop and one-shot and mixes the sound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Component.h"

namespace lk {

/// A sound: mono float samples at `sampleRate`. A clip with no samples still has a length.
struct AudioClip {
  std::string name;
  float length = 1.0f;  ///< [s]
  int sampleRate = 44100;
  std::vector<float> samples;
};
using AudioClipRef = std::shared_ptr<const AudioClip>;

class AudioSource;

/// The device side of audio.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  /// `source` starts playing its clip after `delay` seconds. [s]
  virtual void Play(AudioSource& source, double delay) = 0;
  virtual void Stop(AudioSource& source) = 0;
  /// A one-shot of `clip` on `source` at `volumeScale` (times the source's volume).
  virtual void PlayOneShot(AudioSource& source, const AudioClipRef& clip, float volumeScale) = 0;
  /// The source is going away.
  virtual void Forget(AudioSource& source) = 0;
  virtual void SetListenerVolume(float volume) = 0;
};

/// Global audio state of a runtime: the listener volume and the output.
class AudioSystem {
 public:
  /// Global volume. [Limit: 0..1]
  float ListenerVolume() const { return listenerVolume_; }
  void SetListenerVolume(float v);
  /// The output, or nullptr when silent.
  AudioOutput* Output() const { return output_; }
  void SetOutput(AudioOutput* output);

 private:
  float listenerVolume_ = 1.0f;
  AudioOutput* output_ = nullptr;
};

class AudioSource final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "AudioSource"; }

  AudioClipRef clip;
  bool loop = false;
  bool playOnCreate = false;
  /// Pitch; the clip plays `pitch` times faster. [Limit: > 0 for playback]
  float pitch = 1.0f;

  /// Volume. [Limit: 0..1, clamped]
  float Volume() const { return volume_; }
  void SetVolume(float v);

  /// Starts the clip from the beginning.
  void Play() { PlayDelayed(0.0); }
  /// Starts the clip after `delay` seconds of real time. [s]
  void PlayDelayed(double delay);
  /// Plays `c` once over whatever is playing, at `volumeScale` times the source volume.
  void PlayOneShot(const AudioClipRef& c, float volumeScale = 1.0f);
  /// Stops the clip (one-shots finish on their own).
  void Stop();
  /// True from Play until the clip ends (forever when looping), including a delayed start.
  bool IsPlaying() const;

  struct OneShotRecord {
    std::string clip;
    float volume;
    double time;  ///< real time of the call [s]
  };
  /// Recent one-shots, oldest first (at most 32), for tests and reports.
  const std::vector<OneShotRecord>& OneShots() const { return oneShots_; }

 protected:
  void OnCreate() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  float volume_ = 1.0f;
  bool playing_ = false;
  double startTime_ = 0.0;
  std::vector<OneShotRecord> oneShots_;
};

}  // namespace lk
