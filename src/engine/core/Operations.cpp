/*
 * Turns text into typed call arguments and finds operations by name. The arg kind of an entry
 * names the alternative ParseOpArg has to build, which is the one the entry's call reads with
 * std::get.
 */
#include "engine/core/Operations.h"

#include <charconv>
#include <cstdlib>

namespace lk {

// Relies on OpArgKind listing its values in the order of OpArg's alternatives; reordering either
// one alone breaks the cast.
OpArgKind KindOf(const OpArg& a) { return static_cast<OpArgKind>(a.index()); }

const char* OpArgKindName(OpArgKind k) {
  switch (k) {
    case OpArgKind::None: return "none";
    case OpArgKind::Bool: return "bool";
    case OpArgKind::Float: return "float";
    case OpArgKind::Int: return "int";
    case OpArgKind::String: return "string";
  }
  return "none";
}

std::optional<OpArg> ParseOpArg(OpArgKind kind, std::string_view text) {
  switch (kind) {
    case OpArgKind::None:
      // Made in place: moving a fresh monostate variant into the optional reads as uninitialised
      // to GCC 12 at -O1.
      if (text.empty()) return std::optional<OpArg>(std::in_place);
      return std::nullopt;
    case OpArgKind::Bool:
      if (text == "true" || text == "1") return OpArg{true};
      if (text == "false" || text == "0") return OpArg{false};
      return std::nullopt;
    case OpArgKind::Int: {
      int v = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      // The whole text must be consumed: "12x" stops at the x and fails, as does a number too
      // large for int.
      if (ec != std::errc{} || p != text.data() + text.size() || text.empty()) return std::nullopt;
      return OpArg{v};
    }
    case OpArgKind::Float: {
      float v = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec != std::errc{} || p != text.data() + text.size() || text.empty()) return std::nullopt;
      return OpArg{v};
    }
    case OpArgKind::String:
      return OpArg{std::string(text)};
  }
  return std::nullopt;
}

const OperationTable::Entry* OperationTable::Find(std::string_view name) const {
  // The returned pointer refers into entries_, so it holds only while the table lives unchanged.
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace lk
