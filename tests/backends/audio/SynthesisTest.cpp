// The synthesised clips: each one sounds, stays in range, has the length it claims, starts and
// ends quietly when it is a one-shot and closes on itself when it is a loop; content gets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "content/Parts.h"
#include "backends/audio/Synthesis.h"

namespace lk::test {
namespace {

using audio::IsLoopClip;
using audio::SynthesiseClip;

TEST(SynthesisTest, EveryClipIsAudibleFiniteInRangeAndAsLongAsItSays) {
  const std::string expected[] = {"engine_idle", "engine_low", "engine_high", "nitro", "gear",   "crash",
                                  "siren",       "horn",       "click",       "pickup", "skid", "rolling"};
  for (const std::string& name : expected)
    EXPECT_NE(std::find(audio::SynthesisedClipNames().begin(), audio::SynthesisedClipNames().end(), name),
              audio::SynthesisedClipNames().end())
        << name;

  for (std::string_view name : audio::SynthesisedClipNames()) {
    SCOPED_TRACE(std::string(name));
    AudioClipRef clip = SynthesiseClip(name);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->name, name);
    ASSERT_GT(clip->sampleRate, 0);
    ASSERT_FALSE(clip->samples.empty());
    EXPECT_NEAR(clip->length, static_cast<double>(clip->samples.size()) / clip->sampleRate, 1e-6);
    EXPECT_LE(clip->length, 2.0f);

    const std::vector<float>& s = clip->samples;
    const std::size_t n = s.size();
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(std::isfinite(s[i])) << i;
      ASSERT_LE(std::fabs(s[i]), 1.0f) << i;
      energy += double(s[i]) * double(s[i]);
    }
    const double rms = std::sqrt(energy / static_cast<double>(n));
    EXPECT_GT(rms, 0.03) << "audible";
    if (!IsLoopClip(name)) {
      EXPECT_LT(std::fabs(s.front()), 1e-3f) << "starts from silence";
      EXPECT_LT(std::fabs(s.back()), 1e-3f) << "ends in silence";
      continue;
    }
    // Across the wrap the waveform is no steeper and no sharper than near either end ...
    const std::size_t nearby = 2000, window = 4410;
    float step = 0.0f, bend = 0.0f;
    for (std::size_t i = 1; i + 1 < n; ++i) {
      if (i >= nearby && i <= n - nearby) continue;
      step = std::max(step, std::fabs(s[i] - s[i - 1]));
      bend = std::max(bend, std::fabs(s[i + 1] - 2.0f * s[i] + s[i - 1]));
    }
    EXPECT_LE(std::fabs(s[0] - s[n - 1]), step) << "loop seam";
    EXPECT_LE(std::fabs(s[0] - 2.0f * s[n - 1] + s[n - 2]), bend) << "loop seam";
    EXPECT_LE(std::fabs(s[1] - 2.0f * s[0] + s[n - 1]), bend) << "loop seam";
    // ... and it does not dip there: no fade at a loop's ends.
    double head = 0.0, tail = 0.0;
    for (std::size_t i = 0; i < window; ++i) head += double(s[i]) * double(s[i]), tail += double(s[n - 1 - i]) * double(s[n - 1 - i]);
    EXPECT_GT(std::sqrt(head / window), 0.5 * rms);
    EXPECT_GT(std::sqrt(tail / window), 0.5 * rms);
  }
}

TEST(SynthesisTest, ClipsAreMadeOnceAndUnknownNamesAreRefused) {
  EXPECT_EQ(SynthesiseClip("siren"), SynthesiseClip("siren")) << "cached per process";
  EXPECT_EQ(SynthesiseClip("no such sound"), nullptr);
  EXPECT_EQ(SynthesiseClip(""), nullptr);
  EXPECT_TRUE(IsLoopClip("engine_high"));
  EXPECT_FALSE(IsLoopClip("crash"));
  EXPECT_FALSE(IsLoopClip("no such sound"));
  // The name the bike templates used before the three engine loops keeps a real engine sound.
  EXPECT_EQ(SynthesiseClip("engine")->samples, SynthesiseClip("engine_low")->samples);
}

// Start-up prepares every clip on several threads while others may already ask for clips: each
// name still ends up with one shared clip.
TEST(SynthesisTest, PreparedClipsAreTheOnesLaterCallsGet) {
  std::vector<std::thread> askers;
  std::vector<AudioClipRef> asked(audio::SynthesisedClipNames().size());
  for (std::size_t i = 0; i < asked.size(); ++i)
    askers.emplace_back([&asked, i] { asked[i] = SynthesiseClip(audio::SynthesisedClipNames()[i]); });
  audio::PrepareSynthesisedClips();
  for (auto& t : askers) t.join();
  audio::PrepareSynthesisedClips();  // a second call has nothing to do
  for (std::size_t i = 0; i < asked.size(); ++i) {
    ASSERT_NE(asked[i], nullptr);
    EXPECT_EQ(asked[i], SynthesiseClip(audio::SynthesisedClipNames()[i])) << audio::SynthesisedClipNames()[i];
  }
}

TEST(SynthesisTest, ContentClipsAreSynthesisedOrSilentAtTheAskedLength) {
  AudioClipRef click = content::Clip("click", 5.0f);
  EXPECT_EQ(click, SynthesiseClip("click"));
  EXPECT_FALSE(click->samples.empty());

  AudioClipRef unknown = content::Clip("fanfare", 0.3f);
  EXPECT_EQ(unknown->name, "fanfare");
  EXPECT_FLOAT_EQ(unknown->length, 0.3f);
  EXPECT_TRUE(unknown->samples.empty());
}

}  // namespace
}  // namespace lk::test
