// The software mixer behind the audio device: the runtime's AudioOutput in windowed runs.
//
// Two sides, two threads:
//   game side (the runtime's thread): the AudioOutput calls and Update(), which reads each known
//     source's volume, pitch, loop flag and clip once a frame and hands them, with the starts,
//     stops and one-shots since the last call, to the mixing side under a lock held for a copy.
//   mixing side (the device's callback thread): Mix(), which takes that hand-over under the same
//     short lock and then mixes its own voice records; it never reads an AudioSource.
// Voices are mono clips resampled by linear interpolation (pitch times the clip's rate over the
// mixer's); gain changes ramp over a few milliseconds so volume steps do not click; the sum goes
// through the listener volume and a soft clipper. Clip memory is never freed on the mixing side:
// clips it lets go of are handed back and released in Update().
//
// Lifetime: the mixer holds the sources it has heard of until they are forgotten, which each
// source does as it dies while the mixer is its runtime's output. So it stays the output until
// it is destroyed (AudioDevice takes care of the order).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/scene/Runtime.h"

namespace lk::audio {

class Mixer final : public AudioOutput, public RuntimeSystem {
 public:
  /// A mixer producing `sampleRate` frames per second. [Hz] [Limit: 8000..192000]
  explicit Mixer(int sampleRate = 44100);
  ~Mixer() override;
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // -- game side --
  /// Starts `source`'s clip from the beginning `delay` seconds from the next mix, to the sample. [s]
  void Play(AudioSource& source, double delay) override;
  /// Fades out `source`'s clip (its one-shots play on).
  void Stop(AudioSource& source) override;
  /// Plays `clip` once at `volumeScale` times the source's live volume. [Limit: 0..1, clamped]
  void PlayOneShot(AudioSource& source, const AudioClipRef& clip, float volumeScale) override;
  /// Drops `source`: its clip fades out, its one-shots finish at their last volume and pitch.
  void Forget(AudioSource& source) override;
  /// Volume of the whole mix. [Limit: 0..1, clamped]
  void SetListenerVolume(float volume) override;
  /// The player's volume settings: `master` scales the whole mix (on top of the listener volume),
  /// `effects` the one-shot sounds (clicks, pickups, crashes). [Limit: 0..1, clamped]
  void SetVolumeSettings(float master, float effects);
  /// Reads the live parameters of every known source and publishes them; once a frame.
  void Update();
  /// Runs Update after the frame's game code, so this frame's pitches and volumes are heard.
  void Render() override { Update(); }

  // -- mixing side --
  /// Overwrites `out` with the next `frames` frames of `channels` interleaved samples. [Limit: -1..1]
  void Mix(float* out, int frames, int channels);

  /// Frames per second. [Hz]
  int SampleRate() const { return sampleRate_; }
  /// Voices sounding or waiting to start after the last Mix.
  int ActiveVoices() const { return activeVoices_.load(std::memory_order_relaxed); }
  /// Frames mixed so far.
  std::uint64_t FramesMixed() const { return framesMixed_.load(std::memory_order_relaxed); }

 private:
  enum class EventKind : std::uint8_t { Play, Stop, OneShot, Forget, Clip };
  struct Event {
    EventKind kind;
    std::uint32_t source;
    AudioClipRef clip;
    std::int64_t delayFrames = 0;
    float volume = 1.0f;
    float pitch = 1.0f;
    float scale = 1.0f;
    bool loop = false;
  };
  struct Params {
    std::uint32_t source;
    float volume;
    float pitch;
    bool loop;
  };
  struct Known {
    AudioSource* source;
    std::uint32_t id;
    const AudioClip* clip;  // last clip seen, to notice a swap
  };
  struct Voice {
    std::uint32_t source = 0;  // 0: detached from its source (fading out, or an orphaned one-shot)
    AudioClipRef clip;
    double position = 0.0;    // [clip samples]
    std::int64_t delay = 0;   // [frames] before the first sample
    float volume = 1.0f;
    float scale = 1.0f;
    float pitch = 1.0f;
    float gain = 0.0f;
    float target = 0.0f;
    float gainStep = 0.0f;
    int rampLeft = 0;
    bool loop = false;
    bool oneShot = false;
    bool releasing = false;
  };

  std::uint32_t IdOf(AudioSource& source);
  const Known* Find(const AudioSource& source) const;
  void Apply(Event& e);
  void ApplyParams();
  Voice* MainVoice(std::uint32_t source);
  void Release(Voice& v);
  void Retarget(Voice& v);
  void Drop(Voice& v);
  bool MixVoice(Voice& v, float* acc, int frames);

  const int sampleRate_;

  // game side
  std::vector<Known> known_;  // sorted by id (ids only grow)
  std::vector<Event> pending_;
  std::vector<Params> params_;
  std::vector<AudioClipRef> released_;
  std::uint32_t nextId_ = 1;

  // hand-over, under mutex_
  std::mutex mutex_;
  std::vector<Event> inbox_;
  std::vector<Params> sharedParams_;
  std::vector<AudioClipRef> graveyard_;
  std::atomic<float> listener_{1.0f};
  std::atomic<float> master_{1.0f};
  std::atomic<float> effects_{1.0f};

  // mixing side
  std::vector<Event> applying_;
  std::vector<Params> mixParams_;
  std::vector<Voice> voices_;
  std::vector<AudioClipRef> dead_;
  std::vector<float> scratch_;
  float listenerGain_ = 1.0f;
  float effectsGain_ = 1.0f;  // this Mix's one-shot gain
  float listenerStep_ = 0.0f;
  float listenerTarget_ = 1.0f;
  int listenerRampLeft_ = 0;
  std::atomic<int> activeVoices_{0};
  std::atomic<std::uint64_t> framesMixed_{0};
};

}  // namespace lk::audio
