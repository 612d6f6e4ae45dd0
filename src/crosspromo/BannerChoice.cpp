/*
 * Turns parsed feed slots into the banners to show, one choice function per family. Both test
 * links by plain substring search, through AnyIn for installed apps. SelectMainBanners groups the
 * slots by screen in one walk, then picks one slot per group from the stored rotation positions.
 * SelectBackscreenBanners walks the feed once or twice and keeps the first slot of an app. Results
 * come back by value, so saving positions and shuffling are left to the caller.
 */
#include "crosspromo/BannerChoice.h"

namespace crosspromo {

namespace {

// Empty entries are skipped because find("") succeeds in every string, so one of them would mark
// the whole feed as installed.
bool AnyIn(const std::string& link, const std::vector<std::string>& installed) {
  for (const std::string& app : installed)
    if (!app.empty() && link.find(app) != std::string::npos) return true;
  return false;
}

}  // namespace

// "details?id=app.one&x=2" gives "app.one&x", the text between the two "=" signs. Falling back to
// the whole link matters for "details?id=": an empty id would be found in every later link and
// make them all duplicates.
std::string AppId(std::string_view link) {
  const std::size_t eq = link.find('=');
  if (eq == std::string_view::npos) return std::string(link);
  std::string_view id = link.substr(eq + 1);
  id = id.substr(0, id.find('='));
  return id.empty() ? std::string(link) : std::string(id);
}

BackscreenSelection SelectBackscreenBanners(const std::vector<FeedSlot>& slots, const std::vector<std::string>& installed,
                                            int limit) {
  BackscreenSelection out;
  std::vector<std::string> acceptedIds;
  // acceptedIds outlives a single pass, so the second one skips what the first took. With limit 3
  // and slots A, B (installed), C, the first pass yields A, C and the second appends B, giving A,
  // C, B.
  auto pass = [&](bool checkInstalled) {
    for (const FeedSlot& s : slots) {
      if (checkInstalled && AnyIn(s.adurl, installed)) continue;
      bool duplicate = false;
      for (const std::string& id : acceptedIds)
        if (s.adurl.find(id) != std::string::npos) {
          duplicate = true;
          break;
        }
      if (duplicate) continue;
      acceptedIds.push_back(AppId(s.adurl));
      out.adurls.push_back(s.adurl);
      out.imgurls.push_back(s.imgurl);
    }
  };
  pass(true);
  // The limit decides about the second pass and nothing else: the lists may end up longer than it.
  if (static_cast<int>(out.adurls.size()) < limit) {
    out.reran = true;
    pass(false);
  }
  return out;
}

MainBannerSelection SelectMainBanners(const std::vector<FeedSlot>& slots, const std::vector<std::string>& installed,
                                      const std::vector<std::int64_t>& stored, std::string_view ownId) {
  MainBannerSelection out;
  // The screens in order (the k-th screen met is screen k), each with its candidates: those not
  // installed, and all of them (for a screen whose every candidate is installed).
  struct Group {
    int screen = 0;  // 0 for a place no slot named (a screen that came back after a higher one)
    std::vector<std::size_t> usable, any;
  };
  std::vector<Group> groups;
  int previous = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const FeedSlot& s = slots[i];
    // Each change of screen adds one group, so a screen number above the group count has skipped
    // one: 1, 2, 3 passes, while 1, 3 is refused at 3 with two groups. In 1, 2, 1 the last slot
    // joins group 1 and the third group stays empty. Screens must be 1 or higher, since screen - 1
    // is the index.
    if (s.screen != previous) {
      groups.emplace_back();
      if (static_cast<std::size_t>(s.screen) > groups.size()) {
        out.refusedScreen = s.screen;
        return out;
      }
      groups[static_cast<std::size_t>(s.screen - 1)].screen = s.screen;
      previous = s.screen;
    }
    if (!ownId.empty() && s.adurl.find(ownId) != std::string::npos) continue;
    Group& g = groups[static_cast<std::size_t>(s.screen - 1)];
    g.any.push_back(i);
    if (!AnyIn(s.adurl, installed)) g.usable.push_back(i);
  }
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const Group& g = groups[k];
    MainBannerScreen choice;
    choice.screen = static_cast<int>(k) + 1;
    if (g.usable.empty()) out.allInstalled.push_back(g.screen);
    const std::vector<std::size_t>& candidates = g.usable.empty() ? g.any : g.usable;
    choice.candidates = candidates.size();
    if (!candidates.empty()) {
      // With three candidates, stored 1 gives 2, stored 2 wraps to 0, and stored 3 is out of range
      // and restarts at 0. A stored -1 is accepted and leads to 0.
      const std::int64_t last = k < stored.size() ? stored[k] : 0;
      const std::int64_t size = static_cast<std::int64_t>(candidates.size());
      choice.stored = last;
      std::int64_t position = 0;
      if (last < -1 || last >= size)
        choice.storedOutOfRange = true;
      else
        position = last + 1 < size ? last + 1 : 0;
      choice.position = static_cast<int>(position);
      const FeedSlot& chosen = slots[candidates[static_cast<std::size_t>(position)]];
      choice.adurl = chosen.adurl;
      choice.imgurl = chosen.imgurl;
    }
    out.screens.push_back(std::move(choice));
  }
  return out;
}

}  // namespace crosspromo
