/*
 * Runs banner slots and the installed-apps lookup against a simulated web, package lister and
 * application, from the feed to the address that gets opened. The slot tests serve a feed and tiny
 * images, build one main and one backscreen slot, then step frames until the manager reports the
 * family ready, since pictures and clicks depend on that. The remaining tests check how package
 * names are gathered through JarLoader, and which link and feed addresses are accepted. The
 * manager and JarLoader's logging switch are static, so a test that changes the switch has to put
 * it back.
 */
#include <gtest/gtest.h>

#include <array>

#include "app/CommandLine.h"
#include "crosspromo/CrossPromoWorld.h"
#include "crosspromo/IAS_Handler.h"
#include "crosspromo/JarLoader.h"
#include "backends/apps/DesktopPackageLister.h"
#include "engine/scene/Application.h"
#include "engine/ui/UI.h"

namespace crosspromo_test {
namespace {

// A world with one slot of each family. Both references are empty until Start has built the scene,
// so tests call Start before touching them; web answers can still be changed before that.
struct SlotWorld {
  CrossPromoWorld w;
  lk::Ref<IAS_Handler> main2, back1;

  SlotWorld() {
    // Screen 1 shows red, screen 2 green; the feed lists screen 2 first.
    w.web->Serve(kFeedUrl, Feed({{"x2b", "https://promo.test/g2b", "https://promo.test/g2b.png"},
                                 {"x2a", "https://promo.test/g2a", "https://promo.test/g2a.png"},
                                 {"x1a", "https://promo.test/g1a", "https://promo.test/g1a.png"}}));
    // The third argument comes back as the first byte of each decoded pixel, so rgba[0] tells the
    // pictures apart: 10 is g1a, 20 is g2a and 30 is g2b.
    w.web->Serve("https://promo.test/g1a.png", PngBytes(4, 4, 10));
    w.web->Serve("https://promo.test/g2a.png", PngBytes(4, 4, 20));
    w.web->Serve("https://promo.test/g2b.png", PngBytes(4, 4, 30));
  }
  // The handler's fields are set after it has been added to the object, so code running during
  // AddComponent would still see their defaults. Nothing here assigns TextureIas; Image relies on
  // the handler having found its RawImage.
  IAS_Handler& Slot(lk::Scene& s, const std::string& name, int id, bool back) {
    lk::SceneObject& o = s.CreateObject(name);
    o.AddComponent<lk::RawImage>();
    auto& h = o.AddComponent<IAS_Handler>();
    h.bannerID = id;
    h.backscreen_ad = back;
    return h;
  }
  void Start(int frames) {
    w.Start(frames, [this](lk::Scene& s) {
      main2 = &Slot(s, "Main Slot", 2, false);
      back1 = &Slot(s, "Back Slot", 1, true);
    });
  }
  const lk::RawImage& Image(IAS_Handler& h) { return *h.TextureIas; }
};

TEST(BannerSlot, InvisibleUntilReadyThenShowsItsScreensImageAndSwitchesAfterARebuild) {
  SlotWorld s;
  s.Start(0);
  // No frame has been stepped yet, so the slot has no picture and must be fully transparent.
  EXPECT_EQ(s.Image(*s.main2).color.a, 0.0f);
  s.w.Step(10);
  IAS_Manager& m = *IAS_Manager::Instance;
  ASSERT_TRUE(m.Main_IASReady);
  const lk::RawImage& img = s.Image(*s.main2);
  EXPECT_EQ(img.color.a, 1.0f);
  // 4 by 4 pixels of four bytes each, 64 in all.
  ASSERT_EQ(img.rgba.size(), 4u * 4 * 4);
  EXPECT_EQ(img.rgba[0], 30);  // screen 2's second candidate, b
  // A rebuild moves screen 2 on to a (its stored position was never kept): same picture here
  // since no flag keeps it; with isAd2 it would move. Either way the slot reloads in two frames.
  m.isAd2 = true;
  // With nothing stored, this rebuild lands on position 1 again, which is b (30), but now the
  // position is kept. The next rebuild goes from 1 to 2, wraps to 0 and shows a (20).
  m.ResetMainBanners();
  int frames = 0;
  // The cap of 20 frames turns a rebuild that never finishes into a failed assertion instead of an
  // endless loop.
  while (!m.Main_IASReady && frames < 20) {
    s.w.Step();
    ++frames;
    EXPECT_EQ(img.color.a, 1.0f);  // the old picture stays while the family rebuilds
  }
  ASSERT_TRUE(m.Main_IASReady);
  // Ready only means the family has its banners; the slot takes up to two more frames to put the
  // new picture in its RawImage.
  s.w.Step(2);
  EXPECT_EQ(img.rgba[0], 30);
  m.ResetMainBanners();
  while (!m.Main_IASReady) s.w.Step();
  s.w.Step(2);
  EXPECT_EQ(img.rgba[0], 20);  // now a
}

TEST(BannerSlot, AClickOpensTheLinkAndRebuildsTheMainFamilyOnly) {
  SlotWorld s;
  s.Start(10);
  IAS_Manager& m = *IAS_Manager::Instance;
  auto& app = static_cast<lk::HeadlessApplication&>(s.w.rt.App());
  // Taken after start-up, so that the checks below count only what the clicks cause.
  const int backGeneration = m.backscreenGeneration, resets = m.mainBannerResets;
  s.main2->FncBtnPress();
  EXPECT_TRUE(s.w.rt.GetLog().Contains("Main Slot: I am clicked."));
  ASSERT_EQ(app.Opened().size(), 1u);
  EXPECT_EQ(app.Opened()[0], "https://promo.test/g2b");
  // Gives the rebuild started by the first click time to finish before the next click.
  s.w.Step(5);
  s.back1->FncBtnPress();
  s.w.Step(5);
  EXPECT_EQ(app.Opened().size(), 2u);
  // Both clicks count, the backscreen slot's included: each rebuilds the main family, and neither
  // touches the backscreen generation.
  EXPECT_EQ(m.mainBannerResets, resets + 2);
  EXPECT_EQ(m.backscreenGeneration, backGeneration);
}

TEST(BannerSlot, AClickBeforeTheFamilyIsReadyOnlyLogs) {
  SlotWorld s;
  // Replaces the feed served by the constructor, and must come before Start so that the manager
  // never receives a good one.
  s.w.web->Fail(kFeedUrl, "offline");
  s.Start(5);
  s.main2->FncBtnPress();
  EXPECT_TRUE(s.w.rt.GetLog().Contains("Main Slot: I am clicked."));
  EXPECT_TRUE(static_cast<lk::HeadlessApplication&>(s.w.rt.App()).Opened().empty());
}

TEST(InstalledApps, ListerAnswersBecomeTheInstalledList) {
  struct Case {
    // The lister's answers for the com.kestrelplay. and com.quillon. prefixes, in that order.
    std::string first, second;
    std::vector<std::string> installed;
    bool logsEmpty;
  };
  // Names are split at commas and trimmed, and blank pieces are dropped, so a trailing comma adds
  // nothing. A lone "," is an answer without names: it is logged, and the second prefix is still
  // used. An empty answer is not logged.
  const Case cases[] = {
      {"com.kestrelplay.a,com.kestrelplay.b,", "", {"com.kestrelplay.a", "com.kestrelplay.b"}, false},
      {"  com.kestrelplay.a , com.kestrelplay.b ,  ", "", {"com.kestrelplay.a", "com.kestrelplay.b"}, false},
      {",", "com.quillon.c,", {"com.quillon.c"}, true},
      {"", "", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    CrossPromoWorld w;
    // The installed list does not depend on the feed, so the feed can stay offline.
    w.web->Fail(kFeedUrl, "offline");
    w.lister->answers["com.kestrelplay."] = c.first;
    w.lister->answers["com.quillon."] = c.second;
    IAS_Manager& m = w.Start(1);
    EXPECT_EQ(m.InstalledApps, c.installed);
    EXPECT_EQ(w.rt.GetLog().Contains("Installed package array length was 0"), c.logsEmpty);
  }
}

TEST(InstalledApps, DesktopEntriesAnswerByApplicationId) {
  // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/lk-apps-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  for (const char* f : {"a/com.kestrelplay.Alpha.desktop", "a/org.other.Thing.desktop", "a/firefox.desktop",
                        "b/com.KestrelPlay.beta.desktop", "b/com.kestrelplay.Alpha.desktop", "b/com.kestrelplay.bad name.desktop",
                        "b/com.kestrelplay.notes.txt"})
    std::ofstream(root / f) << "[Desktop Entry]\n";
  // Flatpak exports are links.
  fs::create_symlink(root / "a/org.other.Thing.desktop", root / "b/com.quillon.Linked.desktop");
  // The third directory does not exist and must simply contribute nothing.
  lk::DesktopPackageLister lister({root / "a", root / "b", root / "missing"});
  // The prefix matches without regard to case, but each id keeps its file's spelling. Alpha is in
  // both directories and is listed once; the name with a space and the .txt file are left out.
  // KestrelPlay comes first although it is in b, as capital K sorts before k.
  EXPECT_EQ(lister.GetPackageList("com.kestrelplay."), "com.KestrelPlay.beta,com.kestrelplay.Alpha,");
  // A link counts under its own name, not under that of the org.other.Thing file it points to.
  EXPECT_EQ(lister.GetPackageList("com.quillon."), "com.quillon.Linked,");
  EXPECT_EQ(lister.GetPackageList("net.none."), "");
  fs::remove_all(root);

