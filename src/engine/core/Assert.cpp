/*
 * Routes failed checks through one atomic handler pointer that is never null, so reporting calls
 * it without a test.
 */
#include "engine/core/Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace lk {
namespace {

void DefaultAssertHandler(const char* expr, const char* message, const char* file, int line) {
  std::fprintf(stderr, "assert failed: %s: %s (%s:%d)\n", expr, message, file, line);
  std::fflush(stderr);
  std::abort();
}

std::atomic<AssertHandler> handler{&DefaultAssertHandler};

}  // namespace

AssertHandler SetAssertHandler(AssertHandler next) {
  // The exchange swaps and returns the old handler in one step, which ScopedAssertHandler puts
  // back later.
  return handler.exchange(next ? next : &DefaultAssertHandler);
}

void AssertFailed(const char* expr, const char* message, const char* file, int line) {
  handler.load()(expr, message, file, line);
}

}  // namespace lk
