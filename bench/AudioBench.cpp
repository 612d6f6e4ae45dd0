// Cost of the audio side: making every synthesised clip (once per process at start-up), and
// mixing a device block with a ride's worth of voices.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "backends/audio/Mixer.h"
#include "backends/audio/Synthesis.h"
#include "engine/scene/Runtime.h"

namespace {

void BM_SynthesiseEveryClip(benchmark::State& state) {
  for (auto _ : state)
    for (std::string_view name : lk::audio::SynthesisedClipNames())
      benchmark::DoNotOptimize(lk::audio::SynthesiseClipUncached(name));
}
BENCHMARK(BM_SynthesiseEveryClip)->Unit(benchmark::kMillisecond);

// Three engine loops, nitro, skid, rolling and the siren, pitched, plus four one-shots a block.
void BM_MixRideBlock(benchmark::State& state) {
  lk::audio::Mixer mixer(48000);
  lk::Runtime rt;
  rt.RegisterScene("Ride", [](lk::Scene&) {});
  rt.LoadSceneNow("Ride");
  rt.Audio().SetOutput(&mixer);
  std::vector<lk::AudioSource*> sources;
  for (std::string_view name : {"engine_idle", "engine_low", "engine_high", "nitro", "skid", "rolling", "siren"}) {
    auto& s = rt.ActiveScene()->CreateObject(std::string(name)).AddComponent<lk::AudioSource>();
    s.clip = lk::audio::SynthesiseClip(name);
    s.loop = true;
    s.pitch = 1.7f;
    s.Play();
    sources.push_back(&s);
  }
  lk::AudioClipRef click = lk::audio::SynthesiseClip("click");
  std::vector<float> out(2 * 1024);
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) sources[0]->PlayOneShot(click, 0.5f);
    sources[1]->pitch = sources[1]->pitch > 2.0f ? 1.2f : sources[1]->pitch + 0.01f;
    mixer.Update();
    mixer.Mix(out.data(), 1024, 2);
    benchmark::DoNotOptimize(out.data());
  }
  rt.Audio().SetOutput(nullptr);  // the runtime's teardown must not reach the mixer
}
BENCHMARK(BM_MixRideBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