  // Without a lister the bridge answers nothing and the manager goes on.
  lk::Runtime rt;
  EXPECT_EQ(JarLoader::GetPackageList(rt, "com.kestrelplay."), "");
  EXPECT_EQ(JarLoader::GetDensity(rt), 96);
}

TEST(InstalledApps, TheBridgeMakesItsOwnObjectOnceAndLogsOnlyWhenAskedTo) {
  CrossPromoWorld w;
  w.lister->answers["com.quillon."] = "com.quillon.x,";
  JarLoader::LoggingEnabled = true;
  EXPECT_EQ(JarLoader::GetPackageList(w.rt, "com.quillon."), "com.quillon.x,");
  EXPECT_TRUE(w.rt.GetLog().Contains("JarLoader was created"));
  EXPECT_TRUE(w.rt.GetLog().Contains("Output: com.quillon.x,"));
  // A second component is a duplicate and goes.
  w.rt.PersistentScene().CreateObject("Another").AddComponent<JarLoader>();
  // The duplicate is gone only after a frame has run, so the count is taken after this step.
  w.Step();
  EXPECT_TRUE(w.rt.GetLog().Contains("Destroyed duplicate JarLoader!"));
  EXPECT_EQ(w.rt.FindObjectsOfType<JarLoader>(true).size(), 1u);
  // The switch is static and would otherwise stay on for later tests in the same process.
  JarLoader::LoggingEnabled = false;
  // Earlier lines would spoil the check that a call with logging off writes nothing.
  w.rt.GetLog().Clear();
  JarLoader::GetPackageList(w.rt, "com.quillon.");
  EXPECT_TRUE(w.rt.GetLog().Lines().empty());
}

TEST(BannerLinks, MarketAddressesOpenTheStorePageAndAnythingElseIsRefused) {
  const lk::StorePages pages;
  struct Case {
    std::string url, opened;
  };
  // An empty result means refused. A market id is cut at '&' before it is appended to the details
  // page, and a search query is percent-encoded, ':' becoming %3A. An id with slashes, an empty id
  // and any market action other than details or search are refused, as are the other schemes
  // listed.
  const Case cases[] = {
      {"https://promo.test/game", "https://promo.test/game"},
      {"market://details?id=com.kestrelplay.one", pages.details + "com.kestrelplay.one"},
      {"market://details?id=com.kestrelplay.one&referrer=x", pages.details + "com.kestrelplay.one"},
      {"market://search?q=pub:Kestrelplay", pages.search + "pub%3AKestrelplay"},
      {"market://details?id=a/../b", ""},
      {"market://details?id=", ""},
      {"market://launch?id=x", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"intent://x#Intent;end", ""},
      {"ftp://promo.test/", ""},
      {"-a", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lk::DesktopAddressFor(c.url, pages), c.opened) << c.url;
}

TEST(BannerLinks, PromoFeedOptionTakesOnlyDownloadableAddresses) {
  using lk::app::CommandLineResult;
  auto parse = [](std::string_view v) { return lk::app::ParseCommandLine(std::vector<std::string_view>{"--promo-feed", v}); };
  // A base address ending in a slash gets ad/1.json appended, while one that already names the
  // file is kept as it is.
  EXPECT_EQ(parse("http://127.0.0.1:8000/").options.promoFeed, "http://127.0.0.1:8000/ad/1.json");
  EXPECT_EQ(parse("file:///srv/promo/ad/1.json").options.promoFeed, "file:///srv/promo/ad/1.json");
  for (const char* bad : {"ftp://x/ad/1.json", "", "/srv/ad/1.json", "javascript:x"})
    EXPECT_EQ(parse(bad).action, CommandLineResult::Action::Error) << bad;
}

}  // namespace
}  // namespace crosspromo_test
