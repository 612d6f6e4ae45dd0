// Preference store: a persistent map from string keys to 32-bit signed integers.
//
// The game reads a key each time it needs it and writes it back at once; the store is the single
// source of truth for the player's progress. Reads and writes are cheap enough for any frame: a
// store backed by a file saves on its own thread, and Flush is the point where a caller that must
// know waits for the disk; FlushInBackground asks for the same without waiting. Implementations:
// an in-memory one (tests, and the fallback when no file can be used) and the SQLite one in
// backends/store/.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lk {

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  /// The stored value, or `defaultValue` when the key is absent.
  virtual std::int32_t GetInt(std::string_view key, std::int32_t defaultValue) const = 0;
  /// The stored value, or 0 when the key is absent.
  std::int32_t GetInt(std::string_view key) const { return GetInt(key, 0); }
  /// Stores `value` under `key`, creating the key if needed; every later read sees it. A store
  /// backed by a file saves it soon after, off the caller's thread; a failed save is logged and
  /// the value stays readable.
  virtual void SetInt(std::string_view key, std::int32_t value) = 0;
  /// Waits until every earlier write is durable; true when they all are. Never call it on a frame
  /// of a ride: it waits for the disk. A store with no file has nothing durable and says false.
  [[nodiscard]] virtual bool Flush() { return false; }
  /// Asks for every earlier write to be made durable now, without waiting for it: for moments
  /// whose loss would hurt (a bike unlocked, a reward paid, a ride's end). Safe on any frame.
  virtual void FlushInBackground() {}
  /// True when the key is present.
  virtual bool HasKey(std::string_view key) const = 0;
  /// Every stored key with its value, in key order (for reports and tests).
  virtual std::vector<std::pair<std::string, std::int32_t>> All() const = 0;

  /// Counts the changes announced with NoteChange: readers that keep a copy of a group of keys
  /// (the player's settings) reload only after one. Kept by the store, so each runtime's readers
  /// see only their own store's changes.
  unsigned Revision() const { return revision_; }
  /// Announces a change to a group of keys that readers copy.
  void NoteChange() { ++revision_; }

 private:
  unsigned revision_ = 0;
};

/// A store that lives only as long as the process.
class MemoryPreferenceStore final : public PreferenceStore {
 public:
  using PreferenceStore::GetInt;
  std::int32_t GetInt(std::string_view key, std::int32_t defaultValue) const override;
  void SetInt(std::string_view key, std::int32_t value) override;
  bool HasKey(std::string_view key) const override;
  std::vector<std::pair<std::string, std::int32_t>> All() const override;

 private:
  std::map<std::string, std::int32_t, std::less<>> values_;
};

}  // namespace lk
