// A parsed JSON document as plain values, and the reader service that makes one from text.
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

class JsonReader {
 public:
  virtual ~JsonReader() = default;
  /// Parses `text` (UTF-8). Nothing, with `error` set, for malformed text, bad UTF-8 or nesting
  /// deeper than `maxDepth`. Never throws.
  [[nodiscard]] virtual std::optional<JsonValue> Parse(std::string_view text, std::string& error, int maxDepth = 32) const = 0;
};

}  // namespace lk
