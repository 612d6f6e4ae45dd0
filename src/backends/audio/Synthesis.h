// The game's sounds, synthesised at start-up instead of loaded: engine loops, nitro, gear change,
// crash, siren, horn, click, pickup, skid and rolling.
//
// Each clip is made once per process on first request (a few milliseconds) and shared after;
// PrepareSynthesisedClips makes them all at start-up, so that no frame of a ride makes one.
// Loops join without a seam: every periodic part has a whole number of cycles in the loop and
// filters run round the loop twice so their state at the end meets the start. Engine loops are
// pitched for the bike's engine pitch of 1 to about 2.5 (their firing rate at pitch 1 is low).
#pragma once

#include <string_view>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/audio/ClipProvider.h"

namespace lk::audio {

/// The clip called `name` (44100 Hz mono, samples in -1..1, `length` = samples / rate), or nullptr
/// for a name it cannot make. "engine" is the low engine loop under that name. Thread-safe.
AudioClipRef SynthesiseClip(std::string_view name);
/// Makes every clip into the cache now, on up to four threads, and returns when all are made.
/// Call it at start-up; later calls return at once. Thread-safe.
void PrepareSynthesisedClips();
/// A fresh copy of the clip called `name`, made again and not cached (benchmarks); nullptr when unknown.
AudioClipRef SynthesiseClipUncached(std::string_view name);
/// Every name SynthesiseClip makes.
const std::vector<std::string_view>& SynthesisedClipNames();
/// The provider of the synthesised clips (SynthesiseClip), for the application to install.
ClipProvider& SynthesisedClips();
/// True for the clips made to loop (engine loops, nitro, siren, skid, rolling).
bool IsLoopClip(std::string_view name);

}  // namespace lk::audio
