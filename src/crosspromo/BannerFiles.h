// Names of the banner image cache: how an image address becomes a file name, and which names
// in the cache folder are ours (the only ones the clean-up may delete).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace crosspromo {

/// An image address split at its first "?": the base address and the version between the first
/// and second "?" as a 32-bit integer (0 when absent or not an integer).
struct ImageAddress {
  std::string base;
  std::int32_t timestamp = 0;
};
ImageAddress SplitImageAddress(std::string_view url);

/// The parts of a cache file name.
struct CacheName {
  std::string stem;       ///< "banner7" (or "h" + 16 hex digits for an unsafe name)
  std::string extension;  ///< ".png", ".jpg", ".jpeg" (".img" for an unsafe one)
  std::string file;       ///< "banner7_1633.png"
};
/// The cache file of `base` at `timestamp`: the address's file name without extension, "_",
/// the timestamp, the extension. Names of other characters than letters, digits, '_' and '-' (up
/// to 64), or with another extension, are replaced by a hash of the whole address, so that no
/// address can name a file outside the cache or a file that is not a cache file.
CacheName CacheFileName(std::string_view base, std::int32_t timestamp);
/// True for names CacheFileName can produce.
bool IsCacheFileName(std::string_view name);
/// `ref` resolved against the address `against` (a feed): absolute addresses stay as they are,
/// "/x" keeps the scheme and host, "x" replaces the last path segment.
std::string ResolveAddress(std::string_view against, std::string_view ref);

}  // namespace crosspromo
