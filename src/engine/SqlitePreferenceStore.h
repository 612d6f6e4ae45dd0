// Preference store kept in an SQLite file in the player's data folder.
//
// The whole table is read into memory when the store opens, so reads never touch the disk; every
// write goes to the file (one autocommit statement, WAL with synchronous=FULL) before SetInt
// returns, so a process killed right after a write has lost nothing. A write that fails is logged,
// stays readable from memory and is retried after the next write that succeeds.
//
// Opening never fails. A file that is not a valid store (not a database, damaged, another table
// layout, a folder) is moved aside with its journal files to `<file>.corrupt-<UTC time>` (never
// deleted) and a fresh store started. When no file can be used at all (read-only folder, lock held
// by another process), Open returns a MemoryPreferenceStore holding whatever could be read.
//
// Stored values that are not integers (text, real, blob, null, written by something else) count as
// absent, so GetInt gives the caller's default; integers outside the 32-bit range are clamped to
// it. Both are logged as warnings at open. Not thread-safe: use it from one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Log.h"
#include "platform/PreferenceStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lk {

class SqlitePreferenceStore final : public PreferenceStore {
 public:
  /// Opens or creates the store at `file`; always usable (see above). `log` must outlive the store.
  static std::unique_ptr<PreferenceStore> Open(const std::filesystem::path& file, Log& log);

  ~SqlitePreferenceStore() override;
  SqlitePreferenceStore(const SqlitePreferenceStore&) = delete;
  SqlitePreferenceStore& operator=(const SqlitePreferenceStore&) = delete;

  using PreferenceStore::GetInt;
  /// The stored value, or `defaultValue` when the key is absent (from memory, no disk access).
  std::int32_t GetInt(std::string_view key, std::int32_t defaultValue) const override;
  /// Stores the value and writes it to the file before returning [waits up to 2 s on another writer].
  void SetInt(std::string_view key, std::int32_t value) override;
  /// True when the key holds an integer.
  bool HasKey(std::string_view key) const override;
  /// Every key holding an integer, in key order.
  std::vector<std::pair<std::string, std::int32_t>> All() const override;

  /// The file this store writes to.
  const std::filesystem::path& File() const { return file_; }

 private:
  enum class Outcome { Ok, Corrupt, Failed };
  struct Attempt {
    Outcome outcome;
    std::string what;
  };

  SqlitePreferenceStore(std::filesystem::path file, Log& log);
  Attempt Connect();
  Attempt Load();
  void ReadSnapshot();
  void Disconnect();
  bool Write(std::string_view key, std::int32_t value, std::string& error);
  void RetryUnsaved();

  std::filesystem::path file_;
  Log& log_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  std::map<std::string, std::int32_t, std::less<>> values_;
  // Keys whose value in memory has not reached the file yet.
  std::set<std::string, std::less<>> unsaved_;
};

}  // namespace lk
