// The banner choice of both families as pure functions: tables of feeds, installed apps and
// stored positions against the banners chosen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crosspromo/BannerChoice.h"

namespace {

using crosspromo::FeedSlot;

// "2a" is a slot of screen 2 linking to app g2a; a "*" suffix marks this game's own link.
std::vector<FeedSlot> Slots(const std::vector<std::string>& names) {
  // The first character of a name is the screen digit and the second the slot letter, so "2a"
  // gives screen 2, slot 'a', app com.kestrelplay.g2a and image 2a.png.
  std::vector<FeedSlot> out;
  for (const std::string& n : names) {
    const bool own = n.back() == '*';
    const std::string app = own ? "com.Kestrelplay.Larkspan" : "com.kestrelplay.g" + n;
    out.push_back({n[0] - '0', n[1], "market://details?id=" + app, "https://promo.test/" + n + ".png"});
  }
  return out;
}

// The chosen apps, screen by screen ("-" for none).
std::string Chosen(const crosspromo::MainBannerSelection& s) {
  // Only the last two characters of each link are kept, and a space follows each screen, the last
  // one too, which is why expected strings end in a blank. A link to the own game would read "an"
  // and match no row.
  std::string out;
  for (const auto& c : s.screens) out += (c.adurl.empty() ? "-" : c.adurl.substr(c.adurl.size() - 2)) + " ";
  return out;
}

TEST(SelectMainBanners, EachScreenMovesOnFromItsStoredPosition) {
  struct Case {
    const char* name;
    std::vector<std::string> feed;  // in screen order
    std::vector<std::string> installed;
    // Entry 0 belongs to screen 1. With nothing stored a screen moves on as if from 0, so three
    // candidates give position 1.
    std::vector<std::int64_t> stored;
    std::string chosen;
    // Numbers, from 1, of the screens with no uninstalled candidate; a screen holding just the own
    // game is listed too.
    std::vector<int> allInstalled;
  };
  // The choice is the stored position plus one among the candidates left after filtering. With 1b
  // installed and 0 stored, a and c remain and position 1 is c. A stored 2 of three candidates
  // gives 3, which wraps to 0. The bare "g1a" entries still count as installed, so an entry need
  // only be part of the link.
  const Case cases[] = {
      {"never stored: the second candidate", {"1a", "1b", "1c", "2a", "2b"}, {}, {}, "1b 2b ", {}},
      {"stored last wraps to the first", {"1a", "1b", "1c"}, {}, {2}, "1a ", {}},
      {"stored -1 takes the first", {"1a", "1b"}, {}, {-1}, "1a ", {}},
      {"stored out of range starts at 0", {"1a", "1b"}, {}, {7}, "1a ", {}},
      {"installed ones are left out", {"1a", "1b", "1c"}, {"com.kestrelplay.g1b"}, {0}, "1c ", {}},
      {"all installed: shown anyway", {"1a", "1b"}, {"g1a", "g1b"}, {}, "1b ", {1}},
      {"own game never shown", {"1a", "1*", "2a"}, {}, {}, "1a 2a ", {}},
      {"only the own game: nothing", {"1*", "2a"}, {}, {}, "- 2a ", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = crosspromo::SelectMainBanners(Slots(c.feed), c.installed, c.stored, "com.Kestrelplay.Larkspan");
    EXPECT_EQ(s.refusedScreen, 0);
    EXPECT_EQ(Chosen(s), c.chosen);
    EXPECT_EQ(s.allInstalled, c.allInstalled);
  }
}

TEST(SelectMainBanners, OutOfOrderScreensAreRefusedAndRangeNotesKept) {
  // Screen numbers must follow on without a gap: after 1 comes 3, and 3 is reported. A 0 means
  // nothing was refused.
  EXPECT_EQ(crosspromo::SelectMainBanners(Slots({"1a", "3a"}), {}, {}, "x").refusedScreen, 3);
  const auto s = crosspromo::SelectMainBanners(Slots({"1a", "1b"}), {}, {5}, "x");
  ASSERT_EQ(s.screens.size(), 1u);
  EXPECT_TRUE(s.screens[0].storedOutOfRange);
  // The raw stored value is reported unchanged, while the position used falls back to 0.
  EXPECT_EQ(s.screens[0].stored, 5);
  EXPECT_EQ(s.screens[0].candidates, 2u);
  EXPECT_EQ(s.screens[0].position, 0);
  EXPECT_EQ(s.screens[0].imgurl, "https://promo.test/1a.png");
}

TEST(SelectBackscreenBanners, OneBannerPerAppAndInstalledOnlyWhenTooFew) {
  struct Case {
    const char* name;
    std::vector<std::string> feed;
    std::vector<std::string> installed;
    // A number to reach, not a cap: the last row asks for 1 and gets both apps.
    int limit;
    std::vector<std::string> apps;  // last two letters of each chosen link
    bool reran;
  };
  // In the second row a and c are only two of the three wanted, so a second pass appends the
  // installed b behind them and sets reran.
  const Case cases[] = {
      {"enough without installed", {"1a", "1b", "1c", "1d"}, {"g1b"}, 3, {"1a", "1c", "1d"}, false},
      {"too few: installed added after", {"1a", "1b", "1c"}, {"g1b"}, 3, {"1a", "1c", "1b"}, true},
      {"the same app twice is one banner", {"1a", "2a", "1a"}, {}, 1, {"1a", "2a"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = crosspromo::SelectBackscreenBanners(Slots(c.feed), c.installed, c.limit);
    std::vector<std::string> apps;
    for (const auto& u : s.adurls) apps.push_back(u.substr(u.size() - 2));
    EXPECT_EQ(apps, c.apps);
    EXPECT_EQ(s.reran, c.reran);
    // Links and images are parallel lists, paired by index.
    EXPECT_EQ(s.imgurls.size(), s.adurls.size());
  }
  EXPECT_EQ(crosspromo::AppId("market://details?id=com.a.b"), "com.a.b");
  // The id ends at a following '='. Without an id, or with an empty one, the whole address stands
  // in for it.
  EXPECT_EQ(crosspromo::AppId("https://x/?id=com.a.b=c"), "com.a.b");
  EXPECT_EQ(crosspromo::AppId("https://x/plain"), "https://x/plain");
  EXPECT_EQ(crosspromo::AppId("https://x/?id="), "https://x/?id=");
}

}  // namespace
