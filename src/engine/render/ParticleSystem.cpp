/*
 * Simulates an emitter's particles: each step ages and moves the live ones, drops the expired,
 * then spawns what the emission rate owes. Play and Stop set `playing_`, by default for the
 * emitters below too, and the next Simulate acts on it. Emit and Simulate share Spawn, which
 * enforces the particle cap and draws its scatter from the emitter's own random stream.
 */
#include "engine/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace lk {

namespace {

constexpr float kGravity = 9.81f;

// Emitters below `root` (the root's own included), depth first.
template <class F>
void ForEmitters(ParticleSystem& root, bool withChildren, F&& f) {
  if (!withChildren) {
    f(root);
    return;
  }
  for (ParticleSystem* p : root.GetObject().GetComponentsInChildren<ParticleSystem>(true)) f(*p);
}

}  // namespace

void ParticleSystem::OnCreate() {
  // Each emitter gets its own stream, so effects do not draw from (and perturb) the game's
  // random source.
  rng_ ^= static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this) >> 4) * 2654435761u;
  if (playOnAwake) playing_ = true;
}

void ParticleSystem::Play(bool withChildren) {
  ForEmitters(*this, withChildren, [](ParticleSystem& p) { p.playing_ = true; });
}

void ParticleSystem::Stop(bool withChildren) {
  ForEmitters(*this, withChildren, [](ParticleSystem& p) {
    p.playing_ = false;
    p.spawnDebt_ = 0.0f;
  });
}

void ParticleSystem::Clear(bool withChildren) {
  ForEmitters(*this, withChildren, [](ParticleSystem& p) {
    p.playing_ = false;
    p.spawnDebt_ = 0.0f;
    p.particles_.clear();
  });
}

void ParticleSystem::Emit(int count) {
  for (int i = 0; i < count; ++i) Spawn();
}

float ParticleSystem::Next01() {
  // xorshift32: cheap and plenty for visual scatter.
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  // The top 24 bits fit a float exactly, so the result stays below 1 and never rounds up to it.
  return static_cast<float>(rng_ >> 8) * (1.0f / 16777216.0f);
}

void ParticleSystem::Spawn() {
  if (static_cast<int>(particles_.size()) >= std::max(0, maxParticles)) return;
  const Transform& t = GetTransform();
  // A direction inside the cone around forward.
  const float cone = std::tan(std::clamp(spread, 0.0f, 89.0f) * kDeg2Rad);
  // The square root spreads points evenly over the cone's cross-section; a plain random radius
  // would crowd them at the axis.
  const float a = Next01() * 2.0f * kPi, r = std::sqrt(Next01()) * cone;
  const Vector3 local = Vector3(std::cos(a) * r, std::sin(a) * r, 1.0f).Normalized();
  Particle p;
  p.position = worldSpace ? t.Position() : Vector3::Zero();
  p.velocity = (worldSpace ? t.TransformDirection(local) : local) * startSpeed * (0.75f + 0.5f * Next01());
  p.color = startColor;
  p.size = startSize;
  p.lifetime = std::max(startLifetime, 1e-3f) * (0.8f + 0.4f * Next01());
  particles_.push_back(p);
  ++spawned_;
}

void ParticleSystem::Simulate(float dt) {
  if (dt <= 0.0f) return;
  const Vector3 g(0.0f, -kGravity * gravityModifier, 0.0f);
  for (Particle& p : particles_) {
    p.age += dt;
    p.velocity += g * dt;
    p.position += p.velocity * dt;
    const float life = Clamp01(p.age / p.lifetime);
    // Read from the settings again, so changing `startColor` recolours particles already in
    // flight.
    p.color = startColor;
    p.color.a = startColor.a * (1.0f - life);
    p.size = startSize * LerpUnclamped(1.0f, endSizeScale, life);
  }
  // Expired particles go before spawning, so their places under the cap are free in this same
  // step.
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
  if (!playing_ || !emissionEnabled || emissionRate <= 0.0f) {
    spawnDebt_ = 0.0f;
    return;
  }
  spawnDebt_ += emissionRate * dt;
  // A frame never spawns more than the cap, however long it was.
  const int n = std::min(static_cast<int>(spawnDebt_), std::max(0, maxParticles));
  // Only the fraction carries over; spawns beyond the cap are dropped, not saved up. At 10 per
  // second and steps of 0.04 s the debt reads 0.4, 0.8, 1.2: the third step spawns one and keeps
  // 0.2.
  spawnDebt_ -= static_cast<float>(static_cast<int>(spawnDebt_));
  for (int i = 0; i < n; ++i) Spawn();
}

void ParticleSystem::Update() { Simulate(GetRuntime().GetTime().DeltaTime()); }

}  // namespace lk
