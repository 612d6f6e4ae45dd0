// The sound card: an SDL audio device (32-bit float, the device's own rate and channel count)
// whose callback pulls the mixer. Windowed runs only; headless runs have no output at all and
// the audio sources keep their playing state by themselves.
#pragma once

#include <cstdint>
#include <memory>

#include "backends/audio/Mixer.h"
#include "engine/scene/Runtime.h"

namespace lk::audio {

class AudioDevice {
 public:
  /// Opens the default device with a mixer, makes the mixer `rt`'s audio output (taking up loops
  /// already playing) and hooks it into the frame; nullptr, with one log line, when there is no
  /// device. Destroy before `rt`.
  static std::unique_ptr<AudioDevice> Open(Runtime& rt);
  /// Stops the callback, detaches the mixer from the runtime and closes the device.
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  /// The mixer the device pulls, which is the runtime's audio output.
  Mixer& GetMixer() { return *mixer_; }
  /// Frames per second of the device. [Hz]
  int SampleRate() const { return mixer_->SampleRate(); }
  /// Output channels of the device (the mix is mono, copied to each).
  int Channels() const { return channels_; }

 private:
  explicit AudioDevice(Runtime& rt) : rt_(&rt) {}
  static void Callback(void* self, std::uint8_t* stream, int bytes);

  Runtime* rt_;
  bool initialised_ = false;
  std::uint32_t device_ = 0;  // SDL_AudioDeviceID; 0 when none
  int channels_ = 0;
  std::unique_ptr<Mixer> mixer_;
};

/// The windowed runner's one call: AudioDevice::Open(rt), which also says in the log when the
/// game runs silent.
inline std::unique_ptr<AudioDevice> OpenDefaultAudio(Runtime& rt) { return AudioDevice::Open(rt); }

}  // namespace lk::audio
