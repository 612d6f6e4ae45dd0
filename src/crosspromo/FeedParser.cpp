/*
 * Checks a parsed JSON feed and turns it into FeedSlot values. The slots are gathered in a local
 * list that reaches the caller after the last one has passed, so a failure leaves `out` and
 * `notes` as they were. Image addresses are made absolute here, so later code can use them without
 * knowing the feed's address.
 */
#include "crosspromo/FeedParser.h"

#include <algorithm>
#include <array>

#include "crosspromo/BannerFiles.h"

namespace crosspromo {

bool IsNetworkAddress(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

bool ParseFeedSlots(const lk::JsonValue& doc, std::string_view address, std::vector<FeedSlot>& out, std::string& error,
                    FeedNotes* notes) {
  const lk::JsonValue* slots = doc.Find("slots");
  if (!slots || !slots->IsArray()) {
    error = "no \"slots\" array";
    return false;
  }
  FeedNotes seen;
  seen.total = slots->items.size();
  const bool remote = IsNetworkAddress(address);
  std::array<std::size_t, 10> perScreen{};
  std::vector<FeedSlot> feed;
  feed.reserve(std::min(slots->items.size(), kMaxFeedSlots));
  for (std::size_t i = 0; i < slots->items.size(); ++i) {
    const lk::JsonValue& s = slots->items[i];
    const std::string* slotid = s.FindString("slotid");
    if (!slotid) {
      error = "slot " + std::to_string(i) + " lacks a string \"slotid\"";
      return false;
    }
    // A slotid of "ad3b" gives screen 3 and id 'b'. Shorter than two characters, it yields '\0',
    // which the range check below rejects.
    const char digit = slotid->size() >= 2 ? (*slotid)[slotid->size() - 2] : '\0';
    if (digit < '1' || digit > '9') {
      error = "slot " + std::to_string(i) + " has no screen number 1 to 9 in \"slotid\"";
      return false;
    }
    // A screen full already: the slot is passed over unread.
    const std::size_t screen = static_cast<std::size_t>(digit - '0');
    // The count is checked before the links are read, so a 33rd slot of a screen may lack "adurl"
    // without failing the feed; its slotid must still be valid.
    if (perScreen[screen] >= kMaxSlotsPerScreen) continue;
    ++perScreen[screen];
    const std::string* adurl = s.FindString("adurl");
    const std::string* imgurl = s.FindString("imgurl");
    if (!adurl || !imgurl) {
      error = "slot " + std::to_string(i) + " lacks a string \"slotid\", \"adurl\" or \"imgurl\"";
      return false;
    }
    // The check below has to look at the resolved address: a relative one such as "a.png" becomes
    // a network address only after it is joined to the feed's.
    std::string image = ResolveAddress(address, *imgurl);
    // A server must not make the game read the machine's own files.
    if (remote && !IsNetworkAddress(image)) {
      ++seen.localImagesRefused;
      image.clear();
    }
    feed.push_back({digit - '0', slotid->back(), *adurl, std::move(image)});
  }
  out = std::move(feed);
  if (notes) *notes = seen;
  return true;
}

}  // namespace crosspromo
