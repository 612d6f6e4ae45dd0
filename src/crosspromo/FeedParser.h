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

/// Most slots a feed may hold per screen: the later ones of a longer feed are left out (more
/// candidates than any screen rotates through, and the choice must fit in a frame).
inline constexpr std::size_t kMaxSlotsPerScreen = 32;
/// Most slots a feed may hold in all (nine screens, each full).
inline constexpr std::size_t kMaxFeedSlots = 9 * kMaxSlotsPerScreen;

/// What ParseFeedSlots left out.
struct FeedNotes {
  /// Slots the feed holds in all (those past a full screen are checked for their screen only).
  std::size_t total = 0;
  /// Image addresses dropped because a feed from the network named a local file.
  std::size_t localImagesRefused = 0;
};

/// True for the addresses of the network (http, https), which an offline game never fetches.
bool IsNetworkAddress(std::string_view url);

/// The slots of a parsed feed in feed order, at most kMaxSlotsPerScreen of each screen (the first
/// ones), with relative image addresses resolved against `address`. A feed from the network may only name images on the network:
/// any other image address is dropped (the banner stays blank). False with `error` set when a
/// slot read lacks a key, has one of the wrong type or has no screen number.
[[nodiscard]] bool ParseFeedSlots(const lk::JsonValue& doc, std::string_view address, std::vector<FeedSlot>& out, std::string& error,
                    FeedNotes* notes = nullptr);

}  // namespace crosspromo
