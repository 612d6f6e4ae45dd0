/*
 * Builds the slots in a local list and hands it over only after the last one has passed, so a
 * refused feed leaves the caller's vector as it was.
 */
#include "crosspromo/FeedParser.h"

#include "crosspromo/BannerFiles.h"

namespace crosspromo {

bool ParseFeedSlots(const lk::JsonValue& doc, std::string_view address, std::vector<FeedSlot>& out, std::string& error) {
  const lk::JsonValue* slots = doc.Find("slots");
  if (!slots || !slots->IsArray()) {
    error = "no \"slots\" array";
    return false;
  }
  std::vector<FeedSlot> feed;
  feed.reserve(slots->items.size());
  for (std::size_t i = 0; i < slots->items.size(); ++i) {
    const lk::JsonValue& s = slots->items[i];
    const std::string* slotid = s.FindString("slotid");
    const std::string* adurl = s.FindString("adurl");
    const std::string* imgurl = s.FindString("imgurl");
    if (!slotid || !adurl || !imgurl) {
      error = "slot " + std::to_string(i) + " lacks a string \"slotid\", \"adurl\" or \"imgurl\"";
      return false;
    }
    // A "slotid" ending in "3b" gives screen 3 and id 'b'. One with fewer than two characters
    // yields '\0', which fails the range test just as a letter or '0' does.
    const char digit = slotid->size() >= 2 ? (*slotid)[slotid->size() - 2] : '\0';
    if (digit < '1' || digit > '9') {
      error = "slot " + std::to_string(i) + " has no screen number 1 to 9 in \"slotid\"";
      return false;
    }
    feed.push_back({digit - '0', slotid->back(), *adurl, ResolveAddress(address, *imgurl)});
  }
  out = std::move(feed);
  return true;
}

}  // namespace crosspromo
