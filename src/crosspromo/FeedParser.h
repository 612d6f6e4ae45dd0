// The banner feed's shape: {"slots": [{"slotid", "adurl", "imgurl"}, ...]}, checked as a whole
// before any of it is used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/services/Json.h"

namespace crosspromo {

struct FeedSlot {
  int screen = 0;  ///< 1 to 9: the second-to-last character of "slotid"
  char id = 0;     ///< the last character of "slotid"
  std::string adurl, imgurl;
};

/// The slots of a parsed feed in feed order, with relative image addresses resolved against
/// `address`. False with `error` set when any slot lacks a key, has one of the wrong type or
/// has no screen number.
[[nodiscard]] bool ParseFeedSlots(const lk::JsonValue& doc, std::string_view address, std::vector<FeedSlot>& out, std::string& error);

}  // namespace crosspromo
