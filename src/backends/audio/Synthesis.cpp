#include "backends/audio/Synthesis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lk::audio {

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

using Buffer = std::vector<float>;

int Frames(double seconds) { return static_cast<int>(std::lround(seconds * kRate)); }
double Seconds(int frame) { return static_cast<double>(frame) / kRate; }
// Frame counts and positions are ints, like Frames(); every one used as an index here is >= 0.
std::size_t Ix(int frame) { return static_cast<std::size_t>(frame); }

// Seeded noise, so every run and every test hears the same sounds.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1u) {}
  /// Uniform in -1..1.
  float Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_ >> 8) * (2.0f / 16777216.0f) - 1.0f;
  }
  Buffer Fill(int frames) {
    Buffer b(static_cast<std::size_t>(frames));
    for (float& v : b) v = Next();
    return b;
  }

 private:
  std::uint32_t state_;
};

// Second-order filter after the familiar cookbook formulas; the band-pass peaks at 0 dB.
class Biquad {
 public:
  enum Kind { kLowPass, kHighPass, kBandPass };
  Biquad(Kind kind, double hz, double q) {
    double w = kTwoPi * hz / kRate;
    double c = std::cos(w);
    double alpha = std::sin(w) / (2.0 * q);
    double a0 = 1.0 + alpha;
    switch (kind) {
      case kLowPass: b0_ = b2_ = (1.0 - c) / 2.0, b1_ = 1.0 - c; break;
      case kHighPass: b0_ = b2_ = (1.0 + c) / 2.0, b1_ = -(1.0 + c); break;
      case kBandPass: b0_ = alpha, b1_ = 0.0, b2_ = -alpha; break;
    }
    b0_ /= a0, b1_ /= a0, b2_ /= a0;
    a1_ = -2.0 * c / a0;
    a2_ = (1.0 - alpha) / a0;
  }
  float Process(float x) {
    const double in = static_cast<double>(x);
    double y = b0_ * in + z1_;
    z1_ = b1_ * in - a1_ * y + z2_;
    z2_ = b2_ * in - a2_ * y;
    return static_cast<float>(y);
  }

 private:
  double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double z1_ = 0, z2_ = 0;
};

// Filters `x` in place. A loop's tail is run through first to settle the filter, so its state at
// the end of the loop meets its start and the seam cannot be heard. The slowest filter here
// (30 Hz, or a resonance of Q 2.5 at 85 Hz) forgets its past within a few hundred frames.
void Filter(Buffer& x, Biquad f, bool loop) {
  constexpr std::size_t kSettle = 8192;  // [frames]
  if (loop)
    for (std::size_t i = x.size() - std::min(x.size(), kSettle); i < x.size(); ++i) f.Process(x[i]);
  for (float& v : x) v = f.Process(v);
}

void Normalise(Buffer& x, float peak) {
  float m = 0.0f;
  for (float v : x) m = std::max(m, std::fabs(v));
  if (m > 0.0f)
    for (float& v : x) v *= peak / m;
}

/// `x` filtered and scaled to a peak of 1, so mixing gains mean loudness, not filter gain.
Buffer Band(const Buffer& x, Biquad f, bool loop) {
  Buffer y = x;
  Filter(y, f, loop);
  Normalise(y, 1.0f);
  return y;
}

void Add(Buffer& dst, const Buffer& src, float gain) {
  for (std::size_t i = 0; i < dst.size() && i < src.size(); ++i) dst[i] += gain * src[i];
}

// Soft saturation of a signal already near a peak of 1: adds harmonics, evens out the level.
void Saturate(Buffer& x, float drive) {
  float k = 1.0f / std::tanh(drive);
  for (float& v : x) v = std::tanh(drive * v) * k;
}

