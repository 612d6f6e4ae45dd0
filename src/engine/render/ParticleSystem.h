// Particle emitters: dust, spray, skid smoke and nitro flames. Each emitter simulates its own
// particles on the CPU once per frame (spawn at the emission rate while playing, move, age, die),
// so headless runs keep the same state as windowed ones; the renderer only draws `Particles()`.
//
// Play and Stop act on the emitter and, by default, on every emitter below it, so one template
// with child emitters (dust plus grit, say) is driven as one effect. Stopping ends the emission;
// particles already in the air live out their lifetime. Switching the emission off
// (`emissionEnabled` false) pauses spawning while the emitter stays playing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Color.h"
#include "engine/scene/Component.h"
#include "engine/core/Vector3.h"

namespace lk {

struct Particle {
  Vector3 position{};  ///< world space (or the emitter's frame when `worldSpace` is off) [m]
  Vector3 velocity{};  ///< [m/s]
  Color color{};
  float size = 0.0f;      ///< [m]
  float age = 0.0f;       ///< [s]
  float lifetime = 1.0f;  ///< [s]
};

class ParticleSystem final : public Behaviour {
 public:
  ParticleSystem() : Behaviour(DrawRole::Particles) {}
  std::string_view ClassName() const override { return "ParticleSystem"; }

  // -- settings --
  /// Particles spawned per second while playing with emission on. [1/s] [Limit: >= 0]
  float emissionRate = 10.0f;
  /// Spawning on or off without stopping the emitter.
  bool emissionEnabled = true;
  /// Colour of new particles; a particle fades its alpha to 0 over its lifetime.
  Color startColor = Color::White();
  float startLifetime = 1.0f;  ///< [s] [Limit: > 0]
  float startSpeed = 1.0f;     ///< along the emitter's forward, spread by `spread` [m/s]
  float startSize = 0.3f;      ///< [m]
  /// Size reached at the end of life, as a multiple of the start size.
  float endSizeScale = 2.0f;
  /// Half-angle of the cone new particles leave in, around the emitter's forward. [deg]
  float spread = 25.0f;
  /// Multiple of the world's gravity (9.81 m/s^2 down) acting on particles; negative rises.
  float gravityModifier = 0.0f;
  /// Cap on live particles; spawning waits while it is reached. [Limit: >= 0]
  int maxParticles = 200;
  /// Particles stay where they were spawned in the world (true) or move with the emitter.
  bool worldSpace = true;
  /// Starts playing when created.
  bool playOnAwake = true;

  // -- control --
  /// Starts emitting (and the emitters below, with `withChildren`).
  void Play(bool withChildren = true);
  /// Stops emitting; live particles finish their lives.
  void Stop(bool withChildren = true);
  /// Stops and removes every live particle at once.
  void Clear(bool withChildren = true);
  /// Spawns `count` particles now, whatever the emission settings. [Limit: >= 0]
  void Emit(int count);
  /// True while emitting or while particles are alive.
  bool IsAlive() const { return playing_ || !particles_.empty(); }
  /// True between Play and Stop.
  bool IsPlaying() const { return playing_; }

  /// Live particles, oldest first.
  const std::vector<Particle>& Particles() const { return particles_; }
  /// Particles spawned since creation.
  std::uint64_t SpawnedCount() const { return spawned_; }

  /// Advances the simulation by `dt` (the frame update does this). [s]
  void Simulate(float dt);

 protected:
  void OnCreate() override;
  void Update() override;

 private:
  void Spawn();
  float Next01();

  std::vector<Particle> particles_;
  bool playing_ = false;
  float spawnDebt_ = 0.0f;
  std::uint64_t spawned_ = 0;
  std::uint32_t rng_ = 0x9e3779b9u;
};

}  // namespace lk
