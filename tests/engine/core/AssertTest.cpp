/*
 * Exercises failed checks by swapping in a handler that records instead of stopping the program.
 * The handler is a plain function, so it leaves its count and last message in two file-level
 * variables, which each test using it resets first. A table of bad engine calls runs through the
 * same recorder, one case at a time. The built-in handler is tried in a death test, because it
 * ends the process.
 */
#include "engine/core/Assert.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/input/Input.h"
#include "engine/core/Operations.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace {

int failures = 0;
std::string lastMessage;

void Record(const char*, const char* message, const char*, int) {
  ++failures;
  lastMessage = message;
}

TEST(Assert, FailedCheckReachesTheInstalledHandlerOnceAndPassingChecksDoNot) {
  if (!lk::kAssertsOn) GTEST_SKIP() << "checks are compiled out of Release builds";
  failures = 0;
  {
    lk::ScopedAssertHandler scoped(&Record);
    LK_ASSERT(1 + 1 == 2, "arithmetic");
    LK_ASSERT(1 + 1 == 3, "bad sum");
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(lastMessage, "bad sum");
}

class Operated : public lk::Behaviour {
 public:
  // Empty on purpose: the case that registers one name twice only needs a member function to point
  // at.
  void Go() {}
};

// Each bad call asserts once with its message, and survives when asserts are off: a read gives
// the neutral value, a write is dropped or clamped.
TEST(Assert, BadCallsAssertOnceAndAreSurvived) {
  lk::Runtime rt;
  rt.RegisterScene("S", [](lk::Scene&) {});
  // Loading gives the runtime an active scene, which the next line needs to create its object.
  ASSERT_TRUE(rt.LoadSceneNow("S"));
  lk::SceneObject& object = rt.ActiveScene()->CreateObject("o");
  lk::Input& in = rt.GetInput();
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {"unknown axis read", [&] { EXPECT_EQ(in.GetAxis("Horizontl"), 0.0f); }, "unknown input axis name (see lk::axes)"},
      {"unknown axis written",
       [&] {
         // The write must not land on a real axis either, so the case reads the vertical axis
         // back. That name is known, so the read adds no second failure.
         in.SetAxis("Throttle", 1.0f);
         EXPECT_EQ(in.GetAxis(lk::axes::kVertical), 0.0f);
       },
       "unknown input axis name (see lk::axes)"},
      {"unknown button read", [&] { EXPECT_FALSE(in.GetButton("Fire1")); }, "unknown input button name (see lk::buttons)"},
      {"unknown button down", [&] { EXPECT_FALSE(in.GetButtonDown("jump")); },
       "unknown input button name (see lk::buttons)"},
      {"unknown button written", [&] { in.SetButton("Fire1", true); }, "unknown input button name (see lk::buttons)"},
      {"layer out of range",
       [&] {
         // 40 is above the top layer, so it is clamped to 31 rather than dropped.
         object.SetLayer(40);
         EXPECT_EQ(object.Layer(), 31);
       },
       "layer out of range (0..31)"},
      {"empty handle used", [&] { EXPECT_EQ(lk::Ref<lk::SceneObject>().operator->(), nullptr); },
       "dereferencing an empty or expired Ref"},
      {"operation added twice",
       [&] { lk::OperationTable::Builder<Operated>().Add("Go", &Operated::Go).Add("Go", &Operated::Go).Build(); },
       "operation added twice under one name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    failures = 0;
    lastMessage.clear();
    {
      lk::ScopedAssertHandler scoped(&Record);
      c.call();
    }
    // In Release the checks are compiled out and only the survival is left to see.
    EXPECT_EQ(failures, lk::kAssertsOn ? 1 : 0);
    // With checks compiled out the recorder is never called and lastMessage stays empty, so there
    // is nothing to compare.
    if (lk::kAssertsOn) {
      EXPECT_EQ(lastMessage, c.message);
    }
  }
}

TEST(AssertDeathTest, DefaultHandlerAborts) {
  if (!lk::kAssertsOn) GTEST_SKIP() << "checks are compiled out of Release builds";
  // The statement runs in a child process, and the pattern is matched against its stderr: the
  // failed expression first, then the message.
  EXPECT_DEATH(LK_ASSERT(false, "boom"), "assert failed: false: boom");
}

}  // namespace
