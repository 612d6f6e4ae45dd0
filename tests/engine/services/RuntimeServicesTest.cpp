// What a runtime keeps for itself: two runtimes in one process never see each other's game data
// folder, lent services or settings changes.
#include <gtest/gtest.h>

#include <new>
#include <optional>

#include "ads/FakeAds.h"
#include "engine/scene/Runtime.h"
#include "engine/services/Ads.h"
#include "engine/services/Analytics.h"

namespace {

TEST(RuntimeServicesTest, EachRuntimeHasItsOwnGameDataFolder) {
  lk::Runtime a, b;
  EXPECT_EQ(a.GameDataFolder(), lk::InstalledGameDataFolder());  // both start with the program's
  a.SetGameDataFolder("/elsewhere/data");
  EXPECT_EQ(a.GameDataFile("ads.json"), std::filesystem::path("/elsewhere/data/ads.json"));
  EXPECT_EQ(b.GameDataFolder(), lk::InstalledGameDataFolder());
  lk::Runtime none;
  none.SetGameDataFolder({});
  EXPECT_EQ(none.GameDataFile("ads.json"), std::filesystem::path("ads.json"));
}

// A service lent to a runtime goes with it: a later runtime, even one made in the same place,
// starts with none.
TEST(RuntimeServicesTest, LentServicesEndWithTheirRuntime) {
  alignas(lk::Runtime) unsigned char storage[sizeof(lk::Runtime)];
  auto* first = new (storage) lk::Runtime;
  lk::Runtime other;
  ads_test::FakeAds sdk;
  lk::ads::InstallAds(*first, &sdk);
  EXPECT_EQ(lk::ads::AdsOf(*first), &sdk);
  EXPECT_EQ(lk::ads::AdsOf(other), nullptr);
  first->~Runtime();  // gone without taking the service back
  auto* second = new (storage) lk::Runtime;
  EXPECT_EQ(lk::ads::AdsOf(*second), nullptr);
  EXPECT_EQ(lk::analytics::AnalyticsOf(*second), nullptr);
  second->~Runtime();
}

}  // namespace
