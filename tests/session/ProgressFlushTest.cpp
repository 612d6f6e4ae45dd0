// The moments whose loss would hurt ask the store to save at once, without waiting for the disk.
#include <gtest/gtest.h>

#include <memory>

#include "support/SessionWorld.h"

namespace session_test {
namespace {

// A store that counts the saves asked of it.
class CountingStore final : public lk::PreferenceStore {
 public:
  using lk::PreferenceStore::GetInt;
  // Reads and writes go straight to the in-memory store, so the game sees ordinary preferences and
  // only the two kinds of save are intercepted.
  std::int32_t GetInt(std::string_view key, std::int32_t defaultValue) const override {
    return values.GetInt(key, defaultValue);
  }
  void SetInt(std::string_view key, std::int32_t value) override { values.SetInt(key, value); }
  bool HasKey(std::string_view key) const override { return values.HasKey(key); }
  std::vector<std::pair<std::string, std::int32_t>> All() const override { return values.All(); }
  // The blocking save. It is counted apart from the background one so that a test can demand that
  // it never happens.
  bool Flush() override {
    ++waited;
    return true;
  }
  void FlushInBackground() override { ++asked; }

  lk::MemoryPreferenceStore values;
  int asked = 0;
  int waited = 0;
};

// Swaps the world's store for a counting one holding the same values. The runtime owns the new
// store, so the reference lasts only as long as the runtime keeps it. Saves asked before the swap
// are not counted.
CountingStore& Counting(SessionWorld& w) {
  auto store = std::make_unique<CountingStore>();
  for (const auto& [key, value] : w.Store().All()) store->SetInt(key, value);
  CountingStore& ref = *store;
  w.rt.SetPreferences(std::move(store));
  return ref;
}

TEST(ProgressFlushTest, UnlocksRewardsAndTheRidesEndAskForASaveAndNoFrameWaits) {
  SessionWorld w({{"NOS", 29}});
  CountingStore& store = Counting(w);
  w.OpenGarageAt(1);
  EXPECT_EQ(store.asked, 0) << "nothing new to save";

  struct Case {
    const char* name;
    void (*act)(SessionWorld&);
  };
  // The cases share one world and run in order, each starting from the state the previous one
  // left.
  const Case cases[] = {
      {"a bike unlocked by points",
       [](SessionWorld& s) {
         s.Gm().update_cash(1);
         s.Gm().LockStatus();
       }},
      {"a video paid for a bike", [](SessionWorld& s) { s.Gm().RewardForCar(); }},
      {"a video paid for fuel", [](SessionWorld& s) { s.Gm().RewardedFuel(); }},
      {"back to the menu", [](SessionWorld& s) { s.Gm().BackToMainMenu(); }},
      {"a ride restarted", [](SessionWorld& s) { s.Gm().Restart(); }},
      {"quit", [](SessionWorld& s) { s.Gm().Quit_Yes(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read afresh for each case, so that every action must add exactly one save, neither none nor
    // two.
    const int before = store.asked;
    c.act(w);
    EXPECT_EQ(store.asked, before + 1);
  }
  EXPECT_EQ(store.GetInt("Unlock", 0), 1);
  EXPECT_EQ(store.waited, 0);
}

TEST(ProgressFlushTest, AnEmptyTankAsksForASave) {
  SessionWorld w;
  w.StartRide();
  CountingStore& store = Counting(w);
  // One tick brings the count to zero and the next finds the tank empty, which fits well within
  // the eight seconds.
  w.Gm().count = 1;
  w.StepFor(8.0);
  ASSERT_FALSE(w.Gm().GamePlay->ActiveSelf()) << "the tank ran empty";
  // A lower bound, since other saves may fall within the same eight seconds.
  EXPECT_GE(store.asked, 1);
  EXPECT_EQ(store.waited, 0);
}

}  // namespace
}  // namespace session_test
