// The player's control settings as the input mapper reads them.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/MapperSettings.h"

namespace lk {
namespace {

// Rebound driving keys drive the axes; W/S/A/D always do.
TEST(MapperSettingsTest, ReboundDrivingKeysDriveTheAxes) {
  InputMapper mapper;
  Input input;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      mapper.Update(input, 0.02f);
      input.BeginFrame();
    }
    return input.GetAxis("Vertical");
  };
  GameSettings s;
  const auto& keys = BindableKeys();
  s.keys[static_cast<std::size_t>(GameAction::Accelerate)] =
      static_cast<int>(std::find(keys.begin(), keys.end(), "I") - keys.begin());
  mapper.SetSettings(MapperSettingsFrom(s));
  mapper.SetKey("Up", true);
  EXPECT_EQ(frames(10), 0.0f);
  mapper.SetKey("Up", false);
  mapper.SetKey("I", true);
  EXPECT_GT(frames(10), 0.5f);
  mapper.SetKey("I", false);
  frames(50);
  mapper.SetKey("W", true);
  EXPECT_GT(frames(10), 0.5f);
}

}  // namespace
}  // namespace lk