// Raised-cosine fades, so a one-shot starts and ends at exactly 0 and never clicks.
void FadeEdges(Buffer& x, double inSeconds, double outSeconds) {
  int n = static_cast<int>(x.size());
  int in = std::min(Frames(inSeconds), n), out = std::min(Frames(outSeconds), n);
  for (int i = 0; i < in; ++i) x[Ix(i)] *= static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * 0.5 * i / in));
  for (int i = 0; i < out; ++i)
    x[Ix(n - 1 - i)] *= static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * 0.5 * i / out));
}

struct Strike {
  int at;  // [frames]
  float gain;
};

// A partial struck at each of `strikes` (in time order) and decaying with `tau` seconds, by
// complex rotation: no sin per sample, and later strikes add to the ringing of earlier ones.
void AddPartial(Buffer& x, std::initializer_list<Strike> strikes, double hz, double tau) {
  double w = kTwoPi * hz / kRate, r = std::exp(-1.0 / (tau * kRate));
  double cr = r * std::cos(w), ci = r * std::sin(w);
  double re = 0.0, im = 0.0;
  const Strike* next = strikes.begin();
  int from = std::max(next->at, 0);
  int end = std::min(static_cast<int>(x.size()), (strikes.end() - 1)->at + Frames(tau * 7.0));
  for (int i = from; i < end; ++i) {
    for (; next != strikes.end() && next->at <= i; ++next) re += static_cast<double>(next->gain);
    x[Ix(i)] += static_cast<float>(im);
    double t = re * cr - im * ci;
    im = re * ci + im * cr;
    re = t;
  }
}
void AddPartial(Buffer& x, int at, double hz, double tau, float gain) { AddPartial(x, {{at, gain}}, hz, tau); }

// One cycle of a harmonic waveform, looked up with linear interpolation.
class Wavetable {
 public:
  explicit Wavetable(std::initializer_list<float> harmonics) : table_(kSize + 1, 0.0f) {
    int k = 1;
    for (float a : harmonics) {
      for (int i = 0; i <= kSize; ++i) table_[Ix(i)] += a * static_cast<float>(std::sin(kTwoPi * k * i / kSize));
      ++k;
    }
    float m = 0.0f;
    for (float v : table_) m = std::max(m, std::fabs(v));
    for (float& v : table_) v /= m;
  }
  /// The waveform at `phase` cycles. [Limit: 0..1]
  float At(double phase) const {
    double p = phase * kSize;
    int i = std::clamp(static_cast<int>(p), 0, kSize - 1);  // a phase that rounded up to 1 reads the end
    float f = static_cast<float>(p - i);
    return table_[Ix(i)] + (table_[Ix(i + 1)] - table_[Ix(i)]) * f;
  }

 private:
  static constexpr int kSize = 2048;
  Buffer table_;
};

// Phase (in cycles, 0..1) of an oscillator following `hz(frame)`. With `whole`, the frequencies
// are scaled a hair so the run holds a whole number of cycles and the loop closes on itself.
template <class F>
std::vector<double> Phase(int frames, F hz, bool whole) {
  double scale = 1.0;
  if (whole) {
    double total = 0.0;
    for (int i = 0; i < frames; ++i) total += hz(i) / kRate;
    scale = std::max(1.0, std::round(total)) / total;
  }
  std::vector<double> phase(static_cast<std::size_t>(frames));
  double p = 0.0;
  for (int i = 0; i < frames; ++i) {
    phase[Ix(i)] = p;
    p += scale * hz(i) / kRate;
    p -= std::floor(p);
  }
  return phase;
}

const Wavetable kSineTable{1.0f};
/// sin(2 pi cycles) from a table: phases come by the hundred thousand, and libm's sin was the cost.
float Sine(double cycles) { return kSineTable.At(cycles - std::floor(cycles)); }

// A sine of `cycles` whole cycles over a loop of `frames` (starting `offset` cycles in), for
// loopable modulation.
float LoopSine(int i, int frames, double cycles, double offset = 0.0) {
  return Sine(cycles * i / frames + offset);
}

// ---------------------------------------------------------------- engines

struct Resonance {
  double hz;
  double q;
  float gain;
};

