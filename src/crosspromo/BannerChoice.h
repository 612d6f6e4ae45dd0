// The choice of the banners from a feed, for both families. Main: each screen of the feed moves on
// from its stored rotation position to its next usable candidate. Backscreen: one banner per app,
// installed apps left out unless too few remain. Pure: the manager reads the stored positions and
// the installed apps, logs the notes and keeps the results.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crosspromo/FeedParser.h"

namespace crosspromo {

/// Screens a feed can name (a slot id's screen digit is 1 to 9).
inline constexpr int kMaxScreens = 9;

struct MainBannerScreen {
  int screen = 0;             ///< 1-based
  std::string adurl, imgurl;  ///< both empty when the screen has no candidate
  /// Position among the screen's candidates chosen now; -1 when there is none.
  int position = -1;
  /// The stored position was outside the candidates (the choice started again at 0).
  bool storedOutOfRange = false;
  std::int64_t stored = 0;
  std::size_t candidates = 0;
};

struct MainBannerSelection {
  /// Screen `refusedScreen` came before a screen below it (out of order): no main banners at all.
  int refusedScreen = 0;
  /// Entry k is screen k + 1, for every screen up to the highest the feed names.
  std::vector<MainBannerScreen> screens;
  /// Screens whose candidates are all installed (or, with none at all, this game's own): they show
  /// installed games instead. A place in the feed's order that no screen took counts as screen 0.
  std::vector<int> allInstalled;
};

/// Chooses a banner per screen from `slots` (in screen order: the feed reversed). A candidate is
/// usable when its link does not contain `ownId` and contains none of `installed`; a screen with
/// only installed candidates takes them anyway. `stored[k]` is the last position of screen k + 1
/// (0 when never stored; missing entries count as 0).
MainBannerSelection SelectMainBanners(const std::vector<FeedSlot>& slots, const std::vector<std::string>& installed,
                                      const std::vector<std::int64_t>& stored, std::string_view ownId);

/// The app id of a link for de-duplication: the text between its first and second "=" (to the
/// end without a second one). A link without "=" (or with nothing after it) counts as itself.
std::string AppId(std::string_view link);

struct BackscreenSelection {
  std::vector<std::string> adurls, imgurls;  ///< in feed order (the manager shuffles them)
  /// Fewer than the limit were left without installed apps: a second pass took them too.
  bool reran = false;
};

/// One banner per app id from `slots` in feed order, leaving out links that contain one of
/// `installed`; when that leaves fewer than `limit`, a second pass over the feed adds installed
/// ones (still one per app). Each link's id is worked out once.
BackscreenSelection SelectBackscreenBanners(const std::vector<FeedSlot>& slots, const std::vector<std::string>& installed,
                                            int limit);

}  // namespace crosspromo
