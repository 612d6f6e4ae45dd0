// Named operations of a behaviour: the public, result-less calls that buttons, scheduled calls
// and scripts reach by name, with no argument or one bool, float, int or string argument.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/Assert.h"

namespace lk {

class Behaviour;

/// The argument of a call by name.
using OpArg = std::variant<std::monostate, bool, float, int, std::string>;

enum class OpArgKind { None, Bool, Float, Int, String };

/// Kind of a value held in an OpArg.
OpArgKind KindOf(const OpArg& a);
const char* OpArgKindName(OpArgKind k);
/// Parses `text` as an argument of kind `kind` ("true"/"false", decimal numbers); nullopt on error.
[[nodiscard]] std::optional<OpArg> ParseOpArg(OpArgKind kind, std::string_view text);

class OperationTable {
 public:
  struct Entry {
    std::string name;
    OpArgKind arg;
    std::function<void(Behaviour&, const OpArg&)> call;
  };

  /// Builds a table for class T from a list of {name, member-function} pairs.
  template <class T>
  class Builder;

  /// The entry named `name`, or nullptr.
  const Entry* Find(std::string_view name) const;
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

template <class T>
class OperationTable::Builder {
 public:
  Builder& Add(std::string name, void (T::*m)()) {
    return Put(std::move(name), OpArgKind::None, [m](Behaviour& b, const OpArg&) { (static_cast<T&>(b).*m)(); });
  }
  Builder& Add(std::string name, void (T::*m)(bool)) {
    return Put(std::move(name), OpArgKind::Bool,
               [m](Behaviour& b, const OpArg& a) { (static_cast<T&>(b).*m)(std::get<bool>(a)); });
  }
  Builder& Add(std::string name, void (T::*m)(float)) {
    return Put(std::move(name), OpArgKind::Float,
               [m](Behaviour& b, const OpArg& a) { (static_cast<T&>(b).*m)(std::get<float>(a)); });
  }
  Builder& Add(std::string name, void (T::*m)(int)) {
    return Put(std::move(name), OpArgKind::Int,
               [m](Behaviour& b, const OpArg& a) { (static_cast<T&>(b).*m)(std::get<int>(a)); });
  }
  Builder& Add(std::string name, void (T::*m)(std::string)) {
    return Put(std::move(name), OpArgKind::String,
               [m](Behaviour& b, const OpArg& a) { (static_cast<T&>(b).*m)(std::get<std::string>(a)); });
  }
  OperationTable Build() { return std::move(table_); }

 private:
  Builder& Put(std::string name, OpArgKind k, std::function<void(Behaviour&, const OpArg&)> f) {
    // A second entry of one name would never be reached: lookups find the first.
    LK_ASSERT(std::none_of(table_.entries_.begin(), table_.entries_.end(), [&](const Entry& e) { return e.name == name; }),
              "operation added twice under one name");
    table_.entries_.push_back({std::move(name), k, std::move(f)});
    return *this;
  }
  OperationTable table_;
};

}  // namespace lk
