// The display page's anti-aliasing and 3D quality rows: "Auto" by default, and what a choice
// costs on the renderer in use.
#include <gtest/gtest.h>

#include "settings/GameSettings.h"
#include "engine/render/Graphics.h"
#include "session/SettingsMenu.h"
#include "support/SessionWorld.h"

namespace {

// Opens the settings menu under a pretended renderer, first software and then GPU, and compares
// the labels of two rows before and after stepping them. The renderer description is global state,
// so a scope object sets it before the world is built and resets it once the world is gone. The
// last checks load the settings from the world's store, so a choice that only changed the label
// would fail.
constexpr int kSamplesRow = 4, kQualityRow = 6;

struct GraphicsScope {
  explicit GraphicsScope(lk::GraphicsInfo info) { lk::SetCurrentGraphics(std::move(info)); }
  ~GraphicsScope() { lk::SetCurrentGraphics({}); }
};

std::string Value(SettingsMenu& m, int row) { return m.Rows[static_cast<std::size_t>(row)].value->text; }

TEST(SettingsGraphicsTest, AutoSaysWhatItPicksAndAChoiceSaysWhatItCosts) {
  const struct {
    bool software;
    const char* autoSamples;
    const char* fourSamples;
    const char* autoQuality;
    const char* fullQuality;
  } cases[] = {
      {true, "Auto: off here (next start)", "4x: 4x pixel work (next start)", "Auto (fast: half-size 3D)",
       "Full: 4 lamps, slower here"},
      {false, "Auto: 4x (next start)", "4x (next start)", "Auto (full: 4 lamps)", "Full: 4 lamps a surface"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.software ? "software" : "GPU");
    const GraphicsScope graphics({c.software ? "llvmpipe (LLVM 15.0.6, 256 bits)" : "Some GPU", c.software, 1});
    session_test::SessionWorld w;
    SettingsMenu& m = *w.rt.FindObjectOfType<SettingsMenu>(true);
    m.Open();
    w.Step();
    EXPECT_EQ(Value(m, kSamplesRow), c.autoSamples);
    EXPECT_EQ(Value(m, kQualityRow), c.autoQuality);
    // With nothing stored both rows start at Auto, so three steps reach 4x and two reach full,
    // which is stored as quality 2.
    m.More(kSamplesRow);  // 1
    m.More(kSamplesRow);  // 2
    m.More(kSamplesRow);  // 4
    m.More(kQualityRow);  // fast
    m.More(kQualityRow);  // full
    w.Step();
    EXPECT_EQ(Value(m, kSamplesRow), c.fourSamples);
    EXPECT_EQ(Value(m, kQualityRow), c.fullQuality);
    const lk::GameSettings kept = lk::GameSettings::Load(w.Store());
    EXPECT_EQ(kept.msaa, 4);
    EXPECT_EQ(kept.quality, 2);
  }
}

}  // namespace
