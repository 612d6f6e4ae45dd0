#include "engine/scene/Application.h"

#include <cctype>
#include <optional>

namespace lk {

// Only `s` is lowered, so `prefix` must be given in lower case.
static bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool IsOpenableAddress(std::string_view url) {
  if (url.empty() || url.size() > 2048) return false;
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f) return false;  // no spaces, no control characters
  }
  std::string_view rest;
  if (StartsWithNoCase(url, "https://"))
    rest = url.substr(8);
  else if (StartsWithNoCase(url, "http://"))
    rest = url.substr(7);
  else if (StartsWithNoCase(url, "market://"))
    return url.size() > 9;
  else
    return false;
  // A host must follow: something before the first '/', '?' or '#', and not only a port.
  std::size_t end = rest.find_first_of("/?#");
  std::string_view host = rest.substr(0, end);
  // User info up to the last '@' is not the host: `a@:80` leaves `:80`, a port alone, which is
  // refused below.
  if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  return !host.empty() && host[0] != ':' && host[0] != '.';
}

std::string DesktopAddressFor(std::string_view url, const StorePages& pages) {
  if (!IsOpenableAddress(url)) return {};
  if (!StartsWithNoCase(url, "market://")) return std::string(url);
  const std::string_view rest = url.substr(9);
  auto query = [&](std::string_view prefix) -> std::optional<std::string_view> {
    // The parameter must come first, and later ones are cut off: `details?id=abc&hl=en` yields
    // `abc`.
    if (rest.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view v = rest.substr(prefix.size());
    if (auto amp = v.find('&'); amp != std::string_view::npos) v = v.substr(0, amp);
    if (v.empty()) return std::nullopt;
    return v;
  };
  if (auto id = query("details?id=")) {
    for (char c : *id)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') return {};
    if (!IsOpenableAddress(pages.details)) return {};
    return pages.details + std::string(*id);
  }
  if (auto q = query("search?q=")) {
    if (!IsOpenableAddress(pages.search)) return {};
    std::string out = pages.search;
    static const char* hex = "0123456789ABCDEF";
    for (const char ch : *q) {
      const auto c = static_cast<unsigned char>(ch);  // bytes, whatever char's sign
      // '%' and '+' pass through so that text already encoded is not encoded twice: `a%20b` stays
      // as it is, while '/' (0x2F) becomes `%2F`.
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '%' || c == '+') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    return out;
  }
  return {};
}

}  // namespace lk
