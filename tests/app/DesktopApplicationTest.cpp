/*
 * Tests the desktop address opener against a shell script named xdg-open, placed in a temporary
 * folder that becomes the whole of PATH. A test installs the script or leaves it out, calls
 * OpenURL, and polls until a started child is collected. The script's argument file then shows
 * what the child received, and the shared log shows what was reported.
 */
#include "backends/window/DesktopApplication.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Puts a stand-in xdg-open (or none) first on PATH for the test's lifetime.
class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stays empty when PATH was unset, so TearDown can tell that apart from an empty PATH.
    if (const char* p = std::getenv("PATH")) oldPath_ = p;
    // Replaces PATH instead of extending it, so a desktop's real xdg-open cannot be found.
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (oldPath_) setenv("PATH", oldPath_->c_str(), 1);
    else unsetenv("PATH");
  }
  // An opener that writes its arguments, one a line, to `out`, and exits with `status`.
  void InstallOpener(int status) {
    const fs::path script = dir_ / "xdg-open";
    // The move makes args.txt appear only once complete; mv needs its full path because PATH holds
    // just this folder. The temporary stream closes the script at the end of the statement, before
    // anything runs it.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << (dir_ / "args.tmp")
                          << "\n/bin/mv " << (dir_ / "args.tmp") << " " << Out() << "\nexit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  fs::path Out() const { return dir_ / "args.txt"; }
  // Waits (bounded) for the opener to finish and be collected.
  void WaitForOpener(lk::DesktopApplication& app) {
    // Gives up after 1000 waits of 10 ms, about 10 s.
    for (int i = 0; i < 1000 && app.RunningOpeners() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      app.ReapFinished();
    }
    ASSERT_EQ(app.RunningOpeners(), 0u);
  }
  // Must precede dir_, which is initialised from it.
  lk::test::TempFolder tmp_{"lk-opener"};
  fs::path dir_ = tmp_.Path();
  std::optional<std::string> oldPath_;
  lk::Log log_;
};

TEST_F(FakeOpener, AddressReachesTheOpenerAsOneUntouchedArgument) {
  InstallOpener(0);
  lk::DesktopApplication app(log_, dir_);
  // Shell syntax in an address must stay text: no shell is involved.
  const std::string url = "https://example.com/a?q=$(touch${IFS}pwned)&b=`id`;c='x'|d";
  ASSERT_TRUE(app.OpenURL(url));
  WaitForOpener(app);
  std::ifstream in(Out());
  std::stringstream args;
  args << in.rdbuf();
  // A split address would give more than one line here.
  EXPECT_EQ(args.str(), url + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(FakeOpener, RefusedAddressesNeverReachTheOpener) {
  InstallOpener(0);
  lk::DesktopApplication app(log_, dir_);
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "--help", "https://", "http://a b", ""}) {
    // Cleared each round so the count of one belongs to this address alone.
    log_.Clear();
    EXPECT_FALSE(app.OpenURL(url)) << url;
    ASSERT_EQ(log_.Lines().size(), 1u) << url;
    EXPECT_EQ(log_.Lines()[0].level, lk::LogLevel::Warning);
    EXPECT_NE(log_.Lines()[0].text.find(std::string("\"").append(url).append("\"")), std::string::npos) << log_.Lines()[0].text;
  }
  EXPECT_EQ(app.RunningOpeners(), 0u);
  EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(FakeOpener, MissingOrFailingOpenerIsLogged) {
  {
    lk::DesktopApplication app(log_, dir_);
    EXPECT_FALSE(app.OpenURL("https://example.com/"));
    EXPECT_TRUE(log_.ContainsFragment("xdg-open is not installed")) << (log_.Lines().empty() ? "" : log_.Lines()[0].text);
  }
  log_.Clear();
  InstallOpener(4);
  lk::DesktopApplication app(log_, dir_);
  // True although the opener exits with 4: the failure is logged only once the child is collected,
  // with the market address in its https form.
  EXPECT_TRUE(app.OpenURL("market://details?id=x"));
  WaitForOpener(app);
  EXPECT_TRUE(log_.Contains("xdg-open failed (exit status 4) for address https://apps.kestrelplay.example/details?id=x"));
}

}  // namespace
