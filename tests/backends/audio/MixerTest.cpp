// The mixer rendered offline: pitch and rate conversion, live parameters, volumes and their
// limits, delayed starts, the listener volume, loops, one-shots, and sources going away mid-play.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "backends/audio/Mixer.h"
#include "support/TestWorld.h"

namespace lk::test {
namespace {

using audio::Mixer;

constexpr int kRate = 44100;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

AudioClipRef Constant(int frames, float value, int rate = kRate) {
  auto c = std::make_shared<AudioClip>();
  c->name = "constant";
  c->sampleRate = rate;
  c->samples.assign(static_cast<std::size_t>(frames), value);
  c->length = static_cast<float>(frames) / static_cast<float>(rate);
  return c;
}

// Declared before the world, so the runtime's teardown (which forgets every source) still finds
// its output alive.
struct MixerWorld {
  Mixer mixer{kRate};
  TestWorld world;

  MixerWorld() { world.runtime.Audio().SetOutput(&mixer); }

  AudioSource& Source(const AudioClipRef& clip, bool loop = false) {
    auto& s = world.ActiveScene().CreateObject("Speaker").AddComponent<AudioSource>();
    s.clip = clip;
    s.loop = loop;
    return s;
  }
  /// Publishes the game side, then mixes `frames` mono frames.
  std::vector<float> Render(int frames) {
    mixer.Update();
    std::vector<float> out(static_cast<std::size_t>(frames), -9.0f);
    mixer.Mix(out.data(), frames, 1);
    return out;
  }
};

int FirstSounding(const std::vector<float>& b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    if (b[i] != 0.0f) return static_cast<int>(i);
  return -1;
}
int Sounding(const std::vector<float>& b) {
  int n = 0;
  for (float v : b) n += v != 0.0f;
  return n;
}

TEST(MixerTest, PitchAndClipRateSetTheDuration) {
  const struct {
    int clipRate;
    float pitch;
    int expectedFrames;
  } cases[] = {
      {kRate, 1.0f, 8820}, {kRate, 2.0f, 4410}, {kRate, 0.5f, 17640}, {22050, 1.0f, 8820}, {22050, 2.0f, 4410},
      {48000, 1.0f, 8820}, {kRate, 1.37f, 6438},
  };
  for (const auto& c : cases) {
    MixerWorld w;
    int clipFrames = c.clipRate / 5;  // 0.2 s
    AudioSource& s = w.Source(Constant(clipFrames, 0.5f, c.clipRate));
    s.pitch = c.pitch;
    s.Play();
    std::vector<float> out = w.Render(kRate);
    EXPECT_NEAR(Sounding(out), c.expectedFrames, 1) << "rate " << c.clipRate << " pitch " << c.pitch;
    EXPECT_EQ(FirstSounding(out), 0);
    EXPECT_EQ(w.mixer.ActiveVoices(), 0) << "a finished clip frees its voice";
  }
}

TEST(MixerTest, PitchTransposesAndIsReadLive) {
  // A 441 Hz sine: at pitch 2 the output crosses zero twice as often.
  auto sine = std::make_shared<AudioClip>();
  sine->sampleRate = kRate;
  for (int i = 0; i < kRate; ++i) sine->samples.push_back(0.5f * std::sin(6.283185f * 441.0f * static_cast<float>(i) / kRate));
  sine->length = 1.0f;
  auto crossings = [](const std::vector<float>& b) {
    int n = 0;
    for (std::size_t i = 1; i < b.size(); ++i) n += (b[i - 1] < 0.0f) != (b[i] < 0.0f);
    return n;
  };

  MixerWorld w;
  AudioSource& s = w.Source(sine, true);
  s.Play();
  EXPECT_NEAR(crossings(w.Render(kRate / 10)), 88, 2);
  s.pitch = 2.0f;  // the bike changes its engine pitch every step; the next Update carries it
  EXPECT_NEAR(crossings(w.Render(kRate / 10)), 176, 2);
  s.pitch = 0.0f;
  std::vector<float> held = w.Render(1000);
  EXPECT_EQ(Sounding(std::vector<float>(held.begin() + 300, held.end())), 0) << "pitch 0 holds silent";
  s.pitch = kNaN;
  EXPECT_EQ(Sounding(w.Render(1000)), 0);
  s.pitch = 1.0f;
  EXPECT_GT(Sounding(w.Render(1000)), 900) << "and resumes";
}

TEST(MixerTest, VolumesAreClampedAndReadLive) {
  const struct {
    float sourceVolume;
    float oneShotScale;
    float listener;
    float expected;
  } cases[] = {
      {1.0f, 1.0f, 1.0f, 0.5f},  {0.5f, 1.0f, 1.0f, 0.25f}, {3.0f, 1.0f, 1.0f, 0.5f},   {-1.0f, 1.0f, 1.0f, 0.0f},
      {kNaN, 1.0f, 1.0f, 0.0f},  {1.0f, 4.0f, 1.0f, 0.5f},  {1.0f, -2.0f, 1.0f, 0.0f},  {1.0f, kNaN, 1.0f, 0.0f},
      {0.8f, 0.5f, 1.0f, 0.2f},  {1.0f, 1.0f, 0.5f, 0.25f}, {1.0f, 1.0f, 2.0f, 0.5f},   {1.0f, 1.0f, kNaN, 0.0f},
  };
  for (const auto& c : cases) {
    MixerWorld w;
    w.world.runtime.Audio().SetListenerVolume(c.listener);
    AudioSource& s = w.Source(nullptr);
    s.SetVolume(c.sourceVolume);
    s.PlayOneShot(Constant(1000, 0.5f), c.oneShotScale);
    std::vector<float> out = w.Render(500);
    EXPECT_NEAR(out[0], c.expected, 1e-6f) << c.sourceVolume << " x " << c.oneShotScale << " x " << c.listener;
    EXPECT_NEAR(out[499], c.expected, 1e-6f);
  }

  // A volume change mid-play ramps to the new level within a few milliseconds, without a step.
  MixerWorld w;
  AudioSource& s = w.Source(Constant(kRate, 0.5f), true);
  s.Play();
  w.Render(100);
  s.SetVolume(0.2f);
  std::vector<float> out = w.Render(1000);
  EXPECT_GT(out[0], 0.4f);
  EXPECT_NEAR(out[999], 0.1f, 1e-6f);
  for (std::size_t i = 1; i < out.size(); ++i) ASSERT_LT(std::fabs(out[i] - out[i - 1]), 0.01f) << i;
}

TEST(MixerTest, DelayedStartBeginsOnTheSample) {
  const struct {
    double delay;
    int firstFrame;
  } cases[] = {{0.0, 0}, {7.0 / kRate, 7}, {0.25, 11025}, {-1.0, 0}};
  for (const auto& c : cases) {
    MixerWorld w;
    w.Source(Constant(100, 0.5f)).PlayDelayed(c.delay);
    // Mixed in small device-sized blocks, so the wait spans several calls.
    w.mixer.Update();
    std::vector<float> out(kRate / 2);
    for (std::size_t at = 0; at < out.size(); at += 441) w.mixer.Mix(out.data() + at, 441, 1);
    EXPECT_EQ(FirstSounding(out), c.firstFrame) << "delay " << c.delay;
    EXPECT_EQ(Sounding(out), 100);
  }

  // Stopped while it waits: never heard.
  MixerWorld w;
  AudioSource& s = w.Source(Constant(100, 0.5f));
  s.PlayDelayed(0.1);
  w.Render(1000);
  s.Stop();
  EXPECT_EQ(Sounding(w.Render(kRate / 5)), 0);
  EXPECT_EQ(w.mixer.ActiveVoices(), 0);
}

TEST(MixerTest, ListenerVolumeMutesEverything) {
  MixerWorld w;
  w.world.runtime.Audio().SetListenerVolume(0.0f);
  w.Source(Constant(kRate, 0.5f), true).Play();
  w.Source(nullptr).PlayOneShot(Constant(kRate, 0.5f), 1.0f);
  EXPECT_EQ(Sounding(w.Render(4000)), 0) << "muted from the first sample";
  w.world.runtime.Audio().SetListenerVolume(1.0f);
  std::vector<float> out = w.Render(4000);
  EXPECT_GT(out.back(), 0.9f) << "two halves, bent by the soft clip";
  EXPECT_LT(out.back(), 1.0f);
  w.world.runtime.Audio().SetListenerVolume(0.0f);  // pausing mid-sound fades out, then silence
  out = w.Render(4000);
  EXPECT_GT(out[0], 0.5f);
  EXPECT_EQ(Sounding(std::vector<float>(out.begin() + 300, out.end())), 0);
}

// The player's volume settings: master scales everything, effects only the one-shots.
TEST(MixerTest, MasterAndEffectsVolumesScaleTheirSounds) {
  MixerWorld w;
  w.mixer.SetVolumeSettings(1.0f, 0.0f);
  w.Source(Constant(kRate, 0.2f), true).Play();
  w.Source(nullptr).PlayOneShot(Constant(kRate, 0.3f), 1.0f);
  std::vector<float> out = w.Render(4000);
  EXPECT_NEAR(out.back(), 0.2f, 0.02f) << "the loop alone";
  w.mixer.SetVolumeSettings(0.5f, 1.0f);
  out = w.Render(4000);
  EXPECT_NEAR(out.back(), 0.25f, 0.03f) << "half of loop and one-shot together";
  w.mixer.SetVolumeSettings(0.0f, 1.0f);
  out = w.Render(4000);
  EXPECT_EQ(out.back(), 0.0f);
}

TEST(MixerTest, LoopsRepeatSeamlesslyAndFollowTheLoopFlag) {
  auto ramp = std::make_shared<AudioClip>();
  ramp->sampleRate = kRate;
  for (int i = 0; i < 100; ++i) ramp->samples.push_back(0.3f + 0.004f * static_cast<float>(i));
  ramp->length = 100.0f / kRate;

  MixerWorld w;
  AudioSource& s = w.Source(ramp, true);
  s.Play();
  std::vector<float> out = w.Render(5000);
  for (std::size_t i = 0; i < 5000; ++i) ASSERT_FLOAT_EQ(out[i], ramp->samples[i % 100]) << i;
  EXPECT_EQ(w.mixer.ActiveVoices(), 1);

  s.loop = false;  // read live: the current pass is the last
  out = w.Render(500);
  EXPECT_EQ(Sounding(out), 100);
  EXPECT_EQ(w.mixer.ActiveVoices(), 0);

  // Play on a playing source restarts it from the top; the old run fades out underneath.
  s.loop = true;
  s.Play();
  w.Render(50);
  s.Play();
  out = w.Render(1000);
  EXPECT_GT(out[0], ramp->samples[0]) << "old and new run overlap for the fade";
  EXPECT_FLOAT_EQ(out[500], ramp->samples[0]);
  EXPECT_EQ(w.mixer.ActiveVoices(), 1);
}

TEST(MixerTest, OneShotsLayerAndOutliveStop) {
  MixerWorld w;
  AudioSource& s = w.Source(Constant(kRate, 0.1f), true);
  s.SetVolume(0.5f);
  s.Play();
  s.PlayOneShot(Constant(2000, 0.4f), 0.5f);
  s.PlayOneShot(Constant(1000, 0.4f), 1.0f);
  std::vector<float> out = w.Render(3000);
  EXPECT_NEAR(out[0], 0.05f + 0.1f + 0.2f, 1e-6f) << "main voice plus both one-shots";
  EXPECT_NEAR(out[1500], 0.05f + 0.1f, 1e-6f);
  EXPECT_NEAR(out[2500], 0.05f, 1e-6f);

  s.PlayOneShot(Constant(2000, 0.4f), 1.0f);
  s.Stop();
  out = w.Render(1500);
  EXPECT_NEAR(out[1000], 0.2f, 1e-6f) << "Stop fades the clip, the one-shot plays on";
  s.SetVolume(0.25f);
  out = w.Render(500);
  EXPECT_NEAR(out[400], 0.1f, 1e-6f) << "a one-shot follows its source's volume";
}

TEST(MixerTest, SoftClipBendsLoudSumsBelowOne) {
  MixerWorld w;
  for (int i = 0; i < 6; ++i) w.Source(Constant(kRate, 0.9f), true).Play();
  std::vector<float> out = w.Render(1000);
  EXPECT_GT(out[500], 0.98f);
  EXPECT_LE(out[500], 1.0f);

  // Interleaved channels carry the same mono mix.
  std::vector<float> stereo(200);
  w.mixer.Mix(stereo.data(), 100, 2);
  for (std::size_t f = 0; f < 100; ++f) ASSERT_EQ(stereo[2 * f], stereo[2 * f + 1]);
}

TEST(MixerTest, SourcesGoingAwayMidPlayAreNeverTouched) {
  MixerWorld w;
  AudioSource& looped = w.Source(Constant(kRate, 0.3f), true);
  looped.Play();
  looped.PlayOneShot(Constant(3000, 0.2f), 1.0f);
  w.Render(1000);
  w.world.runtime.Destroy(looped.GetObject());
  w.world.Step();  // OnDestroy forgets the source; from here on it is freed memory
  std::vector<float> out = w.Render(1500);
  EXPECT_NEAR(out[1000], 0.2f, 1e-6f) << "the loop faded out, the one-shot rings on at its last volume";
  EXPECT_EQ(Sounding(w.Render(1000)), 500) << "the one-shot's last 500 frames";
  EXPECT_EQ(w.mixer.ActiveVoices(), 0);

  // A new source that may land on the freed address starts clean.
  AudioSource& next = w.Source(Constant(100, 0.5f));
  next.Play();
  EXPECT_EQ(Sounding(w.Render(1000)), 100);

  // A scene unload with sources playing, then the runtime's own teardown, both forget cleanly.
  w.Source(Constant(kRate, 0.3f), true).Play();
  w.Render(100);
  w.world.runtime.LoadSceneNow("Test");
  out = w.Render(1000);
  EXPECT_EQ(Sounding(std::vector<float>(out.begin() + 300, out.end())), 0);
  w.Source(Constant(kRate, 0.3f), true).Play();
  w.Render(100);
}

TEST(MixerTest, ASwappedClipPlaysOnFromTheSamePlace) {
  MixerWorld w;
  AudioSource& s = w.Source(Constant(1000, 0.5f), true);
  s.Play();
  w.Render(600);
  s.clip = Constant(1000, 0.25f);
  EXPECT_NEAR(w.Render(100)[50], 0.25f, 1e-6f);
  s.clip = Constant(300, 0.1f);  // shorter than where the voice stands: wraps, being a loop
  EXPECT_NEAR(w.Render(100)[50], 0.1f, 1e-6f);
  s.loop = false;
  s.clip = Constant(10, 0.1f);  // and, not looping, ends
  EXPECT_EQ(Sounding(w.Render(100)), 0);

  s.loop = true;
  s.clip = Constant(1000, 0.5f);
  s.Play();
  w.Render(100);
  s.clip = nullptr;  // taken away mid-play: fades out on the clip it had
  std::vector<float> out = w.Render(1000);
  EXPECT_GT(out[0], 0.4f);
  EXPECT_EQ(Sounding(std::vector<float>(out.begin() + 300, out.end())), 0);
  EXPECT_EQ(w.mixer.ActiveVoices(), 0);
}

TEST(MixerTest, MixingOnAnotherThreadWhileTheGameChurns) {
  MixerWorld w;
  std::atomic<bool> done{false};
  std::thread device([&] {
    std::vector<float> buffer(2 * 256);
    while (!done.load()) {
      w.mixer.Mix(buffer.data(), 256, 2);
      for (float v : buffer) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
    }
  });
  AudioClipRef clip = Constant(300, 0.5f);
  // Many game frames, each overlapping several device blocks.
  for (int frame = 0; frame < 300 || w.mixer.FramesMixed() < 256u * 100; ++frame) {
    AudioSource& s = w.Source(clip, frame % 3 == 0);
    s.pitch = 0.5f + 0.01f * static_cast<float>(frame);
    s.Play();
    s.PlayOneShot(Constant(200, 0.3f), 0.5f);  // a clip only the mixer holds once this returns
    if (frame % 2) w.world.runtime.Destroy(s.GetObject());
    w.world.Step();
    w.mixer.Update();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  done = true;
  device.join();
  EXPECT_GT(w.mixer.FramesMixed(), 0u);
}

}  // namespace
}  // namespace lk::test
