/*
 * Holds one atomic pointer; the release store and acquire load let other threads see a fully built
 * provider.
 */
#include "engine/audio/ClipProvider.h"

#include <atomic>

namespace lk {

namespace {
std::atomic<ClipProvider*> installed{nullptr};
}

void SetClipProvider(ClipProvider* provider) { installed.store(provider, std::memory_order_release); }

ClipProvider* InstalledClipProvider() { return installed.load(std::memory_order_acquire); }

}  // namespace lk
