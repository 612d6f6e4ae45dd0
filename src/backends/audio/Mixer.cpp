#include "backends/audio/Mixer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/Mathf.h"

namespace lk::audio {

namespace {

// Gain changes and fade-outs take this long: short enough to follow the bike's per-step volume
// lerps, long enough not to click. [frames]
constexpr int kRampFrames = 256;
// The mono sum is built in blocks of this size, so Mix never allocates. [frames]
constexpr int kBlock = 512;
// More voices than this and new one-shots are dropped; a scene never needs that many at once.
constexpr std::size_t kMaxVoices = 96;
// Past this the resampler skips most of the clip; nothing useful lies beyond.
constexpr float kMaxPitch = 16.0f;
// Below the knee the sum passes unchanged; above it, it bends smoothly toward 1.
constexpr float kKnee = 0.8f;

float Unit(float v) { return std::isnan(v) ? 0.0f : Clamp01(v); }
// NaN and non-positive pitches hold the voice silent where it is.
float SafePitch(float p) { return std::isnan(p) || p <= 0.0f ? 0.0f : std::min(p, kMaxPitch); }

float SoftClip(float x) {
  float a = std::fabs(x);
  if (a <= kKnee) return x;
  if (std::isnan(a)) return 0.0f;
  float y = kKnee + (1.0f - kKnee) * std::tanh((a - kKnee) / (1.0f - kKnee));
  return std::copysign(y, x);
}

}  // namespace

Mixer::Mixer(int sampleRate) : sampleRate_(std::clamp(sampleRate, 8000, 192000)) {
  // Room for a busy scene up front, so the mixing side does not grow vectors while it holds the lock.
  inbox_.reserve(256);
  applying_.reserve(256);
  sharedParams_.reserve(256);
  mixParams_.reserve(256);
  graveyard_.reserve(256);
  dead_.reserve(256);
  voices_.reserve(kMaxVoices);
  scratch_.assign(kBlock, 0.0f);
}

Mixer::~Mixer() = default;

// ---------------------------------------------------------------- game side

std::uint32_t Mixer::IdOf(AudioSource& source) {
  if (const Known* k = Find(source)) return k->id;
  // Ids, not pointers, cross to the mixing side: a new source may reuse a forgotten one's address.
  known_.push_back({&source, nextId_, source.clip.get()});
  return nextId_++;
}

const Mixer::Known* Mixer::Find(const AudioSource& source) const {
  for (const Known& k : known_)
    if (k.source == &source) return &k;
  return nullptr;
}

void Mixer::Play(AudioSource& source, double delay) {
  std::uint32_t id = IdOf(source);
  Event e{EventKind::Play, id, source.clip};
  e.delayFrames = std::isfinite(delay) && delay > 0.0 ? std::llround(delay * sampleRate_) : 0;
  e.volume = source.Volume();
  e.pitch = source.pitch;
  e.loop = source.loop;
  pending_.push_back(std::move(e));
}

void Mixer::Stop(AudioSource& source) {
  if (const Known* k = Find(source)) pending_.push_back({EventKind::Stop, k->id, nullptr});
}

void Mixer::PlayOneShot(AudioSource& source, const AudioClipRef& clip, float volumeScale) {
  if (!clip) return;
  Event e{EventKind::OneShot, IdOf(source), clip};
  e.volume = source.Volume();
  e.pitch = source.pitch;
  e.scale = Unit(volumeScale);
  pending_.push_back(std::move(e));
}

void Mixer::Forget(AudioSource& source) {
  auto it = std::find_if(known_.begin(), known_.end(), [&](const Known& k) { return k.source == &source; });
  if (it == known_.end()) return;
  pending_.push_back({EventKind::Forget, it->id, nullptr});
  known_.erase(it);  // keeps the id order
}

void Mixer::SetListenerVolume(float volume) { listener_.store(Unit(volume), std::memory_order_relaxed); }

void Mixer::SetVolumeSettings(float master, float effects) {
  master_.store(Unit(master), std::memory_order_relaxed);
  effects_.store(Unit(effects), std::memory_order_relaxed);
}

void Mixer::Update() {
  params_.clear();
  for (Known& k : known_) {
    const AudioSource& s = *k.source;
    if (s.clip.get() != k.clip) {
      k.clip = s.clip.get();
      pending_.push_back({EventKind::Clip, k.id, s.clip});
    }
    params_.push_back({k.id, s.Volume(), s.pitch, s.loop});
  }
  {
    std::lock_guard lock(mutex_);
    for (Event& e : pending_) inbox_.push_back(std::move(e));
    sharedParams_.assign(params_.begin(), params_.end());
    released_.swap(graveyard_);
  }
  pending_.clear();
  released_.clear();  // the last references to clips the mixer let go of die here, not in Mix
}

// ---------------------------------------------------------------- mixing side

Mixer::Voice* Mixer::MainVoice(std::uint32_t source) {
  for (Voice& v : voices_)
    if (v.source == source && !v.oneShot) return &v;
  return nullptr;
}

void Mixer::Retarget(Voice& v) {
  float target = v.releasing ? 0.0f : Unit(v.volume) * v.scale;
  if (target == v.target) return;
  v.target = target;
  if (v.delay > 0) {  // not heard yet: start at the level it will have
    v.gain = target;
    v.rampLeft = 0;
    return;
  }
  v.gainStep = (target - v.gain) / kRampFrames;
  v.rampLeft = kRampFrames;
}

void Mixer::Release(Voice& v) {
  v.source = 0;
  v.releasing = true;
  Retarget(v);
}

void Mixer::Drop(Voice& v) {
  if (v.clip) dead_.push_back(std::move(v.clip));
}

void Mixer::Apply(Event& e) {
  switch (e.kind) {
    case EventKind::Play:
      if (Voice* old = MainVoice(e.source)) Release(*old);  // a restart fades the old run out
      [[fallthrough]];
    case EventKind::OneShot: {
      if (!e.clip || voices_.size() >= kMaxVoices) break;
      Voice v;
      v.source = e.source;
      v.clip = std::move(e.clip);
      v.oneShot = e.kind == EventKind::OneShot;
      v.delay = e.delayFrames;
      v.volume = e.volume;
      v.scale = e.scale;
      v.pitch = e.pitch;
      v.loop = e.loop;
      v.gain = v.target = Unit(v.volume) * v.scale;  // a start is not faded in: its attack is the clip's own
      voices_.push_back(std::move(v));
      break;
    }
    case EventKind::Stop:
      if (Voice* v = MainVoice(e.source)) Release(*v);
      break;
    case EventKind::Forget:
      for (Voice& v : voices_) {
        if (v.source != e.source) continue;
        if (v.oneShot)
          v.source = 0;  // rings out with the parameters it last had
        else
          Release(v);
      }
      break;
    case EventKind::Clip:
      if (Voice* v = MainVoice(e.source)) {
        if (!e.clip) {
          Release(*v);  // fades out on the clip it had
          break;
        }
        Drop(*v);
        v->clip = std::move(e.clip);  // goes on from the same place, if the new clip is that long
      }
      break;
  }
  if (e.clip) dead_.push_back(std::move(e.clip));  // an event no voice took
}

void Mixer::ApplyParams() {
  for (Voice& v : voices_) {
    if (v.source == 0) continue;
    auto it = std::lower_bound(mixParams_.begin(), mixParams_.end(), v.source,
                               [](const Params& p, std::uint32_t id) { return p.source < id; });
    if (it == mixParams_.end() || it->source != v.source) continue;
    v.volume = it->volume;
    v.pitch = it->pitch;
    if (!v.oneShot) v.loop = it->loop;
    Retarget(v);
  }
}

bool Mixer::MixVoice(Voice& v, float* acc, int frames) {
  int f = 0;
  if (v.delay > 0) {
    if (v.releasing) return false;  // stopped before it was heard
    std::int64_t skip = std::min<std::int64_t>(v.delay, frames);
    v.delay -= skip;
    f = static_cast<int>(skip);
    if (f == frames) return true;
  }
  const AudioClip& clip = *v.clip;
  const std::size_t n = clip.samples.size();
  if (n == 0) return false;  // a silent clip has nothing to mix; its source still keeps time
  const float* s = clip.samples.data();
  const double step = static_cast<double>(SafePitch(v.pitch)) * clip.sampleRate / sampleRate_;
  const double end = static_cast<double>(n);
  if (v.position >= end) {  // the clip was swapped for a shorter one
    if (!v.loop) return false;
    v.position = std::fmod(v.position, end);
  }
  const float k = v.oneShot ? effectsGain_ : 1.0f;
  for (; f < frames; ++f) {
    if (v.rampLeft > 0) {
      v.gain += v.gainStep;
      if (--v.rampLeft == 0) v.gain = v.target;
    }
    if (step > 0.0) {
      auto i = static_cast<std::size_t>(v.position);
      float frac = static_cast<float>(v.position - static_cast<double>(i));
      float a = s[i];
      float b = i + 1 < n ? s[i + 1] : (v.loop ? s[0] : 0.0f);
      acc[f] += v.gain * k * (a + (b - a) * frac);
      v.position += step;
      if (v.position >= end) {
        if (!v.loop) return false;
        v.position = std::fmod(v.position, end);
      }
    }
  }
  return !(v.releasing && v.rampLeft == 0);
}

void Mixer::Mix(float* out, int frames, int channels) {
  if (frames <= 0 || channels <= 0) return;
  {
    std::lock_guard lock(mutex_);
    applying_.swap(inbox_);
    mixParams_.assign(sharedParams_.begin(), sharedParams_.end());
    for (AudioClipRef& c : dead_) graveyard_.push_back(std::move(c));
  }
  dead_.clear();
  const bool wasSilent = voices_.empty();
  for (Event& e : applying_) Apply(e);
  applying_.clear();
  ApplyParams();

  float listener = listener_.load(std::memory_order_relaxed) * master_.load(std::memory_order_relaxed);
  effectsGain_ = effects_.load(std::memory_order_relaxed);
  if (wasSilent) {
    listenerGain_ = listenerTarget_ = listener;  // nothing sounds, so a jump cannot click
    listenerRampLeft_ = 0;
  } else if (listener != listenerTarget_) {
    listenerTarget_ = listener;
    listenerStep_ = (listener - listenerGain_) / kRampFrames;
    listenerRampLeft_ = kRampFrames;
  }

  float* acc = scratch_.data();
  for (int done = 0; done < frames;) {
    int count = std::min(kBlock, frames - done);
    std::fill(acc, acc + count, 0.0f);
    for (std::size_t i = 0; i < voices_.size();) {
      if (MixVoice(voices_[i], acc, count)) {
        ++i;
        continue;
      }
      Drop(voices_[i]);
      voices_[i] = std::move(voices_.back());
      voices_.pop_back();
    }
    float* o = out + static_cast<std::ptrdiff_t>(done) * channels;
    for (int f = 0; f < count; ++f) {
      if (listenerRampLeft_ > 0) {
        listenerGain_ += listenerStep_;
        if (--listenerRampLeft_ == 0) listenerGain_ = listenerTarget_;
      }
      float y = SoftClip(acc[f] * listenerGain_);
      for (int c = 0; c < channels; ++c) *o++ = y;
    }
    done += count;
  }
  activeVoices_.store(static_cast<int>(voices_.size()), std::memory_order_relaxed);
  framesMixed_.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
}

}  // namespace lk::audio
