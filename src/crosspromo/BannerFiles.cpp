/*
 * Turns image addresses into cache file names and back into a yes or no on whether a name has that
 * form. An address is first split into base and timestamp, and the two then make a name of the
 * form stem_timestamp.extension. CacheFileName and IsCacheFileName must agree on that form, so
 * change them together. All of it is plain string work that touches no files.
 */
#include "crosspromo/BannerFiles.h"

#include <cctype>
#include <charconv>

namespace crosspromo {

namespace {

// Accepts 1 to 64 letters, digits, underscores and hyphens, so dots and path separators never get
// through.
bool SafeStem(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

// Case matters: ".PNG" is refused and ends up as ".img".
bool SafeExtension(std::string_view e) { return e == ".png" || e == ".jpg" || e == ".jpeg"; }

std::string Hex64(std::uint64_t v) {
  static const char* hex = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the right and keeps leading zeros, so the length is always 16.
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = hex[v & 15];
  return out;
}

// FNV-1a: a stable name, not a secret; a collision only costs a re-download.
std::uint64_t Hash(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);  // bytes, whatever char's sign
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

ImageAddress SplitImageAddress(std::string_view url) {
  ImageAddress out;
  const std::size_t q = url.find('?');
  out.base = std::string(url.substr(0, q));
  if (q == std::string_view::npos) return out;
  std::string_view version = url.substr(q + 1);
  version = version.substr(0, version.find('?'));
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(version.data(), version.data() + version.size(), v);
  // The timestamp is set only if the whole text is a number that fits: "a.png?12" gives 12, while
  // "a.png?12x" keeps the default.
  if (ec == std::errc{} && p == version.data() + version.size() && !version.empty()) out.timestamp = v;
  return out;
}

CacheName CacheFileName(std::string_view base, std::int32_t timestamp) {
  std::string_view file = base;
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file = file.substr(slash + 1);
  const std::size_t dot = file.find_last_of('.');
  std::string_view stem = dot == std::string_view::npos ? file : file.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : file.substr(dot);
  CacheName out;
  if (SafeStem(stem) && SafeExtension(ext)) {
    out.stem = std::string(stem);
    out.extension = std::string(ext);
  } else {
    // Hashes the whole base, not just the file name, so equal odd names in different folders still
    // differ.
    out.stem = "h" + Hex64(Hash(base));
    out.extension = SafeExtension(ext) ? std::string(ext) : ".img";
  }
  out.file = out.stem + "_" + std::to_string(timestamp) + out.extension;
  return out;
}

bool IsCacheFileName(std::string_view name) {
  std::string_view ext;
  for (std::string_view e : {".png", ".jpg", ".jpeg", ".img"})
    if (name.size() > e.size() && name.substr(name.size() - e.size()) == e) ext = e;
  if (ext.empty()) return false;
  std::string_view rest = name.substr(0, name.size() - ext.size());
  // The last underscore is the separator because a stem may hold its own: "a_b_12.png" splits into
  // "a_b" and "12".
  const std::size_t us = rest.find_last_of('_');
  if (us == std::string_view::npos) return false;
  std::string_view stem = rest.substr(0, us), ts = rest.substr(us + 1);
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(ts.data(), ts.data() + ts.size(), v);
  // Printing the number back rejects spellings CacheFileName never writes, such as "007".
  if (ts.empty() || ec != std::errc{} || p != ts.data() + ts.size() || std::to_string(v) != ts) return false;
  // The ".img" ending comes only with a hashed stem: "h" plus 16 digits makes 17.
  if (ext == ".img" && !(stem.size() == 17 && stem[0] == 'h')) return false;
  return SafeStem(stem);
}

std::string ResolveAddress(std::string_view against, std::string_view ref) {
  if (ref.find("://") != std::string_view::npos) return std::string(ref);
  const std::size_t scheme = against.find("://");
  if (scheme == std::string_view::npos) return std::string(ref);
  const std::size_t pathStart = against.find('/', scheme + 3);
  const std::string_view origin = against.substr(0, pathStart);
  if (!ref.empty() && ref[0] == '/') return std::string(origin) + std::string(ref);
  std::string_view dir = pathStart == std::string_view::npos ? std::string_view{} : against.substr(pathStart);
  // The query goes first, or a slash inside it would be taken for the end of the folder. With the
  // path "/a/list.json?v=b/c", "x.png" resolves to "/a/x.png".
  dir = dir.substr(0, dir.find_first_of("?#"));
  dir = dir.substr(0, dir.find_last_of('/') + 1);
  if (dir.empty()) dir = "/";
  return std::string(origin) + std::string(dir) + std::string(ref);
}

}  // namespace crosspromo