// An engine: a train of firing pulses (each with a burst of combustion noise) rung through the
// exhaust's resonances, saturated and low-passed. The firing pattern repeats each cycle and the
// loop holds whole cycles; per-firing strength varies so it does not sound like a buzzer.
struct EngineDesc {
  int cycleFrames;              // one engine cycle (two crank turns)
  int cycles;                   // in the loop
  std::vector<double> firings;  // where in the cycle each cylinder fires [0..1)
  float jitter;                 // firing-to-firing strength variation
  float noise;                  // combustion noise per firing
  double noiseTau;              // [s]
  double pulseHz;               // low-pass that shapes the pulse itself
  std::vector<Resonance> body;
  float drive;
  double lowPassHz;
  std::uint32_t seed;
};

Buffer Engine(const EngineDesc& d) {
  const int n = d.cycleFrames * d.cycles;
  Buffer x(static_cast<std::size_t>(n), 0.0f);
  Noise rng(d.seed);
  const int burst = Frames(d.noiseTau * 6.0);
  const float decay = static_cast<float>(std::exp(-1.0 / (d.noiseTau * kRate)));
  for (int c = 0; c < d.cycles; ++c)
    for (double at : d.firings) {
      double t = (c + at + 0.1) * d.cycleFrames;  // the loop starts between firings, not on one
      auto i = static_cast<int>(t);
      float frac = static_cast<float>(t - i), amp = 1.0f + d.jitter * rng.Next();
      x[Ix(i % n)] += amp * (1.0f - frac);  // the pulse split between two frames keeps its timing exact
      x[Ix((i + 1) % n)] += amp * frac;
      float e = d.noise * amp;
      for (int j = 0; j < burst; ++j, e *= decay) x[Ix((i + j) % n)] += e * rng.Next();
    }
  Buffer y = Band(x, Biquad(Biquad::kLowPass, d.pulseHz, 0.9), true);
  for (const Resonance& r : d.body) Add(y, Band(x, Biquad(Biquad::kBandPass, r.hz, r.q), true), r.gain);
  Filter(y, Biquad(Biquad::kHighPass, 30.0, 0.7), true);
  Normalise(y, 1.0f);
  Saturate(y, d.drive);
  Filter(y, Biquad(Biquad::kLowPass, d.lowPassHz, 0.7), true);
  Normalise(y, 0.9f);
  return y;
}

// Idle: a lumpy twin at about 1200 rpm (uneven firing gaps), played at pitch 1.
Buffer EngineIdle() {
  return Engine({4410, 10, {0.0, 0.375}, 0.12f, 0.1f, 0.004, 140.0,
                 {{95.0, 2.5, 0.8f}, {310.0, 3.0, 0.45f}, {850.0, 4.0, 0.2f}}, 1.6f, 2400.0, 11});
}

// Low: the off-load sound, 56 firings a second at pitch 1, so 65 to 125 Hz across the bike's range.
Buffer EngineLow() {
  return Engine({3150, 14, {0.0, 0.24, 0.5, 0.77}, 0.08f, 0.06f, 0.003, 180.0,
                 {{140.0, 2.0, 0.7f}, {420.0, 2.5, 0.45f}, {1150.0, 3.0, 0.25f}}, 2.0f, 3200.0, 23});
}

// High: the on-load sound, 84 firings a second at pitch 1, brighter and rougher.
Buffer EngineHigh() {
  return Engine({2100, 21, {0.0, 0.26, 0.5, 0.74}, 0.06f, 0.1f, 0.0025, 240.0,
                 {{210.0, 2.0, 0.6f}, {650.0, 2.5, 0.5f}, {1800.0, 3.0, 0.35f}, {3200.0, 3.0, 0.2f}}, 2.6f,
                 5000.0, 37});
}

// ---------------------------------------------------------------- loops

