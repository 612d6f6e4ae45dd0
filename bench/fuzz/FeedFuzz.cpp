// libFuzzer target: the banner feed from raw bytes through the JSON reader (no exceptions,
// nesting limit) and the feed's shape check, and every image address through the cache naming.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crosspromo/BannerFiles.h"
#include "crosspromo/FeedParser.h"
#include "engine/services/Json.h"
#include "engine/services/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lk::StandardJsonReader reader;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = reader.Parse(text, error);
  if (!doc) return 0;
  std::vector<crosspromo::FeedSlot> slots;
  if (!crosspromo::ParseFeedSlots(*doc, "https://promo.test/ad/1.json", slots, error)) return 0;
  for (const auto& s : slots) {
    if (s.screen < 1 || s.screen > 9) std::abort();
    const crosspromo::ImageAddress a = crosspromo::SplitImageAddress(s.imgurl);
    const crosspromo::CacheName n = crosspromo::CacheFileName(a.base, a.timestamp);
    // Whatever the feed says, the cache file is a plain name of the cache's own pattern.
    if (!lk::IsPlainFileName(n.file) || !crosspromo::IsCacheFileName(n.file)) std::abort();
  }
  return 0;
}
