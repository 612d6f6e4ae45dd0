#include "backends/json/NlohmannJsonReader.h"

#include <nlohmann/json.hpp>

namespace lk {

namespace {

using json = nlohmann::json;

// The document is at most maxDepth deep by now, so the recursion is bounded.
JsonValue Convert(const json& j) {
  JsonValue v;
  switch (j.type()) {
    case json::value_t::boolean:
      v.kind = JsonValue::Kind::Bool;
      v.boolean = j.get<bool>();
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      v.kind = JsonValue::Kind::Number;
      v.number = j.get<double>();
      break;
    case json::value_t::string:
      v.kind = JsonValue::Kind::String;
      v.string = j.get_ref<const std::string&>();
      break;
    case json::value_t::array:
      v.kind = JsonValue::Kind::Array;
      v.items.reserve(j.size());
      for (const json& e : j) v.items.push_back(Convert(e));
      break;
    case json::value_t::object:
      v.kind = JsonValue::Kind::Object;
      v.members.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) v.members.push_back({it.key(), Convert(it.value())});
      break;
    default: break;
  }
  return v;
}

}  // namespace

std::optional<JsonValue> NlohmannJsonReader::Parse(std::string_view text, std::string& error, int maxDepth) const {
  bool tooDeep = false;
  // Elements deeper than the limit are dropped as they are met, so none is ever built.
  json::parser_callback_t limit = [&](int depth, json::parse_event_t event, json&) {
    // `depth` counts from 0 at the outermost value: depth maxDepth opens level maxDepth + 1.
    if (depth >= maxDepth && (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)) {
      tooDeep = true;
      return false;
    }
    return !tooDeep;
  };
  json doc = json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (tooDeep) {
    error = "nested deeper than " + std::to_string(maxDepth) + " levels";
    return std::nullopt;
  }
  if (doc.is_discarded()) {
    error = text.empty() ? "empty document" : "not valid JSON (or not UTF-8)";
    return std::nullopt;
  }
  return Convert(doc);
}

}  // namespace lk
