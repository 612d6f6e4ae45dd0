#include "backends/ads/LocalAnalytics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "support/TempFolder.h"
#include "support/TestWorld.h"

namespace {

namespace fs = std::filesystem;
using lk::analytics::DependencyStatus;

std::size_t CountFragment(const lk::Log& log, const std::string& fragment) {
  std::size_t n = 0;
  for (const auto& line : log.Lines()) n += line.text.find(fragment) != std::string::npos;
  return n;
}

// Something other than a regular file under the event file's name is refused at the check,
// without blocking (a FIFO nobody reads would hold the check, and the frame that joins it, for
// ever), and the service then counts its events without writing them anywhere.
TEST(LocalAnalytics, OnlyARegularFileIsWrittenAndNothingElseBlocksTheCheck) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file, int& keep)> make;
  };
  const Case cases[] = {
      // A reader is open, so a blocking writer would get through and write into the pipe.
      {"FIFO with a reader",
       [](const fs::path& f, int& keep) {
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         keep = ::open(f.c_str(), O_RDONLY | O_NONBLOCK);
         ASSERT_GE(keep, 0);
       }},
      {"link to a device", [](const fs::path& f, int&) { fs::create_symlink("/dev/null", f); }},
      {"FIFO nobody reads", [](const fs::path& f, int&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lk::test::TempFolder dir("lk-analytics");
    const fs::path file = dir / "analytics.jsonl";
    int keep = -1;
    c.make(file, keep);
    lk::test::TestWorld world;
    lk::LocalAnalytics a(world.runtime, file);
    a.Attach();
    std::optional<DependencyStatus> status;
    a.CheckAndFixDependencies([&](DependencyStatus s) { status = s; });
    while (!status) {
      world.Step();
      if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(*status, DependencyStatus::Available) << "the service runs, from memory";
    a.SetAnalyticsCollectionEnabled(true);
    a.LogEvent("ride_start", {{"bike", "1"}});
    EXPECT_EQ(a.EventsRecorded(), 2u);
    const lk::Log& log = world.runtime.GetLog();
    EXPECT_EQ(CountFragment(log, "not a regular file"), 1u);
    EXPECT_EQ(CountFragment(log, file.string()), 1u);
    if (keep >= 0) {
      char buf[64];
      EXPECT_LT(::read(keep, buf, sizeof buf), 1) << "nothing went into the pipe";
      ::close(keep);
    }
    a.Detach();
  }
}

}  // namespace
