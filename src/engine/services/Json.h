// A parsed JSON document as plain values, and the engine's reader that makes one from text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lk {

struct JsonMember;

class JsonValue {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0.0;
  std::string string;
  std::vector<JsonValue> items;                             ///< Array elements
  std::vector<JsonMember> members;                          ///< Object members, in document order

  bool IsObject() const { return kind == Kind::Object; }
  bool IsArray() const { return kind == Kind::Array; }
  bool IsString() const { return kind == Kind::String; }
  bool IsNumber() const { return kind == Kind::Number; }
  bool IsBool() const { return kind == Kind::Bool; }
  /// The member `key` of an object (the first of that name); nullptr when absent or not an object.
  const JsonValue* Find(std::string_view key) const;
  /// The string member `key`; nullptr when absent or not a string.
  const std::string* FindString(std::string_view key) const {
    const JsonValue* v = Find(key);
    return v && v->kind == Kind::String ? &v->string : nullptr;
  }
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

inline const JsonValue* JsonValue::Find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (const JsonMember& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

/// Parses `text` (UTF-8 JSON, a leading byte-order mark allowed). Nothing, with `error` set, for
/// malformed text ("not valid JSON (or not UTF-8)"), an empty one ("empty document") or nesting
/// deeper than `maxDepth` ("nested deeper than 32 levels"), which is refused as it is met, so no
/// deep document is ever built. Objects keep their members in document order; a repeated key keeps
/// its first place and its last value. Numbers too large for a double read as infinity. Never
/// throws. Every JSON the game reads goes through here.
[[nodiscard]] std::optional<JsonValue> ParseJson(std::string_view text, std::string& error, int maxDepth = 32);

/// A JSON reader as a service, for code handed its services (the cross-promotion's); tests may
/// install their own.
class JsonReader {
 public:
  virtual ~JsonReader() = default;
  /// As ParseJson.
  [[nodiscard]] virtual std::optional<JsonValue> Parse(std::string_view text, std::string& error, int maxDepth = 32) const = 0;
};

/// The reader on ParseJson.
class StandardJsonReader final : public JsonReader {
 public:
  [[nodiscard]] std::optional<JsonValue> Parse(std::string_view text, std::string& error, int maxDepth = 32) const override {
    return ParseJson(text, error, maxDepth);
  }
};

}  // namespace lk
