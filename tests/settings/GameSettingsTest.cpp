// The player's settings in the preference store.
#include <gtest/gtest.h>

#include <algorithm>

#include "settings/GameSettings.h"
#include "engine/services/PreferenceStore.h"

namespace {

// Saves settings to an in-memory store, loads them back and compares, then feeds the loader bad
// stored values and checks key conflicts on settings that were never stored. Keys are held as
// positions in the bindable key list, so tests look a position up by name here. An unknown name
// gives the list's size, one past the last valid position.
int KeyIndex(std::string_view k) {
  const auto& keys = lk::BindableKeys();
  return static_cast<int>(std::find(keys.begin(), keys.end(), k) - keys.begin());
}

TEST(GameSettingsTest, RoundTripUnderTheirOwnPrefixAndResetLeavesProgressAlone) {
  lk::MemoryPreferenceStore store;
  // These two entries lie outside the settings prefix and must survive both the save and the
  // reset.
  store.SetInt("NOS", 120);
  store.SetInt("Sound", 0);
  lk::GameSettings s;
  s.windowWidth = 1920;
  s.windowHeight = 1080;
  s.fullscreen = true;
  s.masterVolume = 40;
  s.showFps = true;
  s.msaa = 4;     // a player's choice over the renderer's own
  s.quality = 2;
  s.keys[static_cast<std::size_t>(lk::GameAction::Pause)] = KeyIndex("O");
  s.Save(store);
  for (const auto& [key, value] : store.All())
    EXPECT_TRUE(key == "NOS" || key == "Sound" || key.starts_with("settings.")) << key;
  EXPECT_EQ(lk::GameSettings::Load(store), s);  // what a restart reads back

  // The change count is the store's: another store (another runtime's) sees nothing of it.
  lk::MemoryPreferenceStore other;
  // Taken after the save, so the difference below comes from the reset alone.
  const unsigned before = lk::GameSettings::Revision(store);
  lk::GameSettings::Reset(store);
  EXPECT_NE(lk::GameSettings::Revision(store), before);
  EXPECT_EQ(lk::GameSettings::Revision(other), 0u);
  EXPECT_EQ(lk::GameSettings::Load(store), lk::GameSettings{});
  EXPECT_EQ(store.GetInt("NOS"), 120);
  // The fallback of 1 tells a stored 0 from a missing entry.
  EXPECT_EQ(store.GetInt("Sound", 1), 0);
}

// A damaged or hand-edited store gives values in range, never a reserved key.
TEST(GameSettingsTest, StoredValuesOutOfRangeAreClampedOrDefaulted) {
  lk::MemoryPreferenceStore store;
  // Ranged values go to the nearest limit: 999 becomes 100, -5 becomes 75 and a width of 0 becomes
  // 640. Choices such as 3 samples or quality 7 return to the default instead.
  store.SetInt("settings.sound.master", 999);
  store.SetInt("settings.hud.scale", -5);
  store.SetInt("settings.video.msaa", 3);
  store.SetInt("settings.video.quality", 7);
  store.SetInt("settings.window.width", 0);
  store.SetInt("settings.key.siren", 100000);
  store.SetInt("settings.key.camera", KeyIndex("W"));  // kept for driving
  store.SetInt("settings.pad.pause", -7);
  const lk::GameSettings s = lk::GameSettings::Load(store);
  const lk::GameSettings d;
  EXPECT_EQ(s.masterVolume, 100);
  EXPECT_EQ(s.hudScale, 75);
  EXPECT_EQ(s.msaa, d.msaa);
  EXPECT_EQ(s.quality, d.quality);
  EXPECT_EQ(s.windowWidth, 640);
  EXPECT_EQ(s.Key(lk::GameAction::Siren), "L");
  EXPECT_EQ(s.Key(lk::GameAction::Camera), "C");
  EXPECT_EQ(s.Pad(lk::GameAction::Pause), "Start");
}

TEST(GameSettingsTest, DefaultsHaveNoConflictsAndConflictsAreSeenBothWays) {
  lk::GameSettings s;
  for (int i = 0; i < lk::kGameActionCount; ++i) {
    EXPECT_FALSE(s.KeyConflict(static_cast<lk::GameAction>(i))) << i;
    EXPECT_FALSE(s.PadConflict(static_cast<lk::GameAction>(i))) << i;
    EXPECT_FALSE(lk::IsReservedKey(s.Key(static_cast<lk::GameAction>(i)))) << i;
  }
  // Reset now shares Siren's key, so both report a conflict while Camera stays free of one.
  s.keys[static_cast<std::size_t>(lk::GameAction::Reset)] = s.keys[static_cast<std::size_t>(lk::GameAction::Siren)];
  EXPECT_TRUE(s.KeyConflict(lk::GameAction::Reset));
  EXPECT_TRUE(s.KeyConflict(lk::GameAction::Siren));
  EXPECT_FALSE(s.KeyConflict(lk::GameAction::Camera));
}

}  // namespace
