// The city map draws the bike where the ride's report and trace say it is, on the plan's streets.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/Report.h"
#include "content/CityMap.h"
#include "engine/services/PreferenceStore.h"
#include "session/GameManager.h"
#include "support/TestWorld.h"

namespace {

using content::CityMapView;

// The centroid of the pixels of one colour; false when there are none.
bool Centroid(const std::vector<unsigned char>& rgba, int width, std::uint32_t colour, float& col, float& row) {
  double sx = 0, sy = 0;
  int n = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const std::uint32_t c = static_cast<std::uint32_t>(rgba[i]) | (static_cast<std::uint32_t>(rgba[i + 1]) << 8) |
                            (static_cast<std::uint32_t>(rgba[i + 2]) << 16) | (static_cast<std::uint32_t>(rgba[i + 3]) << 24);
    if (c != colour) continue;
    sx += static_cast<double>((i / 4) % static_cast<std::size_t>(width));
    sy += static_cast<double>((i / 4) / static_cast<std::size_t>(width));
    ++n;
  }
  if (n == 0) return false;
  col = static_cast<float>(sx / n) + 0.5f;
  row = static_cast<float>(sy / n) + 0.5f;
  return true;
}

TEST(CityMap, BothMapsShowTheBikeWhereTheReportSaysItIsAndTheHudMapTurnsWithIt) {
  lk::test::TestWorld w(lk::test::WorldOptions().Physics().GameScene("Simple").WarmFrames(1));
  GameManager& gm = *GameManager::Instance;
  gm.CallGarage();
  gm.Play();
  w.rt.RunFor(2.5);
  gm.Accelration(1.0f);
  w.rt.RunFor(4.0);
  const nlohmann::json report = nlohmann::json::parse(lk::app::BuildReport(w.rt));
  const auto p = report["bike"]["position"].get<std::vector<float>>();
  const lk::Vector3 bike{p[0], p[1], p[2]};
  CityMapView *hud = nullptr, *full = nullptr;
  for (CityMapView* v : w.rt.FindObjectsOfType<CityMapView>(true)) (v->WholeCity ? full : hud) = v;
  ASSERT_TRUE(hud && full);
  for (CityMapView* v : {hud, full}) {
    v->Redraw();
    const lk::RawImage& image = *v->Image;
    ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(image.width * image.height * 4));
    float col = 0, row = 0, wantCol = 0, wantRow = 0;
    ASSERT_TRUE(Centroid(image.rgba, image.width, content::kMapBike, col, row)) << "no bike on the map";
    v->Frame().ToPixel(bike, wantCol, wantRow);
    // The nose toward its heading pulls the centroid a little off the dot's centre.
    EXPECT_NEAR(col, wantCol, 3.0f) << (v->WholeCity ? "full map" : "HUD map");
    EXPECT_NEAR(row, wantRow, 3.0f) << (v->WholeCity ? "full map" : "HUD map");
  }
  // The HUD map is centred on the bike; heading up puts the way it rides at the top.
  EXPECT_NEAR(hud->Frame().centre.x, bike.x, 0.5f);
  w.rt.Prefs().SetInt("settings.hud.mapheadingup", 1);
  hud->Redraw();
  const lk::Vector3 ahead = bike + gm.Player->transform.Forward() * 40.0f;
  float col = 0, row = 0;
  hud->Frame().ToPixel(ahead, col, row);
  EXPECT_NEAR(col, static_cast<float>(hud->Frame().width) * 0.5f, 1.0f);
  EXPECT_LT(row, static_cast<float>(hud->Frame().height) * 0.5f - 10.0f);
}

}  // namespace
