// A recursive-descent reader of RFC 8259 JSON. The recursion is bounded by the nesting limit,
// which is checked as each array or object opens, so a deep document is never built; nothing
// throws. Strings must be UTF-8 (overlong forms, surrogates and code points past U+10FFFF are
// refused), and \u escapes must pair their surrogates.
#include "engine/services/Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace lk {

namespace {

// Reads one document, once. Each reader starts at `i_`, moves it past what it accepts and returns
// false at the first error; nothing backs up to try another reading, so a false must be passed
// straight up.
class Parser {
 public:
  Parser(std::string_view text, int maxDepth) : s_(text), maxDepth_(maxDepth) {}

  std::optional<JsonValue> Document(std::string& error) {
    if (s_.empty()) {
      error = "empty document";
      return std::nullopt;
    }
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;  // a byte-order mark is no content
    JsonValue v;
    // Just white space may follow the value: "{} x" stops at 3 of 4 bytes and is refused.
    const bool ok = Value(v, 0) && (Space(), i_ == s_.size());
    // Tested before `ok`, because hitting the nesting limit also makes `ok` false and would
    // otherwise get the general message.
    if (tooDeep_) {
      error = "nested deeper than " + std::to_string(maxDepth_) + " levels";
      return std::nullopt;
    }
    if (!ok) {
      error = "not valid JSON (or not UTF-8)";
      return std::nullopt;
    }
    return v;
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Checks no word boundary: "truex" passes here and leaves the "x" for the caller to refuse.
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // `depth` is the number of containers already open around this value. `v` must be freshly made:
  // "null" and "false" rely on its default kind and boolean.
  bool Value(JsonValue& v, int depth) {
    Space();
    if (i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '{': return Object(v, depth + 1);
      case '[': return Array(v, depth + 1);
      case '"':
        v.kind = JsonValue::Kind::String;
        return String(v.string);
      case 't':
        v.kind = JsonValue::Kind::Bool;
        v.boolean = true;
        return Word("true");
      case 'f':
        v.kind = JsonValue::Kind::Bool;
        return Word("false");
      case 'n': return Word("null");
      default: return Number(v);
    }
  }

  // The outermost container has depth 1, so a limit of 32 lets 32 levels open and refuses the
  // 33rd. On success it steps over the bracket that Value saw.
  bool Open(int depth) {
    if (depth > maxDepth_) {
      tooDeep_ = true;
      return false;
    }
    ++i_;
    return true;
  }

  bool Array(JsonValue& v, int depth) {
    if (!Open(depth)) return false;
    v.kind = JsonValue::Kind::Array;
    Space();
    if (Eat(']')) return true;
    do {
      // The element is parsed in place. The reference stays good because the nested call adds to
      // the element's own lists, not to this one.
      v.items.emplace_back();
      // After a comma a value is required, so "[1,]" fails here: Number finds no digit at "]".
      if (!Value(v.items.back(), depth)) return false;
      Space();
    } while (Eat(','));
    return Eat(']');
  }

  bool Object(JsonValue& v, int depth) {
    if (!Open(depth)) return false;
    v.kind = JsonValue::Kind::Object;
    Space();
    if (Eat('}')) return true;
    std::unordered_map<std::string, std::size_t> index;  // key -> member, once there are many
    do {
      Space();
      std::string key;
      // String skips its first byte unchecked, so the quote is tested here. This also refuses a
      // comma before the closing brace.
      if (i_ >= s_.size() || s_[i_] != '"' || !String(key)) return false;
      Space();
      if (!Eat(':')) return false;
      JsonValue value;
      if (!Value(value, depth)) return false;
      // A repeated key keeps its first place and its last value. Long objects look keys up in an
      // index, so a hostile document of many keys costs no more than its length.
      constexpr std::size_t kScan = 8;
      // The member count stands for "not found", since no existing member has that place.
      std::size_t same = v.members.size();
      if (v.members.size() <= kScan) {
        for (std::size_t m = 0; m < v.members.size(); ++m)
          if (v.members[m].key == key) same = m;
      } else {
        // Filled when a key arrives with nine members already present; up to eight, the scan above
        // serves.
        if (index.empty())
          for (std::size_t m = 0; m < v.members.size(); ++m) index.emplace(v.members[m].key, m);
        if (const auto it = index.find(key); it != index.end()) same = it->second;
      }
      if (same < v.members.size()) {
        v.members[same].value = std::move(value);
      } else {
        // Must come before the key is moved away below; the current size is the place the new
        // member will take. While the index is empty there is nothing to update, as it is later
        // filled from the members.
        if (!index.empty()) index.emplace(key, v.members.size());
        v.members.push_back({std::move(key), std::move(value)});
      }
      Space();
    } while (Eat(','));
    return Eat('}');
  }

  bool Hex4(std::uint32_t& out) {
    // The subtraction can't wrap, because `i_` never passes the end of the text.
    if (s_.size() - i_ < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // Writes a code point as UTF-8, six bits to each trailing byte: 0xE9 gives 0xC3 (0xC0 | 3) and
  // 0xA9 (0x80 | 0x29).
  static void Append(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // One UTF-8 sequence starting at i_, copied to `out`.
  bool Utf8(std::string& out) {
    const auto b0 = static_cast<unsigned char>(s_[i_]);
    int extra = 0;
    std::uint32_t cp = 0, min = 0;
    // The lead byte sets how many bytes follow and the least code point that needs that length.
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upwards would pass U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) extra = 1, cp = b0 & 0x1Fu, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) extra = 2, cp = b0 & 0x0Fu, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) extra = 3, cp = b0 & 0x07u, min = 0x10000;
    else return false;
    // The lead byte counts too, so `extra` + 1 bytes must remain.
    if (s_.size() - i_ <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(s_[i_ + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // `min` catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.append(s_.substr(i_, static_cast<std::size_t>(extra) + 1));
    i_ += static_cast<std::size_t>(extra) + 1;
    return true;
  }

  // Appends the decoded text to `out`; on failure `out` keeps what was read so far. Text that ends
  // before the closing quote leaves the loop and fails.
  bool String(std::string& out) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      // JSON allows control characters in a string only as escapes.
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!Utf8(out)) return false;
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        ++i_;
        continue;
      }
      // A backslash may be the last byte; without this check the switch would read past the end.
      if (++i_ >= s_.size()) return false;
      switch (s_[i_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low half alone
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          Append(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  bool Digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }

  // Walks the JSON grammar first, because from_chars also takes forms JSON forbids, such as "01"
  // or "inf". For "01" the scan stops after the 0 and the caller refuses the 1.
  bool Number(JsonValue& v) {
    const std::size_t start = i_;
    Eat('-');
    if (Eat('0')) {
      // no leading zeros
    } else if (!Digits()) {
      return false;
    }
    if (Eat('.') && !Digits()) return false;
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      // Takes one sign at most, so "1e+-5" fails for want of digits.
      if (!Eat('+')) Eat('-');
      if (!Digits()) return false;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    double d = 0.0;
    const auto [end, ec] = std::from_chars(first, last, d);
    if (end != last) return false;
    // Too large for a double: the nearest it can say. Too small: zero.
    if (ec == std::errc::result_out_of_range) {
      bool tiny = false;
      for (const char* p = first; p < last; ++p)
        if (*p == 'e' || *p == 'E') tiny = p[1] == '-';
      d = tiny ? 0.0 : (*first == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    } else if (ec != std::errc{}) {
      return false;
    }
    v.kind = JsonValue::Kind::Number;
    v.number = d;
    return true;
  }

  // A view, so the caller's text must outlive the parser; parsed strings are copies.
  std::string_view s_;
  std::size_t i_ = 0;
  int maxDepth_;
  bool tooDeep_ = false;
};

}  // namespace

// `error` is written only on failure; after success it still holds whatever the caller had in it.
std::optional<JsonValue> ParseJson(std::string_view text, std::string& error, int maxDepth) {
  return Parser(text, maxDepth).Document(error);
}

}  // namespace lk
