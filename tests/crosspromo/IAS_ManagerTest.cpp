/*
 * Drives the cross-promotion manager frame by frame against served feeds and pictures, then checks
 * its links, textures, log lines, stored rotation and cache files. A typical case builds a
 * CrossPromoWorld, serves or fails addresses, plants preferences or cache files, and only then
 * calls Start, since the first frames already ask for the feed. Further frames let the downloads
 * arrive and the main and backscreen families become ready. Cases about repeated starts share one
 * cache folder between several worlds, while a few call the address, file name and file helpers
 * directly.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <climits>
#include <thread>

#include "crosspromo/BannerFiles.h"
#include "crosspromo/CrossPromoWorld.h"
#include "engine/services/Files.h"
#include "progress/ProgressKeys.h"
#include "support/TempFolder.h"

namespace crosspromo_test {
namespace {

using Slots = std::vector<std::array<std::string, 3>>;

std::string Link(const std::string& app) { return "market://details?id=" + app; }

// Screen s has candidates named s + letter; images img<s><letter>.png?1.
Slots ScreensDown(int screens, const std::string& letters) {
  Slots out;
  // Screens go from high to low because the manager reverses the feed. ScreensDown(2, "ba") lists
  // 2b, 2a, 1b, 1a, which reverses to 1a, 1b, 2a, 2b.
  for (int s = screens; s >= 1; --s)
    for (char c : letters) {
      const std::string n = std::to_string(s) + c;
      // The slot id carries the screen digit as its second character, and the number after the
      // question mark is the picture's version, which ends up in the cache file name.
      out.push_back({"x" + n, Link("com.kestrelplay.g" + n), "https://promo.test/img" + n + ".png?1"});
    }
  return out;
}

void ServeImages(CrossPromoWorld& w, const Slots& slots) {
  for (const auto& s : slots) w.web->Serve(s[2], PngBytes());
}

TEST(CrossPromoMain, ScreensComeInOrderAfterTheReversal) {
  CrossPromoWorld w;
  // The feed lists screen 3 first; within a screen the reversal turns c, b, a into a, b, c.
  const Slots slots = ScreensDown(3, "cba");
  w.web->Serve(kFeedUrl, Feed(slots));
  ServeImages(w, slots);
  // Ten frames leave room for the feed, which arrives a frame after it is asked for, and then for
  // the pictures.
  IAS_Manager& m = w.Start(10);
  ASSERT_TRUE(m.Main_IASReady);
  // Never stored: each screen moves from 0 to its second candidate, b.
  EXPECT_EQ(m.Main_BannerURLs, (std::vector<std::string>{Link("com.kestrelplay.g1b"), Link("com.kestrelplay.g2b"),
                                                         Link("com.kestrelplay.g3b")}));
  ASSERT_EQ(m.Main_BannerTextures.size(), 3u);
  for (const auto& t : m.Main_BannerTextures) EXPECT_FALSE(m.IsBlank(t));
  // Screens are counted from 1 while the lists start at 0, so screen 2 is entry 1. The second
  // argument selects the main family here; true would select the backscreen one.
  EXPECT_EQ(m.GetAdURL(2, false), Link("com.kestrelplay.g2b"));
  EXPECT_TRUE(w.Logged("BannerIndex>>>>>>>>>>>2"));
  // Out of range asks get nothing rather than reading past the lists.
  EXPECT_EQ(m.GetAdURL(4, false), "");
  // Screen 0 is below the first valid number and gives null, as screen 4 above gave an empty link.
  EXPECT_EQ(m.GetAdTexture(0, false), nullptr);
}

// With the flag, each build continues from the stored position: 0 to 1, 1 to 2, 2 to 0, showing b,
// c, a. Without it, each build starts again from 0 and shows b.
TEST(CrossPromoMain, RotationMovesOnAndIsKeptOnlyWithTheScreensFlag) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "isAd1" : "no flag");
    CrossPromoWorld w([keep](IAS_Manager& m) { m.isAd1 = keep; });
    const Slots slots = ScreensDown(1, "cba");
    w.web->Serve(kFeedUrl, Feed(slots));
    ServeImages(w, slots);
    IAS_Manager& m = w.Start(10);
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(m.Main_IASReady);
      // The last two characters of the link are the screen digit and the candidate letter, such as
      // 1b.
      shown.push_back(m.Main_BannerURLs.at(0).substr(m.Main_BannerURLs.at(0).size() - 2));
      if (keep) {
        // The position stored is the one now on show, so after the first build it is 1, then 2,
        // then 0.
        EXPECT_EQ(w.rt.Prefs().GetInt(progress::AdSlotKey(1), -5), (i + 1) % 3);
      }
      // The reset is accepted because the family is ready; the five frames after it finish the
      // rebuild before the next round asserts readiness.
      m.ResetMainBanners();
      w.Step(5);
    }
    EXPECT_EQ(shown, keep ? (std::vector<std::string>{"1b", "1c", "1a"}) : (std::vector<std::string>{"1b", "1b", "1b"}));
    if (!keep) {
      // The fallback of -5 can't be a real position, so getting it back proves that the key was
      // not written.
      EXPECT_EQ(w.rt.Prefs().GetInt(progress::AdSlotKey(1), -5), -5);
    }
    // The feed is downloaded once per manager.
    EXPECT_EQ(w.web->fetches[kFeedUrl], 2);  // main and backscreen
  }
}

// A stored position within range moves on by one and wraps; one outside the range restarts at 0.
// The value written back must be the position shown, so a bad number is replaced during the first
// run.
TEST(CrossPromoMain, StoredRotationIsCheckedAgainstTheCandidates) {
  struct Case {
    std::int32_t stored;
    int candidates;
    int expectedPosition;
  };
  // With three candidates, 1 moves on to 2 and 2 wraps to 0, while 7 and the negative values give
  // 0. INT32_MAX is there because adding one to it before a range check would overflow. With a
  // single candidate the result is 0 whatever was stored.
  const Case cases[] = {{-1, 3, 0}, {7, 3, 0}, {INT32_MAX, 3, 0}, {INT32_MIN, 3, 0}, {2, 3, 0}, {1, 3, 2}, {7, 1, 0}, {0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " of " + std::to_string(c.candidates));
    CrossPromoWorld w([](IAS_Manager& m) { m.isAd1 = true; });
    // Stored before Start, so the manager's first build already finds it.
    w.rt.Prefs().SetInt(progress::AdSlotKey(1), c.stored);
    // Cuts from the front of "cba": one candidate leaves "a", three leave all. After the reversal
    // position 0 is therefore a in either case.
    const Slots slots = ScreensDown(1, std::string("cba").substr(static_cast<std::size_t>(3 - c.candidates)));
    w.web->Serve(kFeedUrl, Feed(slots));
    ServeImages(w, slots);
    IAS_Manager& m = w.Start(10);
    ASSERT_TRUE(m.Main_IASReady);
    // Position 2 picks the letter c, which is compared with the last character of the link shown.
    const std::string expected = std::string(1, "abc"[c.expectedPosition]);
    EXPECT_EQ(m.Main_BannerURLs.at(0).back(), expected[0]);
    EXPECT_EQ(w.rt.Prefs().GetInt(progress::AdSlotKey(1)), c.expectedPosition);
  }
}

// Two reasons for an empty screen are told apart: installed games, which a re-run may show after
// all, and links to this very game, which stay out even then.
TEST(CrossPromoMain, AllInstalledScreenRerunsOnceAndOwnGameScreensStayEmpty) {
  CrossPromoWorld w;
  Slots slots = ScreensDown(3, "ba");
  // Screen 3 only links to this game itself: no re-run can fill it.
  slots[0][1] = slots[1][1] = Link("com.Kestrelplay.Larkspan");
  w.web->Serve(kFeedUrl, Feed(slots));
  ServeImages(w, slots);
  // The answer is keyed by the search text and ends with a comma. The list checked below has two
  // names, so the empty piece after that comma is dropped.
  w.lister->answers["com.kestrelplay."] = "com.kestrelplay.g2a,com.kestrelplay.g2b,";
  IAS_Manager& m = w.Start(10);
  ASSERT_TRUE(m.Main_IASReady);
  EXPECT_EQ(m.InstalledApps, (std::vector<std::string>{"com.kestrelplay.g2a", "com.kestrelplay.g2b"}));
  EXPECT_TRUE(w.rt.GetLog().Contains("All games in slot installed (Main) Screen ID: 2"));
  EXPECT_TRUE(w.rt.GetLog().Contains("All games in slot installed (Main) Screen ID: 3"));
  EXPECT_TRUE(w.Logged("(This is a re-run to include apps already installed)"));
  ASSERT_EQ(m.Main_BannerURLs.size(), 3u);
  EXPECT_EQ(m.Main_BannerURLs[1], Link("com.kestrelplay.g2b"));  // shown although installed
  EXPECT_EQ(m.Main_BannerURLs[2], "");                            // entry 3 still belongs to screen 3
  // The third texture entry exists but is blank, which keeps textures and links lined up by
  // screen.
  EXPECT_TRUE(m.IsBlank(m.Main_BannerTextures[2]));
}

// A reset in the middle of a run would start a second one and fill the lists twice. It is
// therefore ignored until the family is ready, after which it rebuilds the lists from the start.
TEST(CrossPromoMain, ResetDuringARunDoesNothingAndAReadyFamilyRebuilds) {
  CrossPromoWorld w;
  const Slots slots = ScreensDown(2, "ba");
  w.web->Serve(kFeedUrl, Feed(slots));
  ServeImages(w, slots);
  IAS_Manager& m = w.Start(1);  // the feed is on its way
  ASSERT_FALSE(m.Main_IASReady);
  m.ResetMainBanners();
  EXPECT_FALSE(w.Logged("Resetting main banners"));
  w.Step(10);
  ASSERT_TRUE(m.Main_IASReady);
  EXPECT_EQ(m.Main_BannerURLs.size(), 2u);  // one run, not two
  // Read after the first run is complete, so the increase checked below belongs to the key press
  // alone.
  const int generation = m.mainGeneration;
  // The G key triggers the same reset as the direct call; the tap is acted on in the frame that
  // follows.
  w.rt.GetInput().TapKey("G");
  w.Step();
  EXPECT_TRUE(w.Logged("Resetting main banners"));
  w.Step(5);
  EXPECT_TRUE(m.Main_IASReady);
  // One accepted reset raises the generation by exactly one, and the list size stays at two
  // because the old entries are cleared.
  EXPECT_EQ(m.mainGeneration, generation + 1);
  EXPECT_EQ(m.Main_BannerURLs.size(), 2u);
}

// Duplicates are judged by the app id after the equals sign, not by the whole link, so a store
// link and a web page for the same app count as one. Fewer than three remaining links cause a
// re-run that lets installed apps in.
TEST(CrossPromoBackscreen, DuplicatesAreLeftOutAndAShortSetRerunsWithInstalledApps) {
  CrossPromoWorld w;
  const Slots slots = {
      {"x1a", "market://details?id=com.kestrelplay.one", "https://promo.test/one.png"},
      {"x1b", "https://promo.test/page?id=com.kestrelplay.one", "https://promo.test/one-b.png"},  // same app id
      {"x2a", "market://details?id=com.kestrelplay.two", "https://promo.test/two.png"},
      {"x2b", "market://details?id=com.quillon.three", "https://promo.test/three.png"},
      {"x3a", "noequalsign", "https://promo.test/four.png"},
  };
  w.web->Serve(kFeedUrl, Feed(slots));
  ServeImages(w, slots);
  // Spaces around a name and an empty piece after the comma must be stripped, otherwise this app
  // would not match its link and would not count as installed.
  w.lister->answers["com.quillon."] = " com.quillon.three , ";
  w.lister->answers["com.kestrelplay."] = "com.kestrelplay.two,";
  IAS_Manager& m = w.Start(10);
  ASSERT_TRUE(m.Backscreen_IASReady);
  std::vector<std::string> urls = m.Backscreen_BannerURLs;
  // Sorted because the check is about which links are kept, not about their order.
  std::sort(urls.begin(), urls.end());
  // First run: one and the link without "=" (2 < 3), so the re-run adds the installed two and three.
  EXPECT_EQ(urls, (std::vector<std::string>{"market://details?id=com.kestrelplay.one", "market://details?id=com.kestrelplay.two",
                                            "market://details?id=com.quillon.three", "noequalsign"}));
  EXPECT_TRUE(w.Logged("Less than 3 games in slot installed (Backscreen)"));
  // Four links are kept but three pictures are loaded, so the two lists may differ in length.
  EXPECT_EQ(m.Backscreen_BannerTextures.size(), 3u);
  EXPECT_TRUE(w.rt.GetLog().Contains("1"));  // each slot's screen digit is logged
}

TEST(CrossPromoBackscreen, AFeedShorterThanTheLimitLoadsOnlyTheLinksPresent) {
  CrossPromoWorld w([](IAS_Manager& m) { m.Backscreen_AdLimit = 3; });
  const Slots slots = {{"x1a", Link("com.kestrelplay.one"), "https://promo.test/one.png"}};
  w.web->Serve(kFeedUrl, Feed(slots));
  ServeImages(w, slots);
  IAS_Manager& m = w.Start(10);
  ASSERT_TRUE(m.Backscreen_IASReady);
  EXPECT_EQ(m.Backscreen_BannerURLs.size(), 1u);
  EXPECT_EQ(m.Backscreen_BannerTextures.size(), 1u);
  // Slot 3 lies within the limit but beyond the single texture loaded, so the answer is null. The
  // length of the list decides, not the limit.
  EXPECT_EQ(m.GetAdTexture(3, true), nullptr);
}

// Each run builds a new world on the same folder, which stands for a new start of the game:
// decoded pictures are gone and just the files remain.
TEST(CrossPromoCache, AnImageIsDownloadedOnceThenReadFromItsFileAndOldVersionsAgeOut) {
  char tmpl[] = "/tmp/lk-promo-cache-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path cache = root / "banners";
  fs::create_directories(cache);
  const std::string img12 = "https://promo.test/a.png?12", img13 = "https://promo.test/a.png?13";
  auto run = [&](const std::string& img, int expectDownloads) {
    // Because the folder is passed in, the world leaves it in place when it ends and the next run
    // finds its files.
    CrossPromoWorld w({}, cache);
    w.web->Serve(kFeedUrl, Feed({{"x1a", Link("com.kestrelplay.a"), img}}));
    w.web->Serve(img, PngBytes(8, 4, 10));
    IAS_Manager& m = w.Start(10);
    EXPECT_TRUE(m.Main_IASReady);
    EXPECT_TRUE(m.Backscreen_IASReady);
    EXPECT_FALSE(m.IsBlank(m.Main_BannerTextures.at(0)));
    EXPECT_EQ(m.Main_BannerTextures.at(0)->width, 8);
    EXPECT_EQ(m.imageDownloads, expectDownloads) << img;
    // Within one manager the decoded image is reused: one fetch serves both families.
    EXPECT_LE(w.web->fetches[img], 1);
  };
  run(img12, 1);
  // The version moves from the address into the name: a.png?12 is stored as a_12.png. A changed
  // version thus misses the old file and causes a download.
  EXPECT_TRUE(fs::exists(cache / "a_12.png"));
  // The next start reads the file and fetches nothing but the feeds.
  run(img12, 0);
  // A new version gets a new file; the old one stays until the clean-up finds it unused.
  run(img13, 1);
  EXPECT_TRUE(fs::exists(cache / "a_13.png"));
  EXPECT_TRUE(fs::exists(cache / "a_12.png"));
  std::string error;
  // The age is set to 721 hours, one hour past thirty days. The file of version 13 was just
  // written, so age and disuse together single out version 12.
  ASSERT_TRUE(lk::SetLastWriteTime(cache, "a_12.png", std::chrono::system_clock::now() - std::chrono::hours(24 * 30 + 1), error));
  run(img13, 0);  // the clean-up runs once both families are ready
  EXPECT_FALSE(fs::exists(cache / "a_12.png"));
  EXPECT_TRUE(fs::exists(cache / "a_13.png"));
  // The worlds did not own this folder, so the test removes it itself.
  fs::remove_all(root);
}

// A start with every banner in the cache reads and decodes them over several frames, one per
// frame for both banner families, so no frame carries the whole screen's pictures.
TEST(CrossPromoCache, CachedBannersAreReadOnePerFrame) {
  lk::test::TempFolder root("lk-promo-frames");
  const fs::path cache = root.Path() / "banners";
  fs::create_directories(cache);
  // Five screens with one candidate each give five different pictures, which both families need.
  const Slots slots = ScreensDown(5, "a");
  auto start = [&](CrossPromoWorld& w) {
    w.web->Serve(kFeedUrl, Feed(slots));
    ServeImages(w, slots);
  };
  {
    // The inner scope ends this world before the next one begins, so the second start has the
    // files but no picture in memory.
    CrossPromoWorld first({}, cache);
    start(first);
    first.Start(40);
    ASSERT_GE(first.CacheFiles().size(), 5u);
  }
  CrossPromoWorld w({}, cache);
  start(w);
  // Zero frames are run here so that loads made in the very first frame are measured too.
  IAS_Manager& m = w.Start(0);
  int before = m.cacheLoads, most = 0;
  for (int frame = 0; frame < 40; ++frame) {
    w.Step();
    // Keeps the largest rise of the load counter within a single frame.
    most = std::max(most, m.cacheLoads - before);
    before = m.cacheLoads;
  }
  EXPECT_TRUE(m.Main_IASReady);
  EXPECT_TRUE(m.Backscreen_IASReady);
  EXPECT_GE(m.cacheLoads, 5);
  EXPECT_EQ(m.imageDownloads, 0);
  // Together with at least five loads in total, a maximum of one shows that the work was spread
  // over five frames or more. Zero would mean the cache was not read at all.
  EXPECT_EQ(most, 1);
}

// Covers three kinds of failure: a download that ends in an error, a download that is cut short,
// and a damaged cache file. The family still becomes ready, with blank textures in place of the
// pictures.
TEST(CrossPromoCache, FailedAndDamagedImagesWriteNothingAndAreFetchedAtMostTwice) {
  CrossPromoWorld w;
  const Slots slots = {{"x2a", Link("com.kestrelplay.b"), "https://promo.test/b.png?1"},
                       {"x1a", Link("com.kestrelplay.a"), "https://promo.test/a.png?1"}};
  w.web->Serve(kFeedUrl, Feed(slots));
  w.web->Fail("https://promo.test/a.png?1", "HTTP 500");
  std::vector<std::uint8_t> broken = PngBytes();
  // Half a PNG downloads without error but does not decode, so the failure shows up later than the
  // HTTP 500 of the other picture.
  broken.resize(broken.size() / 2);
  w.web->Serve("https://promo.test/b.png?1", broken);
  // A damaged cache file of b is replaced by a fetch, which is broken too.
  const std::vector<std::uint8_t> junk = {'j', 'u', 'n', 'k'};
  std::string error;
  // b_1.png is the cache name of b.png?1, so the manager tries this file before it turns to the
  // network.
  ASSERT_TRUE(lk::WriteFileReplacing(w.cacheDir, "b_1.png", junk, error));
  IAS_Manager& m = w.Start(10);
  ASSERT_TRUE(m.Main_IASReady);
  EXPECT_TRUE(m.IsBlank(m.Main_BannerTextures.at(0)));
  EXPECT_TRUE(m.IsBlank(m.Main_BannerTextures.at(1)));
  EXPECT_TRUE(w.Logged("is corrupt and will be deleted!"));
  EXPECT_TRUE(w.Logged("Cross-promotion image https://promo.test/a.png?1 not loaded: HTTP 500"));
  // The damaged file was deleted and the broken download was not stored in its place.
  EXPECT_EQ(w.CacheFiles(), std::vector<std::string>{});
  // Three more builds want the same two pictures again; the fetch counts below must not grow with
  // them.
  for (int i = 0; i < 3; ++i) {
    m.ResetMainBanners();
    w.Step(5);
  }
  EXPECT_LE(w.web->fetches["https://promo.test/a.png?1"], 2);
  EXPECT_LE(w.web->fetches["https://promo.test/b.png?1"], 2);
  EXPECT_EQ(w.CacheFiles(), std::vector<std::string>{});
}

TEST(CrossPromoCache, CleanUpDeletesOnlyOldCacheFilesOfTheCacheFolder) {
  CrossPromoWorld w;
  const fs::path dir = w.cacheDir;
  const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 40);
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  std::string error;
  // Of these names, old_5.png and the .img one are both old and shaped like cache files, so they
  // go. fresh_1.png is too young, notes.png has no version, x_01.png has a leading zero in its
  // version, and the others lack the cache name form.
  for (const char* name : {"prefs.db", "prefs.db-wal", "prefs.db-shm", "prefs.db-journal", "save.dat", "old_5.png",
                           "h0123456789abcdef_7.img", "fresh_1.png", "notes.png", "x_01.png"}) {
    ASSERT_TRUE(lk::WriteFileReplacing(dir, name, bytes, error));
    if (std::string(name) != "fresh_1.png") {
      ASSERT_TRUE(lk::SetLastWriteTime(dir, name, old, error)) << name;
    }
  }
  // A link named like a cache file, pointing at an old file outside: neither is touched.
  const fs::path outside = w.root / "victim_1.png";
  std::ofstream(outside) << "keep";
  ASSERT_TRUE(lk::SetLastWriteTime(w.root, "victim_1.png", old, error));
  fs::create_symlink(outside, dir / "link_1.png");
  // A folder can carry a matching name too. It must stay along with the old file inside it, so the
  // clean-up neither removes folders nor descends into them.
  fs::create_directory(dir / "sub_1.png");
  std::ofstream(dir / "sub_1.png" / "inner_1.png") << "x";
  ASSERT_TRUE(lk::SetLastWriteTime(dir / "sub_1.png", "inner_1.png", old, error));

  // With the feed failing no picture is stored, so the folder holds just what was planted. The
  // families don't become ready either, which is why the clean-up is called directly.
  w.web->Fail(kFeedUrl, "offline");
  IAS_Manager& m = w.Start(3);
  m.CleanOldCacheData();
  EXPECT_EQ(w.CacheFiles(), (std::vector<std::string>{"fresh_1.png", "link_1.png", "notes.png", "prefs.db", "prefs.db-journal",
                                                      "prefs.db-shm", "prefs.db-wal", "save.dat", "sub_1.png", "x_01.png"}));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(dir / "sub_1.png" / "inner_1.png"));
}

// The name part of an image address comes from the feed, so it may hold path separators, dots,
// control characters or far too many letters. Each is checked twice: through the naming function,
// then through a full run that writes files.
TEST(CrossPromoCache, HostileImageNamesStayInsideTheCache) {
  // The length of 7 is given explicitly because the text holds a zero character, at which a plain
  // string constructor would stop.
  const std::string names[] = {"../../prefs.db", "..%2F..%2Fprefs.db", "/etc/passwd", "a/b", "", ".", ".x", "..",
                               std::string(300, 'n') + ".png", std::string("a\0b.png", 7), "a\\b.png", "a.png?x=1",
                               "sp ace.png", "a.PNG", "a.gif", "ok-name_1.jpg"};
  CrossPromoWorld w;
  Slots slots;
  int i = 0;
  for (const std::string& n : names) {
    const crosspromo::CacheName c = crosspromo::CacheFileName("https://promo.test/x/" + n, 3);
    EXPECT_TRUE(lk::IsPlainFileName(c.file)) << n;
    EXPECT_TRUE(crosspromo::IsCacheFileName(c.file)) << n << " -> " << c.file;
    // The name of 300 letters plus extension must be shortened, not just filtered.
    EXPECT_LE(c.file.size(), 100u);
    // Feed pastes text as it is, so backslashes, quotes and the zero character are escaped here.
    // The JSON reader undoes this, which is why the picture is served under the unescaped address.
    std::string escaped;
    for (char ch : n) {
      if (ch == '\\' || ch == '"') escaped += '\\';
      if (ch == '\0') escaped += "\\u0000";
      else escaped += ch;
    }
    const std::string url = "https://promo.test/x/" + escaped;
    w.web->Serve("https://promo.test/x/" + n, PngBytes());
    // Spreads the sixteen names over screens 1 to 9, since a slot id has one digit for the screen:
    // entry 8 goes to screen 9 and entry 9 is back at screen 1.
    slots.push_back({"x" + std::to_string(i % 9 + 1) + "a", Link("com.kestrelplay.h" + std::to_string(i)), url});
    ++i;
  }
  EXPECT_EQ(crosspromo::CacheFileName("https://promo.test/banner7.png", 1633).file, "banner7_1633.png");
  // The same, through a real run: every image is served, and lands inside the cache only.
  std::sort(slots.begin(), slots.end(), [](const auto& a, const auto& b) { return a[0] > b[0]; });
  w.web->Serve(kFeedUrl, Feed(slots));
  IAS_Manager& m = w.Start(30);
  ASSERT_TRUE(m.Main_IASReady);
  for (const std::string& f : w.CacheFiles()) EXPECT_TRUE(crosspromo::IsCacheFileName(f)) << f;
  EXPECT_FALSE(w.CacheFiles().empty());
  // Counts the entries directly under the root. A name that climbed out of the cache by one level
  // would add a second one.
  EXPECT_EQ(std::distance(fs::directory_iterator(w.root), fs::directory_iterator()), 1);  // only banners/
}

TEST(CrossPromoFeed, MalformedFeedsAreRefusedWithALogLine) {
  // The brackets are balanced, so this text is refused for its depth of 100000 and not for being
  // cut off. A reader that recursed without a limit could exhaust the stack on it.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // Some cases are not valid JSON, such as the bad UTF-8 bytes or the text after the closing
  // brace. Others parse but have the wrong shape: slots that are not an array, a numeric slot id,
  // a missing link, or an id without a screen digit in second place.
  const std::string cases[] = {
      "",
      "{\"slots\":[{\"slotid\":\"x1a\",\"adurl\":\"a\",\"imgurl\":\"b\"}",  // truncated
      deep,
      "{\"slots\":" + deep + "}",
      "{\"slots\":{}}",
      "{\"slots\":[{\"slotid\":5,\"adurl\":\"a\",\"imgurl\":\"b\"}]}",
      "{\"slots\":[{\"slotid\":\"x1a\",\"imgurl\":\"b\"}]}",
      "{\"slots\":[{\"slotid\":\"a\",\"adurl\":\"a\",\"imgurl\":\"b\"}]}",
      "{\"slots\":[{\"slotid\":\"xya\",\"adurl\":\"a\",\"imgurl\":\"b\"}]}",
      "{\"slots\":[{\"slotid\":\"x2a\",\"adurl\":\"a\",\"imgurl\":\"b\"}]}",  // screen 2 without screen 1
      "{\"slots\":[{\"slotid\":\"x1a\",\"adurl\":\"\xff\xfe\",\"imgurl\":\"b\"}]}",
      "[1,2,3]",
      "\xef\xbb\xbf{\"slots\":[]}garbage",
  };
  for (const std::string& text : cases) {
    // Cut to 60 characters because the nested case alone is 200000 long.
    SCOPED_TRACE(text.substr(0, 60));
    CrossPromoWorld w;
    w.web->Serve(kFeedUrl, text);
    IAS_Manager& m = w.Start(5);
    EXPECT_FALSE(m.Main_IASReady);
    EXPECT_TRUE(w.Logged("feed " + std::string(kFeedUrl))) << text.size();
    m.ResetMainBanners();  // ignored: the family never became ready
    w.Step(2);
    EXPECT_FALSE(m.Main_IASReady);
  }
}

TEST(CrossPromoFeed, WithoutServicesOrNetworkTheFamiliesStayEmpty) {
  {
    // A bare runtime without the service component: the manager must report this in its first
    // frame and stay unready instead of using services that aren't there.
    lk::Runtime rt;
    rt.RegisterScene("T", [](lk::Scene& s) { s.CreateObject("CP").AddComponent<IAS_Manager>(); });
    rt.LoadSceneNow("T");
    rt.Frame(kFrame);
    EXPECT_TRUE(rt.GetLog().ContainsFragment("no web, JSON or image service"));
    EXPECT_FALSE(IAS_Manager::Instance->Main_IASReady);
  }
  CrossPromoWorld w;
  w.web->Fail(kFeedUrl, "Couldn't connect to server");
  IAS_Manager& m = w.Start(5);
  EXPECT_FALSE(m.Main_IASReady);
  EXPECT_FALSE(m.Backscreen_IASReady);
  EXPECT_TRUE(w.Logged("Cross-promotion main feed https://promo.test/ad/1.json not loaded: Couldn't connect to server"));
}

TEST(CrossPromoFeed, RelativeImageAddressesFollowTheFeed) {
  // A plain relative address is joined to the feed's folder, one with a leading slash to its host,
  // and a complete one is kept as it is.
  EXPECT_EQ(crosspromo::ResolveAddress("file:///opt/game/data/ad/1.json", "banners/a.png?1"), "file:///opt/game/data/ad/banners/a.png?1");
  EXPECT_EQ(crosspromo::ResolveAddress("http://127.0.0.1:8000/ad/1.json", "/img/a.png"), "http://127.0.0.1:8000/img/a.png");
  EXPECT_EQ(crosspromo::ResolveAddress("http://h/ad/1.json", "https://cdn/a.png"), "https://cdn/a.png");
  // The version is the run of digits right after the first question mark: "?12?x" gives 12. Text
  // that starts with a letter gives 0, and so does 99999999999, which does not fit in 32 bits.
  EXPECT_EQ(crosspromo::SplitImageAddress("https://h/a.png?12?x").timestamp, 12);
  EXPECT_EQ(crosspromo::SplitImageAddress("https://h/a.png?v12").timestamp, 0);
  EXPECT_EQ(crosspromo::SplitImageAddress("https://h/a.png?99999999999").timestamp, 0);
  EXPECT_EQ(crosspromo::SplitImageAddress("https://h/a.png?12").base, "https://h/a.png");
}

}  // namespace
}  // namespace crosspromo_test

namespace crosspromo_test {
namespace {

// Checks the file helpers directly: a name must stay within the folder, a link at the target name
// is replaced instead of followed, and a folder that is itself a link is refused altogether.
TEST(CrossPromoCache, CacheWritesNeverLeaveTheFolderOrFollowALink) {
  CrossPromoWorld w;
  const fs::path dir = w.cacheDir, outside = w.root / "outside.txt";
  std::ofstream(outside) << "keep";
  const std::vector<std::uint8_t> bytes = {'n', 'e', 'w'};
  std::string error;
  for (const char* bad : {"../outside.txt", "a/b", "", ".", ".."})
    EXPECT_FALSE(lk::WriteFileReplacing(dir, bad, bytes, error)) << bad;
  // A link at the file's name is replaced by the file, its target left alone.
  fs::create_symlink(outside, dir / "x_1.png");
  ASSERT_TRUE(lk::WriteFileReplacing(dir, "x_1.png", bytes, error)) << error;
  EXPECT_FALSE(fs::is_symlink(dir / "x_1.png"));
  // Reading the target afterwards shows that the write went to a new file and not through the
  // link.
  std::ifstream in(outside);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  // A cache folder that is itself a link is not written into, read or listed.
  fs::create_symlink(w.root, w.root / "linked");
  // The link leads to a real, writable folder, so the refusal comes from its being a link and not
  // from a missing path.
  EXPECT_FALSE(lk::WriteFileReplacing(w.root / "linked", "y_1.png", bytes, error));
  EXPECT_TRUE(lk::ListFolder(w.root / "linked").empty());
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(lk::ReadPlainFile(w.root / "linked", "outside.txt", out, 100, error));
  // No temporary file is left behind.
  EXPECT_EQ(w.CacheFiles(), std::vector<std::string>{"x_1.png"});
}

}  // namespace
}  // namespace crosspromo_test

#include "backends/ads/NetworkReachability.h"

namespace crosspromo_test {
namespace {

// A feed far longer than any screen rotates through keeps the first slots of each screen, with a
// line; every screen still gets its banner.
TEST(CrossPromoHostileFeed, AHugeFeedIsCutToItsFirstSlotsWithALine) {
  CrossPromoWorld w;
  Slots slots;
  // The first ten slots belong to screen 2 and the other 4990 to screen 1, so the limit of 32 per
  // screen cuts just the latter.
  for (int i = 0; i < 5000; ++i)
    slots.push_back({i < 10 ? "x2a" : "x1a", Link("com.kestrelplay.g" + std::to_string(i)), "https://promo.test/i.png?1"});
  w.web->Serve(kFeedUrl, Feed(slots));
  w.web->Serve("https://promo.test/i.png?1", PngBytes());
  IAS_Manager& m = w.Start(1);
  // A feed this large is parsed on a worker: frames go on until it is in.
  for (int i = 0; i < 1'000'000 && !(m.Main_IASReady && m.Backscreen_IASReady); ++i) {
    w.Step();
    // After a hundred frames the loop gives up its time slice so the worker can run. The bound of
    // a million frames ends the wait even if the feed doesn't arrive.
    if (i > 100) std::this_thread::yield();
  }
  EXPECT_TRUE(m.Main_IASReady);
  EXPECT_TRUE(m.Backscreen_IASReady);
  EXPECT_EQ(m.Main_BannerURLs.size(), 2u);  // screens 2 and 1 (the feed lists them high to low)
  EXPECT_TRUE(w.Logged("main feed https://promo.test/ad/1.json holds 5000 slots; only the first 32 of each screen are used"));
  EXPECT_TRUE(w.Logged("backscreen feed https://promo.test/ad/1.json holds 5000 slots; only the first 32 of each screen are used"));
  EXPECT_LE(m.Backscreen_BannerURLs.size(), crosspromo::kMaxSlotsPerScreen);
  // Counts the screen digit lines of screen 1, of which 32 slots remain. The slots of screen 2 log
  // a different digit and don't enter the count.
  EXPECT_EQ(w.rt.GetLog().Count("1"), crosspromo::kMaxSlotsPerScreen);  // one screen line per slot kept
}

// A feed from the network naming a local file gets a blank banner: the file is neither read nor
// copied into the cache.
TEST(CrossPromoHostileFeed, ARemoteFeedCannotNameLocalImages) {
  CrossPromoWorld w;
  const fs::path secret = w.root / "secret.png";
  const std::vector<std::uint8_t> png = PngBytes();
  // A real picture is written, so a blank banner must come from refusing the address and not from
  // a failed decode.
  std::ofstream(secret, std::ios::binary) << std::string(png.begin(), png.end());
  const std::string local = "file://" + secret.string() + "?1";
  w.web->Serve(kFeedUrl, Feed({{"x1a", Link("com.kestrelplay.a"), local}, {"x1b", Link("com.kestrelplay.b"), local}}));
  IAS_Manager& m = w.Start(10);
  ASSERT_TRUE(m.Main_IASReady);
  EXPECT_TRUE(m.IsBlank(m.Main_BannerTextures.at(0)));
  // The refused address is emptied but its entry stays, so the lists keep matching by screen.
  EXPECT_EQ(m.Main_BannerImageURLs.at(0), "");
  // rfind with position 0 tests for the prefix: no address starting with file: may have reached
  // the web client.
  for (const auto& [url, n] : w.web->fetches) EXPECT_EQ(url.rfind("file:", 0), std::string::npos) << url;
  EXPECT_TRUE(w.CacheFiles().empty());
  EXPECT_TRUE(w.Logged("2 image addresses that are not http or https refused"));
}

// Offline, nothing goes to the network; a feed and images on files still serve.
TEST(CrossPromoHostileFeed, OfflineSendsNoRequestAndFilesStillServe) {
  for (bool fileFeed : {false, true}) {
    SCOPED_TRACE(fileFeed ? "file feed" : "network feed");
    const std::string feed = fileFeed ? "file:///promo/ad/1.json" : kFeedUrl;
    CrossPromoWorld w([feed](IAS_Manager& m) { m.IAS_AdURL = m.IAS_AdURL_Backscreen = feed; });
    // The application reports no network at all, while the fake client would still answer. A
    // missing request is therefore the manager's own decision and not a failed download.
    w.rt.SetApplication(std::make_unique<lk::ReachabilityApplication>(
        std::make_unique<lk::HeadlessApplication>(w.rt.GetLog(), ""), lk::ReachabilityApplication::Mode::Never));
    // The file feed's second banner is on the network: blank, not fetched.
    w.web->Serve(feed, Feed({{"x1a", Link("com.kestrelplay.a"), "banners/a.png?1"},
                             {"x1b", Link("com.kestrelplay.b"), "https://promo.test/b.png?1"}}));
    // The relative picture address follows the feed: under the file feed it resolves to this
    // address, under the network feed to the https one served below.
    w.web->Serve("file:///promo/ad/banners/a.png?1", PngBytes());
    w.web->Serve("https://promo.test/b.png?1", PngBytes());
    w.web->Serve("https://promo.test/ad/banners/a.png?1", PngBytes());
    IAS_Manager& m = w.Start(10);
    for (const auto& [url, n] : w.web->fetches) EXPECT_FALSE(crosspromo::IsNetworkAddress(url)) << url;
    if (!fileFeed) {
      EXPECT_FALSE(m.Main_IASReady);
      EXPECT_TRUE(w.Logged("main feed https://promo.test/ad/1.json not loaded: offline"));
      // Without a feed there are no banners to look at, so the remaining checks apply to the file
      // feed.
      continue;
    }
    ASSERT_TRUE(m.Main_IASReady);
    ASSERT_TRUE(m.Backscreen_IASReady);
    // Reversed: screen 1's candidates are b, a; never stored, the second (a) is chosen.
    EXPECT_FALSE(m.IsBlank(m.Main_BannerTextures.at(0)));
    std::size_t blank = 0;
    for (const auto& t : m.Backscreen_BannerTextures) blank += m.IsBlank(t);
    // The backscreen family shows both links: the picture on file loads and the one on the network
    // stays blank, which makes exactly one.
    EXPECT_EQ(blank, 1u);
  }
}

}  // namespace
}  // namespace crosspromo_test