// Two tones, each held for half the loop and reached by a short glide.
Buffer Siren() {
  const int n = Frames(1.6), half = n / 2, glide = Frames(0.12);
  const double hi = 1080.0, lo = 720.0;
  auto hz = [&](int i) {
    int t = i % half;
    double from = i < half ? lo : hi, to = i < half ? hi : lo;
    if (t >= glide) return to;
    double s = static_cast<double>(t) / glide;
    return from + (to - from) * s * s * (3.0 - 2.0 * s);
  };
  const Wavetable wave{1.0f, 0.55f, 0.35f, 0.22f, 0.14f, 0.09f, 0.06f, 0.04f};
  std::vector<double> phase = Phase(n, hz, true);
  Buffer y(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) y[Ix(i)] = wave.At(phase[Ix(i)]);
  Add(y, Band(y, Biquad(Biquad::kBandPass, 1600.0, 0.9), true), 0.8f);  // the horn speaker's ring
  Normalise(y, 1.0f);
  Saturate(y, 1.4f);
  Normalise(y, 0.85f);
  return y;
}

Buffer Nitro() {
  const int n = Frames(1.0);
  Buffer noise = Noise(5).Fill(n);
  Buffer y(static_cast<std::size_t>(n), 0.0f);
  Add(y, Band(noise, Biquad(Biquad::kBandPass, 3000.0, 0.7), true), 0.7f);
  Add(y, Band(noise, Biquad(Biquad::kLowPass, 420.0, 0.8), true), 0.8f);
  for (int i = 0; i < n; ++i) y[Ix(i)] *= static_cast<float>(1.0 + 0.15 * static_cast<double>(LoopSine(i, n, 5)));
  std::vector<double> whistle = Phase(n, [&](int i) { return 2600.0 * (1.0 + 0.015 * static_cast<double>(LoopSine(i, n, 3))); }, true);
  for (int i = 0; i < n; ++i) y[Ix(i)] += 0.12f * Sine(whistle[Ix(i)]);
  Normalise(y, 0.85f);
  return y;
}

// Tyre squeal: two inharmonic tones wandering in pitch, over a band of noise.
Buffer Skid() {
  const int n = Frames(1.0);
  const Wavetable wave{1.0f, 0.25f, 0.08f};
  Buffer y(static_cast<std::size_t>(n), 0.0f);
  std::vector<float> wander(static_cast<std::size_t>(n)), chatter(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    wander[Ix(i)] = 0.04f * LoopSine(i, n, 3) + 0.02f * LoopSine(i, n, 7, 0.16) + 0.01f * LoopSine(i, n, 13, 0.32);
    chatter[Ix(i)] = static_cast<float>(0.75 + 0.25 * static_cast<double>(LoopSine(i, n, 6)));
  }
  const struct {
    double hz;
    float gain;
    int lag;  // the second tone wanders and chatters out of step with the first
  } tones[] = {{1150.0, 0.6f, 0}, {1730.0, 0.35f, n / 3}};
  for (const auto& t : tones) {
    std::vector<double> phase = Phase(n, [&](int i) { return t.hz * (1.0 + static_cast<double>(wander[Ix((i + t.lag) % n)])); }, true);
    for (int i = 0; i < n; ++i) y[Ix(i)] += t.gain * wave.At(phase[Ix(i)]) * chatter[Ix((i + t.lag) % n)];
  }
  Add(y, Band(Noise(7).Fill(n), Biquad(Biquad::kBandPass, 2400.0, 1.5), true), 0.35f);
  Normalise(y, 0.8f);
  return y;
}

// Tyres on asphalt: low rumble and hum with a faint tread beat and a little grit on top.
Buffer Rolling() {
  const int n = Frames(1.0);
  Buffer noise = Noise(9).Fill(n);
  Buffer rumble = Band(noise, Biquad(Biquad::kLowPass, 160.0, 0.7), true);
  Filter(rumble, Biquad(Biquad::kLowPass, 160.0, 0.7), true);
  Normalise(rumble, 1.0f);
  Buffer y = rumble;
  Add(y, Band(noise, Biquad(Biquad::kBandPass, 85.0, 2.0), true), 0.5f);
  Add(y, Band(noise, Biquad(Biquad::kHighPass, 2500.0, 0.7), true), 0.04f);
  for (int i = 0; i < n; ++i) y[Ix(i)] *= static_cast<float>(1.0 + 0.12 * static_cast<double>(LoopSine(i, n, 7)));
  Normalise(y, 0.8f);
  return y;
}

