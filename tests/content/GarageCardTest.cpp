// The garage card names the bike on show and gives its figures from the tuning table.
#include <gtest/gtest.h>

#include <string>

#include "content/BikeModel.h"
#include "content/BikeTuning.h"
#include "content/GarageInfo.h"
#include "engine/scene/SceneObject.h"
#include "support/SessionWorld.h"

namespace {

TEST(GarageCardTest, FollowsTheBikeOnShowWithItsTableFigures) {
  session_test::SessionWorld w;
  const content::BikeTuningTable& table = content::LoadedBikeTuning();
  auto& card = *w.rt.FindObjectOfType<content::GarageInfo>(true);
  for (int i : {0, 3, 9}) {
    SCOPED_TRACE(i);
    w.OpenGarageAt(i);
    w.Step();
    const content::BikeTuning& t = table.bikes[static_cast<std::size_t>(i)];
    EXPECT_NE(card.NameText->text.find(t.name), std::string::npos) << card.NameText->text;
    EXPECT_EQ(card.SpeedText->text, std::to_string(content::FiguresOf(t).topSpeed));
    w.Gm().Backs();
  }
  // The strongest bike fills the pull bars; the first does not.
  EXPECT_EQ(card.AccelText->text, "100%");
  EXPECT_FLOAT_EQ(card.AccelBar->FillAmount(), 1.0f);
}

// Ten different kinds of bike, so no two garage bikes share a model.
TEST(GarageCardTest, EveryGarageBikeIsItsOwnKind) {
  for (int i = 0; i < content::kBikeCount; ++i)
    for (int j = i + 1; j < content::kBikeCount; ++j)
      EXPECT_NE(content::LookOf(i).style, content::LookOf(j).style) << i << " and " << j;
}

}  // namespace
