// The SDL back-end without a sound card: SDL's dummy driver stands in for a device that opens,
// and a driver name that does not exist for a machine with none.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "backends/audio/AudioDevice.h"
#include "support/TestWorld.h"

namespace lk::test {
namespace {

// Sets SDL's audio driver choice for one test.
class AudioDriver {
 public:
  explicit AudioDriver(const char* name) {
    if (const char* old = std::getenv("SDL_AUDIODRIVER")) old_ = old, hadOld_ = true;
    setenv("SDL_AUDIODRIVER", name, 1);
  }
  ~AudioDriver() {
    if (hadOld_)
      setenv("SDL_AUDIODRIVER", old_.c_str(), 1);
    else
      unsetenv("SDL_AUDIODRIVER");
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

TEST(AudioDeviceTest, NoDeviceMeansSilentWithOneLogLine) {
  AudioDriver driver("no-such-driver");
  TestWorld w;
  EXPECT_EQ(audio::OpenDefaultAudio(w.runtime), nullptr);
  EXPECT_EQ(w.runtime.Audio().Output(), nullptr);
  int lines = 0;
  for (const LogLine& l : w.GetLog().Lines())
    if (l.text.rfind("Audio: no audio device (", 0) == 0 && l.text.ends_with("); running silent")) ++lines;
  EXPECT_EQ(lines, 1);

  // Sources still keep their playing state with no output.
  auto& s = w.ActiveScene().CreateObject("Speaker").AddComponent<AudioSource>();
  s.clip = std::make_shared<AudioClip>(AudioClip{"beep", 0.5f, 44100, {}});
  s.Play();
  EXPECT_TRUE(s.IsPlaying());
}

TEST(AudioDeviceTest, AnOpenDeviceTakesUpPlayingLoopsAndPullsTheMixerUntilClosed) {
  AudioDriver driver("dummy");
  TestWorld w;
  // A loop that started with the scene, before there was a device.
  auto& s = w.ActiveScene().CreateObject("Speaker").AddComponent<AudioSource>();
  s.clip = std::make_shared<AudioClip>(AudioClip{"hum", 1.0f, 44100, std::vector<float>(44100, 0.2f)});
  s.loop = true;
  s.Play();

  std::unique_ptr<audio::AudioDevice> device = audio::OpenDefaultAudio(w.runtime);
  if (!device) GTEST_SKIP() << "this SDL has no dummy audio driver";
  ASSERT_EQ(w.runtime.Audio().Output(), &device->GetMixer());
  EXPECT_GT(device->SampleRate(), 0);
  EXPECT_GT(device->Channels(), 0);
  EXPECT_TRUE(w.Logged("Audio: dummy device"));
  w.Step();  // the mixer hears of it in the frame's Render hook
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (device->GetMixer().ActiveVoices() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(device->GetMixer().ActiveVoices(), 1);
  EXPECT_GT(device->GetMixer().FramesMixed(), 0u);

  device.reset();
  EXPECT_EQ(w.runtime.Audio().Output(), nullptr);
  w.Step();  // no system left pointing at the freed mixer
  s.Stop();
}

}  // namespace
}  // namespace lk::test