// A burning car: the low roar of the flames, a hiss above it, and dry crackles at random.
Buffer Fire() {
  const int n = Frames(2.0);
  Buffer noise = Noise(21).Fill(n);
  Buffer y = Band(noise, Biquad(Biquad::kLowPass, 220.0, 0.7), true);
  Normalise(y, 1.0f);
  Add(y, Band(noise, Biquad(Biquad::kBandPass, 3200.0, 0.8), true), 0.12f);
  for (int i = 0; i < n; ++i) y[Ix(i)] *= static_cast<float>(1.0 + 0.25 * static_cast<double>(LoopSine(i, n, 3)));
  Noise rng(23);
  Buffer pops(static_cast<std::size_t>(n), 0.0f);
  for (int at = 0; at < n;) {
    const int len = Frames(0.006);
    for (int i = 0; i < len && at + i < n; ++i)
      pops[static_cast<std::size_t>(at + i)] = rng.Next() * static_cast<float>(std::exp(-Seconds(i) / 0.0015));
    at += Frames(0.03) + static_cast<int>(std::fabs(rng.Next()) * static_cast<float>(Frames(0.15)));
  }
  Add(y, Band(pops, Biquad(Biquad::kHighPass, 1800.0, 0.7), true), 0.6f);
  Normalise(y, 0.8f);
  return y;
}

// ---------------------------------------------------------------- one-shots

// A falling thunk of the gearbox with the lever's click and a second tick as the dog engages.
Buffer Gear() {
  const int n = Frames(0.25);
  Buffer y(static_cast<std::size_t>(n), 0.0f);
  std::vector<double> thunk = Phase(n, [](int i) { return 55.0 + 45.0 * std::exp(-Seconds(i) / 0.03); }, false);
  for (int i = 0; i < n; ++i)
    y[Ix(i)] = Sine(thunk[Ix(i)]) * static_cast<float>(std::exp(-Seconds(i) / 0.06));
  Noise rng(13);
  Buffer click(static_cast<std::size_t>(n), 0.0f), tick(static_cast<std::size_t>(n), 0.0f);
  const int tickAt = Frames(0.04);
  for (int i = 0; i < n; ++i) {
    click[Ix(i)] = rng.Next() * static_cast<float>(std::exp(-Seconds(i) / 0.004));
    if (i >= tickAt) tick[Ix(i)] = rng.Next() * static_cast<float>(std::exp(-Seconds(i - tickAt) / 0.003));
  }
  Add(y, Band(click, Biquad(Biquad::kBandPass, 2600.0, 1.4), false), 0.6f);
  Add(y, Band(tick, Biquad(Biquad::kBandPass, 1500.0, 2.0), false), 0.4f);
  FadeEdges(y, 0.001, 0.03);
  Normalise(y, 0.9f);
  return y;
}

