// Programmer-error checks.
//
// A failed LK_ASSERT reports one line through the installed handler. The default handler prints
// "assert failed: EXPR: MESSAGE (FILE:LINE)" to stderr and aborts; tests install a recording
// handler with ScopedAssertHandler. Checks are on in developer builds and tests (LARKSPAN_ASSERTS,
// set by CMake for every build type but Release) and compile to nothing otherwise, so code after
// an assert must still survive the bad value (drop it, clamp it) in a Release build.
#pragma once

namespace lk {

/// Called for a failed check with the expression text, the message and the source position.
using AssertHandler = void (*)(const char* expr, const char* message, const char* file, int line);

/// Installs `handler` (nullptr: the default) and returns the one it replaced.
AssertHandler SetAssertHandler(AssertHandler handler);

/// Reports a failed check to the current handler.
void AssertFailed(const char* expr, const char* message, const char* file, int line);

/// Installs a handler for the lifetime of a scope.
class ScopedAssertHandler {
 public:
  explicit ScopedAssertHandler(AssertHandler handler) : previous_(SetAssertHandler(handler)) {}
  ~ScopedAssertHandler() { SetAssertHandler(previous_); }
  ScopedAssertHandler(const ScopedAssertHandler&) = delete;
  ScopedAssertHandler& operator=(const ScopedAssertHandler&) = delete;

 private:
  AssertHandler previous_;
};

}  // namespace lk

namespace lk {
/// Whether LK_ASSERT checks anything in this build (tests that expect a failed check ask).
#if defined(LARKSPAN_ASSERTS)
inline constexpr bool kAssertsOn = true;
#else
inline constexpr bool kAssertsOn = false;
#endif
}  // namespace lk

#if defined(LARKSPAN_ASSERTS)
#define LK_ASSERT(cond, message)                                              \
  do {                                                                        \
    if (!(cond)) ::lk::AssertFailed(#cond, (message), __FILE__, __LINE__);    \
  } while (false)
#else
#define LK_ASSERT(cond, message) \
  do {                           \
    (void)sizeof(!(cond));       \
  } while (false)
#endif
