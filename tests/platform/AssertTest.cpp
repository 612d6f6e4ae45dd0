/*
 * Checks that a failed LK_ASSERT goes to the handler installed by a ScopedAssertHandler, here
 * Record, which notes the call in two globals, and that without one the process dies.
 */
#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int failures = 0;
std::string lastMessage;

void Record(const char*, const char* message, const char*, int) {
  ++failures;
  lastMessage = message;
}

TEST(Assert, FailedCheckReachesTheInstalledHandlerOnceAndPassingChecksDoNot) {
  failures = 0;
  {
    lk::ScopedAssertHandler scoped(&Record);
    LK_ASSERT(1 + 1 == 2, "arithmetic");
    LK_ASSERT(1 + 1 == 3, "bad sum");
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(lastMessage, "bad sum");
}

TEST(AssertDeathTest, DefaultHandlerAborts) {
  // The statement runs in a child process, so its end does not take the test run with it.
  EXPECT_DEATH(LK_ASSERT(false, "boom"), "assert failed: false: boom");
}

}  // namespace
