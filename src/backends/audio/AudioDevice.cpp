#include "backends/audio/AudioDevice.h"

#include <SDL.h>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include <cstring>
#include <string>

namespace lk::audio {

namespace {

std::string SdlError() {
  const char* e = SDL_GetError();
  return e && *e ? e : "unknown error";
}

#if defined(__linux__)
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
#endif

// On a machine without a sound card alsa-lib writes a screenful of configuration errors to
// stderr while SDL probes it; SDL's own error says what matters and goes to the log. The library
// stays loaded: SDL uses this same copy, and the handler must stay valid while it does.
void QuietAlsa() {
#if defined(__linux__)
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  void* alsa = dlopen("libasound.so.2", RTLD_NOW);
  if (!alsa) return;
  if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&IgnoreAlsaMessage);
#endif
}

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::Open(Runtime& rt) {
  Log& log = rt.GetLog();
  std::unique_ptr<AudioDevice> self(new AudioDevice(rt));
  QuietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log.Warning("Audio: no audio device (" + SdlError() + "); running silent");
    return nullptr;
  }
  self->initialised_ = true;

  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;  // about 23 ms: short enough for a gear change, long enough not to starve
  want.callback = &AudioDevice::Callback;
  want.userdata = self.get();
  SDL_AudioSpec have{};
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(
      nullptr, 0, &want, &have,
      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device == 0) {
    log.Warning("Audio: no audio device (" + SdlError() + "); running silent");
    return nullptr;  // the destructor balances the subsystem start
  }
  self->device_ = device;
  self->channels_ = have.channels;
  // The device starts paused, so the callback cannot see the mixer half made.
  self->mixer_ = std::make_unique<Mixer>(have.freq);
  rt.AddSystem(*self->mixer_);
  rt.Audio().SetOutput(self->mixer_.get());
  // Loops started before there was a device (as a scene was built) are heard from here on.
  for (AudioSource* s : rt.FindObjectsOfType<AudioSource>())
    if (s->loop && s->IsPlaying()) self->mixer_->Play(*s, 0.0);
  const char* driver = SDL_GetCurrentAudioDriver();
  log.Info("Audio: " + std::string(driver ? driver : "?") + " device, " + std::to_string(have.freq) + " Hz, " +
           std::to_string(have.channels) + " channels");
  SDL_PauseAudioDevice(device, 0);
  return self;
}

AudioDevice::~AudioDevice() {
  if (device_) SDL_CloseAudioDevice(device_);  // waits for a running callback to return
  if (mixer_) {
    if (rt_->Audio().Output() == mixer_.get()) rt_->Audio().SetOutput(nullptr);
    rt_->RemoveSystem(*mixer_);
  }
  if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::Callback(void* self, std::uint8_t* stream, int bytes) {
  auto* device = static_cast<AudioDevice*>(self);
  int frameBytes = static_cast<int>(sizeof(float)) * device->channels_;
  if (!device->mixer_ || frameBytes <= 0) {
    std::memset(stream, 0, static_cast<std::size_t>(bytes));
    return;
  }
  device->mixer_->Mix(reinterpret_cast<float*>(stream), bytes / frameBytes, device->channels_);
}

}  // namespace lk::audio