// Impact, body thump, metal ringing from three hits, a scrape along the road and falling debris.
Buffer Crash() {
  const int n = Frames(1.4);
  Noise rng(17);
  Buffer y(static_cast<std::size_t>(n), 0.0f);
  Buffer impact(static_cast<std::size_t>(n)), scrape(static_cast<std::size_t>(n));
  Buffer thump(static_cast<std::size_t>(n));
  // Exponential envelopes advance by one multiply a frame.
  const double impactDecay = std::exp(-1.0 / (0.06 * kRate)), scrapeDecay = std::exp(-1.0 / (0.35 * kRate));
  const double thumpDecay = std::exp(-1.0 / (0.18 * kRate)), dropDecay = std::exp(-1.0 / (0.1 * kRate));
  double impactEnv = 1.0, scrapeEnv = 1.0, thumpEnv = 1.0, drop = 1.0, thumpPhase = 0.0;
  const int scrapeFrom = Frames(0.1);
  for (int i = 0; i < n; ++i) {
    double t = Seconds(i);
    impact[Ix(i)] = rng.Next() * static_cast<float>(impactEnv);
    double grind = 0.7 + 0.3 * static_cast<double>(Sine(23.0 * t)) * static_cast<double>(Sine(3.1 * t));
    scrape[Ix(i)] = rng.Next() * static_cast<float>(std::min(1.0, t / 0.05) * scrapeEnv * grind);
    thump[Ix(i)] = Sine(thumpPhase) * static_cast<float>(thumpEnv);  // 80 Hz falling to 40
    thumpPhase += (40.0 + 40.0 * drop) / kRate;
    impactEnv *= impactDecay;
    thumpEnv *= thumpDecay;
    drop *= dropDecay;
    if (i >= scrapeFrom) scrapeEnv *= scrapeDecay;
  }
  Add(y, Band(impact, Biquad(Biquad::kLowPass, 5000.0, 0.7), false), 1.0f);
  Add(y, Band(scrape, Biquad(Biquad::kBandPass, 1400.0, 1.2), false), 0.45f);
  Add(y, thump, 1.2f);
  // Metal rings from three hits; Resonance::q holds each partial's decay here. [s]
  const Resonance metal[] = {{523.0, 0.5, 1.0f}, {851.0, 0.45, 0.8f}, {1247.0, 0.4, 0.7f},
                             {1789.0, 0.3, 0.5f}, {2473.0, 0.25, 0.4f}, {3359.0, 0.2, 0.3f}};
  for (const Resonance& m : metal)
    AddPartial(y, {{0, 0.5f * m.gain}, {Frames(0.21), 0.3f * m.gain}, {Frames(0.47), 0.18f * m.gain}}, m.hz, m.q);
  for (int k = 0; k < 14; ++k) {
    double at = 0.15 + 1.0 * (0.5 + 0.5 * static_cast<double>(rng.Next()));
    AddPartial(y, Frames(at), 3500.0 + 1500.0 * static_cast<double>(rng.Next()), 0.01, 0.2f + 0.1f * rng.Next());
  }
  FadeEdges(y, 0.0005, 0.15);
  Normalise(y, 0.95f);
  return y;
}

// Two detuned buzzy tones a major third apart, through a small honking resonance.
Buffer Horn() {
  const int n = Frames(0.6);
  const Wavetable saw{1.0f, 0.5f, 0.333f, 0.25f, 0.2f, 0.167f, 0.143f, 0.125f, 0.111f, 0.1f, 0.091f, 0.083f};
  Buffer y(static_cast<std::size_t>(n), 0.0f);
  for (double hz : {392.0, 494.0}) {
    std::vector<double> phase = Phase(n, [&](int) { return hz; }, false);
    for (int i = 0; i < n; ++i) y[Ix(i)] += 0.5f * saw.At(phase[Ix(i)]);
  }
  Add(y, Band(y, Biquad(Biquad::kBandPass, 1000.0, 0.7), false), 1.0f);
  Normalise(y, 1.0f);
  Saturate(y, 2.0f);
  FadeEdges(y, 0.015, 0.08);
  Normalise(y, 0.9f);
  return y;
}

Buffer Click() {
  const int n = Frames(0.08);
  Buffer y(static_cast<std::size_t>(n), 0.0f);
  AddPartial(y, 0, 1700.0, 0.012, 1.0f);
  AddPartial(y, 0, 4100.0, 0.004, 0.35f);
  Noise rng(19);
  for (int i = 0; i < n; ++i) y[Ix(i)] += 0.25f * rng.Next() * static_cast<float>(std::exp(-Seconds(i) / 0.0012));
  FadeEdges(y, 0.0005, 0.01);
  Normalise(y, 0.8f);
  return y;
}

