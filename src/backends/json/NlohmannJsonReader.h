// The JSON reader on nlohmann-json: parsed without exceptions, with a nesting limit checked
// while parsing (a deep document is never built, copied or printed), into plain values.
#pragma once

#include "engine/services/Json.h"

namespace lk {

class NlohmannJsonReader final : public JsonReader {
 public:
  [[nodiscard]] std::optional<JsonValue> Parse(std::string_view text, std::string& error, int maxDepth = 32) const override;
};

}  // namespace lk
