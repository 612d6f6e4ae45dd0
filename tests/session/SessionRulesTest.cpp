// The session's pure rules, without a world: unlock level, fuel tick, nearest respawn point.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "session/SessionRules.h"

namespace {

// Every 30 nos or every 10 videos make one level, and the higher of the two counts; they are not
// added up. So 59 and 19 both give 1, while 30 and 50 give 1 and 5, hence 5. The result stays
// within 0 to 9, also for negative counters.
TEST(SessionRulesTest, UnlockLevelIsTheHighestEitherCounterReaches) {
  struct Case {
    std::int32_t nos, videos;
    int level;
  };
  const Case cases[] = {
      {1, 0, 0},       {29, 9, 0},   {30, 0, 1},  {0, 10, 1},   {59, 19, 1}, {60, 0, 2},
      {30, 50, 5},     {270, 0, 9},  {0, 90, 9},  {100000, 0, 9},  // no level past the ninth bike
      {-5, -5, 0},     {std::numeric_limits<std::int32_t>::max(), 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "nos " << c.nos << " videos " << c.videos);
    EXPECT_EQ(session::UnlockLevel(c.nos, c.videos), c.level);
  }
}

// Plain int32 addition past these limits would be undefined behaviour in C++, so the result is
// held at the limit instead.
TEST(SessionRulesTest, SaturatingAddStopsAtTheInt32Limits) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(session::SaturatingAdd(1, 1), 2);
  EXPECT_EQ(session::SaturatingAdd(kMax, 1), kMax);
  EXPECT_EQ(session::SaturatingAdd(kMax - 1, kMax), kMax);
  EXPECT_EQ(session::SaturatingAdd(kMin, -1), kMin);
}

TEST(SessionRulesTest, FuelTickDrainsTheExtraTankFirstThenStopsOnAnEmptyMainTank) {
  using R = session::FuelTickResult;
  struct Case {
    const char* name;
    int count;
    // Tells which tank the count belongs to: the extra one while true, the main one otherwise.
    bool extra;
    R result;
    int countAfter;
    bool extraAfter;
  };
  const Case cases[] = {
      {"main tank drains", 120, false, R::drain, 119, false},
      {"last tick of the main tank", 1, false, R::drain, 0, false},
      {"empty main tank keeps its count", 0, false, R::tankEmpty, 0, false},
      {"a damaged negative count is empty", -3, false, R::tankEmpty, -3, false},
      {"extra tank drains", 50, true, R::extraDrain, 49, true},
      {"empty extra tank refills the main one", 0, true, R::extraTankEmptied, session::kFullTank, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // FuelTick changes both arguments in place, so it gets copies of the constant case.
    int count = c.count;
    bool extra = c.extra;
    EXPECT_EQ(session::FuelTick(count, extra), c.result);
    EXPECT_EQ(count, c.countAfter);
    EXPECT_EQ(extra, c.extraAfter);
  }
  // A full tank lasts kFullTank ticks, then the next one stops the ride.
  int count = session::kFullTank;
  bool extra = false;
  int ticks = 0;
  while (session::FuelTick(count, extra) == R::drain) ++ticks;
  // The tick that finds 0 returns tankEmpty and is not counted: a count of 1 would give one drain,
  // then the end.
  EXPECT_EQ(ticks, session::kFullTank);
}

TEST(SessionRulesTest, NearestPointSkipsAbsentPointsAndKeepsTheEarlierOnATie) {
  using P = std::optional<lk::Vector3>;
  struct Case {
    const char* name;
    // Absent points keep their place, so the expected index refers to the whole list: 1 for a
    // point behind an absent one.
    std::vector<P> points;
    lk::Vector3 from;
    std::optional<std::size_t> expected;
  };
  // In the "nearest" case the distances from (40, 0, 5) are about 40.3, 11.2 and 90.1, so index 1
  // wins. In the tie both are 10 away.
  const std::vector<Case> cases = {
      {"no points", {}, {0, 0, 0}, std::nullopt},
      {"only absent points", {std::nullopt, std::nullopt}, {0, 0, 0}, std::nullopt},
      {"an absent point is skipped", {std::nullopt, lk::Vector3(100, 0, 0)}, {0, 0, 0}, 1},
      {"nearest", {lk::Vector3(0, 0, 0), lk::Vector3(50, 0, 0), lk::Vector3(10, 0, 90)}, {40, 0, 5}, 1},
      {"tie goes to the earlier", {lk::Vector3(-10, 0, 0), lk::Vector3(10, 0, 0)}, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session::NearestPoint(c.from, c.points), c.expected);
  }
}

}  // namespace