// A two-note chime, the second note a fourth above and longer.
Buffer Pickup() {
  const int n = Frames(0.35);
  Buffer y(static_cast<std::size_t>(n), 0.0f);
  const struct {
    double at, hz, tau;
  } notes[] = {{0.0, 988.0, 0.05}, {0.07, 1319.0, 0.11}};
  for (const auto& note : notes) {
    int at = Frames(note.at);
    AddPartial(y, at, note.hz, note.tau, 1.0f);
    AddPartial(y, at, note.hz * 2.0, note.tau * 0.6, 0.25f);
    AddPartial(y, at, note.hz * 3.0, note.tau * 0.4, 0.1f);
  }
  FadeEdges(y, 0.002, 0.04);
  Normalise(y, 0.8f);
  return y;
}

// ---------------------------------------------------------------- the table

struct Recipe {
  std::string_view name;
  bool loop;
  Buffer (*make)();           // nullptr: the samples of `sameAs` under another name
  std::string_view sameAs{};
};

constexpr Recipe kRecipes[] = {
    {"engine_idle", true, EngineIdle}, {"engine_low", true, EngineLow}, {"engine_high", true, EngineHigh},
    {"engine", true, nullptr, "engine_low"},       {"nitro", true, Nitro},          {"gear", false, Gear},
    {"crash", false, Crash},           {"siren", true, Siren},          {"horn", false, Horn},
    {"click", false, Click},           {"pickup", false, Pickup},       {"skid", true, Skid},
    {"rolling", true, Rolling},        {"fire", true, Fire},
};

const Recipe* FindRecipe(std::string_view name) {
  for (const Recipe& r : kRecipes)
    if (r.name == name) return &r;
  return nullptr;
}

std::shared_ptr<AudioClip> NewClip(std::string_view name, Buffer samples) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::string(name);
  clip->sampleRate = kRate;
  clip->samples = std::move(samples);
  clip->length = static_cast<float>(static_cast<double>(clip->samples.size()) / kRate);
  return clip;
}

}  // namespace

namespace {

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, AudioClipRef, std::less<>>& Cache() {
  static std::map<std::string, AudioClipRef, std::less<>> cache;
  return cache;
}

}  // namespace

AudioClipRef SynthesiseClip(std::string_view name) {
  const Recipe* recipe = FindRecipe(name);
  if (!recipe) return nullptr;
  {
    std::lock_guard lock(CacheMutex());
    if (auto it = Cache().find(name); it != Cache().end()) return it->second;
  }
  // Made outside the lock, so clips being prepared on several threads are made side by side.
  AudioClipRef original = recipe->make ? nullptr : SynthesiseClip(recipe->sameAs);
  AudioClipRef clip = NewClip(name, original ? original->samples : recipe->make());
  std::lock_guard lock(CacheMutex());
  // Two threads may have made the same clip; everyone shares the first one kept.
  return Cache().emplace(clip->name, std::move(clip)).first->second;
}

void PrepareSynthesisedClips() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atomic<std::size_t> next{0};
    auto work = [&next] {
      for (std::size_t i; (i = next.fetch_add(1)) < std::size(kRecipes);) SynthesiseClip(kRecipes[i].name);
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min<std::size_t>(std::min(cores, 4u), std::size(kRecipes)) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
  });
}

AudioClipRef SynthesiseClipUncached(std::string_view name) {
  const Recipe* recipe = FindRecipe(name);
  if (recipe && !recipe->make) recipe = FindRecipe(recipe->sameAs);
  return recipe ? NewClip(name, recipe->make()) : nullptr;
}

const std::vector<std::string_view>& SynthesisedClipNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const Recipe& r : kRecipes) out.push_back(r.name);
    return out;
  }();
  return names;
}

bool IsLoopClip(std::string_view name) {
  const Recipe* r = FindRecipe(name);
  return r && r->loop;
}

ClipProvider& SynthesisedClips() {
  struct Synthesised final : ClipProvider {
    AudioClipRef Clip(std::string_view name) override { return SynthesiseClip(name); }
  };
  static Synthesised provider;
  return provider;
}

}  // namespace lk::audio
