// Preference store kept in an SQLite file in the player's data folder.
//
// The whole table is read into memory when the store opens, so reads never touch the disk. A
// write changes the value in memory at once (every later read sees it) and queues it for the
// store's writer thread, which commits what has queued up in one transaction (WAL with
// synchronous=FULL), folds it into the file at once (a checkpoint, so the WAL stays one commit
// long and a nearly full disk keeps room for the next), and then waits for more; SetInt never
// waits on the disk or on a lock held by another process. A write is acknowledged once Flush returns true: from then on a process killed
// at any moment has lost none of it. The writer commits within milliseconds of a write, so an
// unacknowledged write is at risk only for that long. A commit that fails (full disk, I/O error,
// the file locked by another program) is logged once, kept in memory and retried with a growing
// pause, at once on Flush or FlushInBackground, and a last time when the store closes. A commit
// refused for want of room (full disk, file-size limit) is tried once more at once, after the WAL
// has been folded into the file and cut to nothing.
//
// Only one store at a time uses a file: the store holds an exclusive lock on `<file>.lock` (which
// also names the holder's process id) while it is open. A second store on the same file, in this
// process or another, gets a MemoryPreferenceStore holding the progress read from the file, logs
// that the file is in use, and never writes to it, so the first owner's progress is never
// overwritten.
//
// Opening never fails. A file that is not a valid store (not a database, damaged, another table
// layout, another program's database with tables or triggers of its own, a folder) is moved aside with its journal files to `<file>.corrupt-<UTC time>` (never
// deleted) and a fresh store started. When no file can be used at all (read-only folder, an SQLite
// lock another program holds past the busy timeout at open), Open returns a MemoryPreferenceStore
// holding whatever could be read.
//
// Stored values that are not integers (text, real, blob, null, written by something else) count as
// absent, so GetInt gives the caller's default; integers outside the 32-bit range are clamped to
// it. Both are logged as warnings at open. Reads and writes come from one thread (the game's); only
// the writer thread touches the database while the store is open.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/services/PreferenceStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lk {

class SqlitePreferenceStore final : public PreferenceStore {
 public:
  /// Opens or creates the store at `file`; always usable (see above). `log` must outlive the store.
  /// `inUse`, when given, is set to true when another store (another running game) holds the file.
  static std::unique_ptr<PreferenceStore> Open(const std::filesystem::path& file, Log& log, bool* inUse = nullptr);

  /// Saves what is still queued (waits for the disk), then closes the file and releases its lock.
  ~SqlitePreferenceStore() override;
  SqlitePreferenceStore(const SqlitePreferenceStore&) = delete;
  SqlitePreferenceStore& operator=(const SqlitePreferenceStore&) = delete;

  using PreferenceStore::GetInt;
  /// The stored value, or `defaultValue` when the key is absent (from memory, no disk access).
  std::int32_t GetInt(std::string_view key, std::int32_t defaultValue) const override;
  /// Stores the value in memory and queues it for the writer thread; returns at once.
  void SetInt(std::string_view key, std::int32_t value) override;
  /// True when the key holds an integer.
  bool HasKey(std::string_view key) const override;
  /// Every key holding an integer, in key order.
  std::vector<std::pair<std::string, std::int32_t>> All() const override;
  /// Waits until every earlier SetInt is committed to the file: true when they all are (they are
  /// acknowledged), false when the writer failed to commit them (logged; kept for a retry).
  /// [waits on the disk, up to 2 s more when another program holds the file's lock]
  [[nodiscard]] bool Flush() override;
  /// Has the writer commit what is unsaved now, a failed commit included (its retry pause is cut
  /// short); returns at once.
  void FlushInBackground() override;

  /// The file this store writes to.
  const std::filesystem::path& File() const { return file_; }

 private:
  enum class Outcome { Ok, Corrupt, Failed };
  struct Attempt {
    Outcome outcome;
    std::string what;
  };
  using Values = std::map<std::string, std::int32_t, std::less<>>;

  SqlitePreferenceStore(std::filesystem::path file, Log& log);
  Attempt Connect();
  Attempt CheckSchema();
  Attempt Load();
  void ReadSnapshot(bool shared);
  void Disconnect();
  void StartWriter();
  void WriterLoop();
  [[nodiscard]] bool Commit(const Values& changes, std::string& error);
  /// One transaction of `changes`: SQLITE_OK, or the failure's extended code with `error` set.
  int CommitOnce(const Values& changes, std::string& error, bool& outOfRoom);

  std::filesystem::path file_;
  Log& log_;
  sqlite3* db_ = nullptr;  // the writer thread's once it runs
  sqlite3_stmt* upsert_ = nullptr;
  Values values_;  // the game thread's view: every write, saved or not
  int lockFd_ = -1;

  // Shared between the game thread and the writer, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;     // the writer waits for work
  std::condition_variable settled_;  // Flush waits for a commit or a failed one
  Values queued_;                    // latest value of each key written since the writer last took them
  std::uint64_t written_ = 0;        // SetInt calls that changed something
  std::uint64_t committed_ = 0;      // writes up to this one are in the file
  std::uint64_t failedUpTo_ = 0;     // the last failed commit held the writes up to this one
  std::uint64_t attempts_ = 0;       // commits tried, failed or not
  bool retryNow_ = false;
  bool stop_ = false;
  std::size_t unsavedAtStop_ = 0;  // what the writer's last commit left unsaved
  std::thread writer_;
};

}  // namespace lk
