// The web client against misbehaving servers on the loopback address: each one is abandoned
// within its limits, without a frame ever waiting on it, and nothing past the byte cap is kept.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/web/CurlWebClient.h"
#include "support/LoopbackServer.h"

namespace {

using lk::test::LoopbackServer;
using lk::test::Mode;
using Clock = std::chrono::steady_clock;

// Small limits so the suite stays fast.
lk::WebLimits TestLimits() {
  lk::WebLimits l;
  l.connectTimeout = 1.0;
  l.stallTime = 1.0;
  l.stallBytesPerSecond = 16;
  l.totalTimeout = 3.0;
  l.maxBytes = 64 * 1024;
  l.maxRedirects = 3;
  return l;
}

struct Outcome {
  bool done = false;
  double seconds = 0;
  double longestPump = 0;
};

// Pumps once per 20 ms "frame" until the download is over (at most 10 s).
Outcome Drive(lk::CurlWebClient& web, const lk::WebDownload& d) {
  Outcome o;
  const auto start = Clock::now();
  while (!d.Done() && Clock::now() - start < std::chrono::seconds(10)) {
    const auto t0 = Clock::now();
    web.Pump();
    o.longestPump = std::max(o.longestPump, std::chrono::duration<double>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  o.done = d.Done();
  o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return o;
}

struct BadServerCase {
  Mode mode;
  const char* name;
  const char* errorFragment;
};

class BadServer : public ::testing::TestWithParam<BadServerCase> {};

TEST_P(BadServer, IsAbandonedWithinItsLimitsWithoutBlockingAFrame) {
  const BadServerCase& c = GetParam();
  LoopbackServer server(c.mode);
  ASSERT_GT(server.Port(), 0);
  lk::Log log;
  lk::CurlWebClient web(log, TestLimits());
  auto d = web.Get(server.Url());
  const Outcome o = Drive(web, *d);
  ASSERT_TRUE(o.done);
  EXPECT_NE(d->Error(), "");
  EXPECT_NE(d->Error().find(c.errorFragment), std::string::npos) << d->Error();
  // A failed download keeps nothing, and a transfer never outlives the total timeout by much.
  EXPECT_TRUE(d->Bytes().empty());
  EXPECT_LE(o.seconds, TestLimits().totalTimeout + 1.5);
  // Not a speed figure: a pump that waited on the server would take the whole stall.
  EXPECT_LT(o.longestPump, 0.5);
  EXPECT_TRUE(log.ContainsFragment("Web download of " + server.Url() + " failed"));
  EXPECT_EQ(web.Running(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Loopback, BadServer,
    ::testing::Values(BadServerCase{Mode::Silent, "Silent", "Timeout"},
                      BadServerCase{Mode::StallAfterHeaders, "StallAfterHeaders", "Timeout"},
                      BadServerCase{Mode::Trickle, "OneBytePerSecond", "Timeout"},
                      BadServerCase{Mode::Endless, "EndlessBody", "larger than 65536 bytes"},
                      BadServerCase{Mode::HugeLength, "OneGigabyteLength", "aximum file size"},
                      BadServerCase{Mode::RedirectLoop, "RedirectLoop", "redirect"},
                      BadServerCase{Mode::RedirectFile, "RedirectToFile", "rotocol"},
                      BadServerCase{Mode::RedirectFtp, "RedirectToFtp", "rotocol"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CurlWebClient, FetchesHttpAndFileAddressesAndRefusesOthers) {
  LoopbackServer server(Mode::Ok);
  lk::Log log;
  lk::CurlWebClient web(log, TestLimits());
  auto d = web.Get(server.Url());
  ASSERT_TRUE(Drive(web, *d).done);
  EXPECT_EQ(d->Error(), "");
  EXPECT_EQ(d->Text(), "hello");

  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("lk-web-" + std::to_string(::getpid()));
  std::ofstream(file) << "local";
  auto f = web.Get("file://" + file.string());
  ASSERT_TRUE(Drive(web, *f).done);
  EXPECT_EQ(f->Text(), "local");
  std::filesystem::remove(file);

  for (const char* url : {"ftp://127.0.0.1/x", "gopher://x", "javascript:alert(1)", "", "/etc/passwd"}) {
    auto r = web.Get(url);
    EXPECT_TRUE(r->Done()) << url;
    EXPECT_EQ(r->Error(), "unsupported address") << url;
  }
  // A download nobody waits for any more is dropped at the next pump.
  LoopbackServer silent(Mode::Silent);
  web.Get(silent.Url());
  EXPECT_EQ(web.Running(), 1u);
  web.Pump();
  EXPECT_EQ(web.Running(), 0u);
}

}  // namespace
