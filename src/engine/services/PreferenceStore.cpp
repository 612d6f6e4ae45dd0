/*
 * Answers reads and writes from an ordered map in memory, with no file behind it.
 */
#include "engine/services/PreferenceStore.h"

namespace lk {

std::int32_t MemoryPreferenceStore::GetInt(std::string_view key, std::int32_t defaultValue) const {
  auto it = values_.find(key);
  return it == values_.end() ? defaultValue : it->second;
}

void MemoryPreferenceStore::SetInt(std::string_view key, std::int32_t value) {
  // The map's transparent comparison looks up a string_view directly, so a std::string is built
  // just for a new key.
  auto it = values_.find(key);
  if (it == values_.end())
    values_.emplace(std::string(key), value);
  else
    it->second = value;
}

bool MemoryPreferenceStore::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

std::vector<std::pair<std::string, std::int32_t>> MemoryPreferenceStore::All() const {
  return {values_.begin(), values_.end()};
}

}  // namespace lk
