// Runs a child on a virtual display (Xvfb through xvfb-run, Mesa's software GL)
// for the window tests.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lk::test {

inline bool OnPath(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() &&
        access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0)
      return true;
  return false;
}

inline bool HaveVirtualDisplay() { return OnPath("xvfb-run"); }

/// The words that go between `env VAR=… ` and the program to run it on a
/// virtual display; `display` is the first display number xvfb-run tries (0:
/// its own default). Three things make the child's run safe beside the rest of
/// the suite:
/// - No session bus: without one, SDL's start asks libdbus to autolaunch a bus,
/// which forks the
///   threaded game; under the sanitizers the forked child takes the allocator's
///   lock held by another thread at the fork and never reaches exec, so the
///   game hangs in its first frame.
/// - No leak check in the child: the GL driver and SDL's desktop-bus code keep
/// allocations to the
///   end, from modules unloaded by then, so no suppression can name them;
///   memory errors still abort.
/// - A bound well past any run the tests make, below the test's own: a child
/// that hangs is ended with
///   its log kept, so the failure says where it stood instead of a bare
///   time-out.
inline std::string OnVirtualDisplay(int display = 0) {
  std::ostringstream words;
  words << " DBUS_SESSION_BUS_ADDRESS=disabled: ASAN_OPTIONS=detect_leaks=0 "
           "timeout -k 10 240 xvfb-run -a";
  if (display > 0)
    words << " -n " << display;
  words << " -s '-screen 0 1280x720x24' ";
  return words.str();
}

/// Runs the current test once more, in a child of this test program on a virtual display with
/// `childVar` set (the test's child half draws when it sees it), homed in `home`; expects the
/// child's one test to pass and shows its output when it does not.
inline void RunThisTestOnVirtualDisplay(const char* childVar, int display, const std::filesystem::path& home) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path log = home / "run.log";
  std::ostringstream cmd;
  cmd << "env " << childVar << "=1 HOME=" << home << " XDG_CACHE_HOME=" << home << OnVirtualDisplay(display)
      << std::filesystem::read_symlink("/proc/self/exe") << " --gtest_filter=" << test->test_suite_name() << "."
      << test->name() << " >" << log << " 2>&1";
  const int status = std::system(cmd.str().c_str());
  std::ifstream in(log);
  std::stringstream output;
  output << in.rdbuf();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd.str() << "\n" << output.str();
  EXPECT_NE(output.str().find("[  PASSED  ] 1 test"), std::string::npos) << output.str();
}

} // namespace lk::test
