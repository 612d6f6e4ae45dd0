/*
 * Checks the log as a bounded, thread-safe store that can also echo to stderr. Lines are written,
 * then read back as plain texts and compared with the full expected list, so a lost, extra or
 * misplaced line fails. Separate tests cover resizing, writing from several threads at once, and
 * the echo threshold, which must not affect what is stored.
 */
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Texts(const lk::Log& log) {
  std::vector<std::string> out;
  for (const lk::LogLine& l : log.Lines()) out.push_back(l.text);
  return out;
}

TEST(LogTest, AFullLogDropsTheOldestLinesAndKeepsTheRestInOrder) {
  lk::Log log;
  log.SetCapacity(3);
  for (int i = 1; i <= 7; ++i) log.Write(i % 2 ? lk::LogLevel::Info : lk::LogLevel::Error, "line " + std::to_string(i));
  EXPECT_EQ(Texts(log), (std::vector<std::string>{"line 5", "line 6", "line 7"}));
  EXPECT_EQ(log.Lines()[1].level, lk::LogLevel::Error);
  EXPECT_TRUE(log.Contains("line 7"));
  EXPECT_FALSE(log.Contains("line 4"));
  EXPECT_TRUE(log.ContainsFragment("ne 5"));
  EXPECT_EQ(log.Count("line 6"), 1u);

  log.SetCapacity(2);  // shrinking a ring that has wrapped keeps the newest
  EXPECT_EQ(Texts(log), (std::vector<std::string>{"line 6", "line 7"}));
  log.SetCapacity(4);
  log.Info("line 8");
  log.Info("line 9");
  log.Info("line 10");
  EXPECT_EQ(Texts(log), (std::vector<std::string>{"line 7", "line 8", "line 9", "line 10"}));
  log.SetCapacity(0);  // at least one line stays
  EXPECT_EQ(Texts(log), (std::vector<std::string>{"line 10"}));
  log.Clear();
  EXPECT_EQ(log.Size(), 0u);
  log.Info("again");
  EXPECT_EQ(Texts(log), (std::vector<std::string>{"again"}));
}

TEST(LogTest, LinesFromSeveralThreadsAllArriveInTheirOwnOrder) {
  lk::Log log;
  // No capacity is set here, so a new log must have room for all 8000 lines.
  constexpr int kThreads = 4, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) log.Info(std::to_string(t) + " " + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(log.Size(), static_cast<std::size_t>(kThreads * kLines));
  // The line number expected next from each thread. Threads may interleave freely, but a gap,
  // repeat or swap within one of them breaks the match.
  std::vector<int> next(kThreads, 0);
  for (const std::string& text : Texts(log)) {
    // Parsing stops at the space, so "2 17" yields thread 2.
    const auto t = static_cast<std::size_t>(std::stoul(text));
    ASSERT_LT(t, next.size()) << text;
    EXPECT_EQ(text, std::to_string(t) + " " + std::to_string(next[t]));
    ++next[t];
  }
}

TEST(LogTest, EchoesLinesFromItsLevelUpAndCapturesEveryLine) {
  struct Case {
    const char* name;
    void (*set)(lk::Log&);
    const char* stderrText;
  };
  const Case cases[] = {
      {"a new log", [](lk::Log&) {}, ""},
      {"warnings up", [](lk::Log& l) { l.SetEchoFrom(lk::LogLevel::Warning); }, "[warning] w\n[error] e\n"},
      {"everything", [](lk::Log& l) { l.SetEcho(true); }, "[info] i\n[warning] w\n[error] e\n"},
      {"switched off", [](lk::Log& l) { l.SetEchoFrom(lk::LogLevel::Info); l.SetEcho(false); }, ""},
  };
  for (const Case& c : cases) {
    lk::Log log;
    c.set(log);
    // Only stderr written between this call and the matching get is compared, so the setup above
    // stays outside it.
    testing::internal::CaptureStderr();
    log.Info("i");
    log.Warning("w");
    log.Error("e");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText) << c.name;
    EXPECT_EQ(Texts(log), (std::vector<std::string>{"i", "w", "e"})) << c.name;
  }
}

}  // namespace
