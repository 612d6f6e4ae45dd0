#include "backends/store/SqlitePreferenceStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <system_error>
#include <utility>

namespace lk {

namespace {

constexpr int kBusyTimeoutMs = 2000;
// Pause before the writer tries a failed commit again, doubling up to the longest.
constexpr std::chrono::milliseconds kFirstRetry{250};
constexpr std::chrono::milliseconds kLongestRetry{8000};
// A failure names at most this many of the changes it could not save.
constexpr std::size_t kNamedChanges = 4;
constexpr const char* kSidecarSuffixes[] = {"-wal", "-shm", "-journal"};
// Past a checkpoint the WAL is cut back to this size: on a nearly full disk every page it keeps
// is a page a commit cannot have. [bytes]
constexpr int kWalSizeLimit = 64 * 1024;

// A write that may have been refused for want of room: a full disk (SQLITE_FULL, ENOSPC) or a
// file-size limit (EFBIG, which SQLite reports as a plain write error, its errno often gone).
bool IsOutOfRoom(sqlite3* db, int rc) {
  if ((rc & 0xff) == SQLITE_FULL || rc == SQLITE_IOERR_WRITE) return true;
  const int err = (rc & 0xff) == SQLITE_IOERR ? sqlite3_system_errno(db) : 0;
  return err == ENOSPC || err == EFBIG || err == EDQUOT;
}

// Keys and paths can hold any byte; a log line must stay one readable line.
std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);  // bytes, whatever char's sign
    if (c < 0x20 || c == 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string PrintablePath(const std::filesystem::path& path) { return Printable(std::string_view(path.native())); }

std::string UtcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &utc);
  return buf;
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::filesystem::path WithSuffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += suffix;
  return out;
}

// Moves the file and its journal files to a fresh `<file>.corrupt-<stamp>[-n]` name. The journal
// files go first: a stale WAL left next to a fresh database would be replayed into it.
bool MoveAside(const std::filesystem::path& file, std::filesystem::path& aside, std::string& error) {
  const std::string base = file.native() + ".corrupt-" + UtcStamp();
  aside = base;
  for (int n = 1; Exists(aside) || Exists(WithSuffix(aside, "-wal")); ++n) aside = base + "-" + std::to_string(n);
  std::error_code ec;
  for (const char* suffix : kSidecarSuffixes) {
    const auto from = WithSuffix(file, suffix);
    if (!Exists(from)) continue;
    std::filesystem::rename(from, WithSuffix(aside, suffix), ec);
    if (ec) {
      error = PrintablePath(from) + ": " + ec.message();
      return false;
    }
  }
  std::filesystem::rename(file, aside, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  return true;
}

// SQLite's message with its extended code and, for I/O failures, the system's reason (`systemError`
// when given, else the one SQLite saw).
std::string ErrorText(sqlite3* db, int rc, int systemError = 0) {
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  text += " [SQLite " + std::to_string(db ? sqlite3_extended_errcode(db) : rc);
  // The system errno is only kept up to date for failures of the file itself.
  const int primary = rc & 0xff;
  const bool fileFailure = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL;
  if (const int err = systemError ? systemError : db && fileFailure ? sqlite3_system_errno(db) : 0; err != 0)
    text += ", " + std::string(std::strerror(err));
  return text + "]";
}

// Why the file cannot be opened for writing, or 0. After a failed open SQLite's errno is that of
// its last, read-only try (ENOENT for a file it could not create), not the reason.
int OpenForWritingError(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  if (errno != ENOENT) return errno;
  const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
  return ::access(parent.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Only damage that the file itself shows is a reason to move it aside; a lock held by another
// process, a permission or an I/O error may pass, and the player's progress is still in there.
bool IsDamage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

const char* TypeName(int type) {
  switch (type) {
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    case SQLITE_NULL:
      return "null";
  }
  return "integer";
}

// The lock file that keeps a second store (a second running game) off the file. flock, not
// fcntl: its locks belong to the open file, so two stores in one process exclude each other too,
// and closing some other descriptor of the file cannot drop it.
class FileLock {
 public:
  enum class State { Held, InUse, Unavailable };

  explicit FileLock(const std::filesystem::path& file) : path_(WithSuffix(file, ".lock")) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      what_ = std::strerror(errno);
      return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (err == EWOULDBLOCK) {
        state_ = State::InUse;
        char buf[32] = {};
        const ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
        const long pid = n > 0 ? std::strtol(buf, nullptr, 10) : 0;
        what_ = pid > 0 ? "process " + std::to_string(pid) : "another process";
      } else {
        what_ = std::strerror(err);
      }
      ::close(fd_);
      fd_ = -1;
      return;
    }
    state_ = State::Held;
    // Only names the holder in the message a second game gives; the lock itself is the flock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      // Harmless: the holder is then named "another process".
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  State GetState() const { return state_; }
  /// Who holds the lock (InUse) or why it could not be taken (Unavailable).
  const std::string& What() const { return what_; }
  const std::filesystem::path& Path() const { return path_; }
  /// Hands the descriptor (and the lock) to the caller.
  int Release() { return std::exchange(fd_, -1); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  State state_ = State::Unavailable;
  std::string what_;
};

}  // namespace

SqlitePreferenceStore::SqlitePreferenceStore(std::filesystem::path file, Log& log)
    : file_(std::move(file)), log_(log) {}

SqlitePreferenceStore::~SqlitePreferenceStore() {
  if (writer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    writer_.join();
    if (unsavedAtStop_ > 0)
      log_.Error("Preference store: " + std::to_string(unsavedAtStop_) + " change(s) could not be saved to " +
                 PrintablePath(file_) + " before closing");
  }
  Disconnect();
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::unique_ptr<PreferenceStore> SqlitePreferenceStore::Open(const std::filesystem::path& file, Log& log, bool* inUse) {
  if (inUse) *inUse = false;
  const std::string name = PrintablePath(file);
  // SQLite reads an empty name as "a private temporary database", which would lose everything.
  if (file.empty()) {
    log.Error("Preference store: no data file given; progress this run will not be saved");
    return std::make_unique<MemoryPreferenceStore>();
  }
  auto fallback = [&](const SqlitePreferenceStore& from) {
    auto memory = std::make_unique<MemoryPreferenceStore>();
    for (const auto& [key, value] : from.values_) memory->SetInt(key, value);
    return memory;
  };

  std::unique_ptr<SqlitePreferenceStore> store(new SqlitePreferenceStore(file, log));
  FileLock lock(file);
  if (lock.GetState() == FileLock::State::InUse) {
    if (inUse) *inUse = true;
    log.Error("Preference store: " + name + " is in use by another running game (" + lock.What() +
              "); this run plays from memory and saves nothing, so that game's progress stays as it is");
    store->ReadSnapshot(true);
    return fallback(*store);
  }
  Attempt attempt = store->Connect();
  if (attempt.outcome == Outcome::Ok) {
    // Said only for a file that is used: in a folder that refuses the lock file, the store's own
    // file usually fails too, and that failure is the one to read.
    if (lock.GetState() == FileLock::State::Unavailable)
      log.Warning("Preference store: cannot lock " + PrintablePath(lock.Path()) + " (" + lock.What() +
                  "); a second running game would not be kept off " + name);
    store->lockFd_ = lock.Release();
    store->StartWriter();
    return store;
  }
  store->Disconnect();
  if (attempt.outcome == Outcome::Failed) {
    log.Error("Preference store: cannot use " + name + " (" + attempt.what + "); progress this run will not be saved");
    if (store->values_.empty()) store->ReadSnapshot(false);
    return fallback(*store);
  }

  std::filesystem::path aside;
  std::string moveError;
  if (!MoveAside(file, aside, moveError)) {
    log.Error("Preference store: " + name + " is not a valid database (" + attempt.what +
              ") and could not be moved aside (" + moveError + "); progress this run will not be saved");
    return std::make_unique<MemoryPreferenceStore>();
  }
  log.Error("Preference store: " + name + " is not a valid database (" + attempt.what + "); moved aside to " +
            PrintablePath(aside) + "; starting with defaults");

  store.reset(new SqlitePreferenceStore(file, log));
  attempt = store->Connect();
  if (attempt.outcome == Outcome::Ok) {
    // Said only for a file that is used: in a folder that refuses the lock file, the store's own
    // file usually fails too, and that failure is the one to read.
    if (lock.GetState() == FileLock::State::Unavailable)
      log.Warning("Preference store: cannot lock " + PrintablePath(lock.Path()) + " (" + lock.What() +
                  "); a second running game would not be kept off " + name);
    store->lockFd_ = lock.Release();
    store->StartWriter();
    return store;
  }
  store->Disconnect();
  log.Error("Preference store: cannot create " + name + " (" + attempt.what + "); progress this run will not be saved");
  return std::make_unique<MemoryPreferenceStore>();
}

SqlitePreferenceStore::Attempt SqlitePreferenceStore::Connect() {
  std::error_code ec;
  const auto status = std::filesystem::status(file_, ec);
  if (std::filesystem::is_directory(status)) return {Outcome::Corrupt, "it is a folder"};
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return {Outcome::Corrupt, "it is not a regular file"};

  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr);
  auto fail = [&](int code, std::string_view step, int systemError = 0) {
    std::string what = std::string(step) + ": " + ErrorText(db_, code, systemError);
    return Attempt{IsDamage(code) ? Outcome::Corrupt : Outcome::Failed, what};
  };
  if (rc != SQLITE_OK) return fail(rc, "open", (rc & 0xff) == SQLITE_CANTOPEN ? OpenForWritingError(file_) : 0);
  // Until the file has proved sound, closing must not checkpoint a WAL into it or delete the WAL:
  // both belong with the file when it is moved aside.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // The file may have been written by something else: no mmap (a truncated file would fault),
  // cell checks to catch damage early, and no schema-level code run on our behalf.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  rc = sqlite3_exec(db_, "PRAGMA mmap_size=0; PRAGMA cell_size_check=ON; PRAGMA trusted_schema=OFF;", nullptr, nullptr,
                    nullptr);
  if (rc != SQLITE_OK) return fail(rc, "setup");

  // quick_check reports damage as result rows, or fails outright on pages it cannot parse.
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(rc, "quick_check");
  std::string firstReport;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (firstReport.empty()) {
      const auto* text = sqlite3_column_text(stmt, 0);
      firstReport = text ? reinterpret_cast<const char*>(text) : "";
    }
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return fail(rc, "quick_check");
  if (firstReport != "ok") return {Outcome::Corrupt, "quick_check: " + Printable(firstReport)};
  // Before the first statement that writes: it could fire a trigger or change a foreign file.
  if (Attempt schema = CheckSchema(); schema.outcome != Outcome::Ok) return schema;

  rc = sqlite3_prepare_v2(db_, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(rc, "journal_mode");
  rc = sqlite3_step(stmt);
  std::string mode = rc == SQLITE_ROW && sqlite3_column_text(stmt, 0)
                         ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                         : "";
  sqlite3_finalize(stmt);
  if (rc != SQLITE_ROW) return fail(rc, "journal_mode");
  // Without WAL each commit still syncs its rollback journal, so the store stays durable.
  if (mode != "wal")
    log_.Warning("Preference store: " + PrintablePath(file_) + " could not switch to WAL journaling (mode is '" + mode +
                 "'); continuing");

  rc = sqlite3_exec(db_,
                    ("PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimit) +
                     ";"
                     "PRAGMA synchronous=FULL;"
                     "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);")
                        .c_str(),
                    nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc, "create table");

  // One statement per write: an autocommit statement takes the write lock before it reads, so it
  // waits on the busy timeout instead of failing on a stale snapshot, and commits atomically.
  rc = sqlite3_prepare_v3(db_,
                          "INSERT INTO prefs(key, value) VALUES(?1, ?2) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                          -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr);
  // A table of another shape under our name is as unusable as a damaged one.
  if (rc != SQLITE_OK) {
    Attempt bad = fail(rc, "unexpected table layout");
    if ((rc & 0xff) == SQLITE_ERROR) bad.outcome = Outcome::Corrupt;
    return bad;
  }

  Attempt loaded = Load();
  if (loaded.outcome != Outcome::Ok) return loaded;
  if (sqlite3_db_readonly(db_, "main") == 1) return {Outcome::Failed, "the file is read-only"};
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  // A WAL left large by an earlier run goes into the file now and is cut to nothing, so the room
  // it held is free before the first save needs it.
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return loaded;
}

SqlitePreferenceStore::Attempt SqlitePreferenceStore::CheckSchema() {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT type, name, tbl_name, sql FROM sqlite_master", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return {IsDamage(rc) ? Outcome::Corrupt : Outcome::Failed, "schema: " + ErrorText(db_, rc)};
  auto text = [&](int column) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return std::string(t ? t : "");
  };
  // The only schema a store file may have is its own table (a plain one: a virtual table runs a
  // module's code) and that table's key index. Anything else is another program's database, whose
  // triggers and tables must never be run or changed.
  std::string foreign;
  bool hasPrefs = false;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const std::string type = text(0), name = text(1), table = text(2), sql = text(3);
    const bool prefs = type == "table" && name == "prefs" && StartsWithNoCase(sql, "CREATE TABLE ");
    const bool ours = prefs || (type == "index" && table == "prefs" && name.starts_with("sqlite_autoindex_prefs_")) ||
                      (type == "table" && name.starts_with("sqlite_stat"));  // statistics SQLite keeps itself
    hasPrefs = hasPrefs || prefs;
    if (!ours) foreign += (foreign.empty() ? "" : ", ") + type + " " + Printable(name);
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return {IsDamage(rc) ? Outcome::Corrupt : Outcome::Failed, "schema: " + ErrorText(db_, rc)};
  if (!foreign.empty()) return {Outcome::Corrupt, "another program's database: " + foreign};
  if (!hasPrefs) return {Outcome::Ok, {}};

  // Exactly the columns key and value; hidden and generated columns would be computed on read.
  rc = sqlite3_prepare_v2(db_, "PRAGMA table_xinfo(prefs)", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return {IsDamage(rc) ? Outcome::Corrupt : Outcome::Failed, "schema: " + ErrorText(db_, rc)};
  std::string columns;
  bool plain = true;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    columns += (columns.empty() ? "" : ",") + text(1);
    plain = plain && sqlite3_column_int(stmt, 6) == 0;
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return {IsDamage(rc) ? Outcome::Corrupt : Outcome::Failed, "schema: " + ErrorText(db_, rc)};
  if (columns != "key,value" || !plain)
    return {Outcome::Corrupt, "unexpected table layout: prefs has columns " + Printable(columns)};
  return {Outcome::Ok, {}};
}

SqlitePreferenceStore::Attempt SqlitePreferenceStore::Load() {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT key, value FROM prefs", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    Attempt bad{IsDamage(rc) ? Outcome::Corrupt : Outcome::Failed, "read: " + ErrorText(db_, rc)};
    if ((rc & 0xff) == SQLITE_ERROR) bad.outcome = Outcome::Corrupt;
    return bad;
  }
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT) continue;
    const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    std::string key(keyText ? keyText : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    const int type = sqlite3_column_type(stmt, 1);
    if (type != SQLITE_INTEGER) {
      log_.Warning("Preference store: '" + Printable(key) + "' in " + PrintablePath(file_) + " holds a " +
                   TypeName(type) + " value, not an integer; reading the default");
      continue;
    }
    const std::int64_t raw = sqlite3_column_int64(stmt, 1);
    const std::int64_t clamped = std::clamp(raw, kMin, kMax);
    if (clamped != raw)
      log_.Warning("Preference store: '" + Printable(key) + "' in " + PrintablePath(file_) + " holds " +
                   std::to_string(raw) + ", outside the 32-bit range; reading " + std::to_string(clamped));
    values_[std::move(key)] = static_cast<std::int32_t>(clamped);
  }
  if (rc != SQLITE_DONE) {
    Attempt bad{IsDamage(rc) ? Outcome::Corrupt : Outcome::Failed, "read: " + ErrorText(db_, rc)};
    sqlite3_finalize(stmt);
    values_.clear();  // a partial read must not pass for the player's progress
    return bad;
  }
  sqlite3_finalize(stmt);
  return {Outcome::Ok, {}};
}

void SqlitePreferenceStore::ReadSnapshot(bool shared) {
  // While another store has the file open, an ordinary read-only connection sees its latest
  // commits, WAL included.
  if (shared && sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_exec(db_, "PRAGMA mmap_size=0; PRAGMA cell_size_check=ON; PRAGMA trusted_schema=OFF;", nullptr, nullptr,
                 nullptr);
    const bool read = CheckSchema().outcome == Outcome::Ok && Load().outcome == Outcome::Ok;
    Disconnect();
    if (read) return;
  }
  Disconnect();
  // immutable=1 reads without locks or -shm, which a folder we cannot write to would refuse; a
  // WAL not yet checkpointed is missed, so this shows the last checkpointed progress at worst.
  std::string uri = "file:";
  for (const char ch : file_.native()) {
    const auto c = static_cast<unsigned char>(ch);  // bytes, whatever char's sign
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      uri += buf;
    }
  }
  uri += "?immutable=1";
  if (sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
    sqlite3_exec(db_, "PRAGMA mmap_size=0; PRAGMA cell_size_check=ON; PRAGMA trusted_schema=OFF;", nullptr, nullptr,
                 nullptr);
    if (CheckSchema().outcome == Outcome::Ok) Load();
  }
  Disconnect();
}

void SqlitePreferenceStore::Disconnect() {
  sqlite3_finalize(upsert_);
  upsert_ = nullptr;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::int32_t SqlitePreferenceStore::GetInt(std::string_view key, std::int32_t defaultValue) const {
  auto it = values_.find(key);
  return it == values_.end() ? defaultValue : it->second;
}

bool SqlitePreferenceStore::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

std::vector<std::pair<std::string, std::int32_t>> SqlitePreferenceStore::All() const {
  return {values_.begin(), values_.end()};
}

void SqlitePreferenceStore::SetInt(std::string_view key, std::int32_t value) {
  auto it = values_.find(key);
  // An equal value is in the file already or on its way there.
  if (it != values_.end() && it->second == value) return;
  if (it == values_.end())
    values_.emplace(std::string(key), value);
  else
    it->second = value;
  {
    std::lock_guard lock(mutex_);
    if (auto q = queued_.find(key); q != queued_.end())
      q->second = value;
    else
      queued_.emplace(std::string(key), value);
    ++written_;
  }
  wake_.notify_one();
}

bool SqlitePreferenceStore::Flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = written_;
  if (committed_ >= target) return true;
  if (!writer_.joinable()) return false;
  // A commit that already failed with these writes may be hours of backoff old: ask for a new one.
  const std::uint64_t attemptsBefore = attempts_;
  retryNow_ = true;
  wake_.notify_one();
  settled_.wait(lock, [&] { return committed_ >= target || (attempts_ > attemptsBefore && failedUpTo_ >= target); });
  return committed_ >= target;
}

void SqlitePreferenceStore::FlushInBackground() {
  {
    std::lock_guard lock(mutex_);
    if (committed_ >= written_ || !writer_.joinable()) return;
    retryNow_ = true;
  }
  wake_.notify_one();
}

void SqlitePreferenceStore::StartWriter() { writer_ = std::thread([this] { WriterLoop(); }); }

void SqlitePreferenceStore::WriterLoop() {
  Values unsaved;  // taken from the queue and not in the file yet; newer values replace older
  std::chrono::milliseconds pause = kFirstRetry;
  bool failing = false;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (failing)
      wake_.wait_for(lock, pause, [&] { return stop_ || retryNow_; });
    else
      wake_.wait(lock, [&] { return stop_ || retryNow_ || !queued_.empty(); });
    retryNow_ = false;
    const bool stopping = stop_;
    while (!queued_.empty()) {
      auto node = queued_.extract(queued_.begin());
      unsaved.insert_or_assign(std::move(node.key()), node.mapped());
    }
    const std::uint64_t upTo = written_;
    if (unsaved.empty()) {
      committed_ = upTo;
      settled_.notify_all();
      if (stopping) return;
      continue;
    }
    lock.unlock();

    std::string error;
    const bool ok = Commit(unsaved, error);
    if (ok && failing) {
      log_.Info("Preference store: saved " + std::to_string(unsaved.size()) + " change(s) to " + PrintablePath(file_) +
                " after an earlier failure");
    } else if (!ok && !failing) {
      std::string named;
      std::size_t n = 0;
      for (const auto& [key, value] : unsaved) {
        if (n++ == kNamedChanges) break;
        named += (named.empty() ? "'" : ", '") + Printable(key) + "' = " + std::to_string(value);
      }
      if (unsaved.size() > kNamedChanges) named += " and " + std::to_string(unsaved.size() - kNamedChanges) + " more";
      log_.Error("Preference store: could not save " + named + " to " + PrintablePath(file_) + " (" + error +
                 "); keeping them in memory and retrying");
    }

    lock.lock();
    ++attempts_;
    if (ok) {
      committed_ = upTo;
      unsaved.clear();
      failing = false;
      pause = kFirstRetry;
    } else {
      failedUpTo_ = upTo;
      if (failing) pause = std::min(pause * 2, kLongestRetry);
      failing = true;
    }
    settled_.notify_all();
    if (stopping) {
      unsavedAtStop_ = unsaved.size();
      return;
    }
  }
}

bool SqlitePreferenceStore::Commit(const Values& changes, std::string& error) {
  bool outOfRoom = false;
  int rc = CommitOnce(changes, error, outOfRoom);
  if (rc != SQLITE_OK && outOfRoom) {
    // The WAL may hold pages the file already has (a checkpoint held back by a reader, or one
    // that never ran): folding it in and cutting it to nothing frees that room for one more try.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    std::string again;
    rc = CommitOnce(changes, again, outOfRoom);
    if (rc != SQLITE_OK) error = again;
  }
  if (rc != SQLITE_OK) return false;
  // Each commit's pages go into the file at once, so the next commit starts the WAL from its
  // beginning instead of growing it: the WAL never holds more than one commit's pages.
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return true;
}

int SqlitePreferenceStore::CommitOnce(const Values& changes, std::string& error, bool& outOfRoom) {
  // IMMEDIATE takes the write lock up front, so a lock held elsewhere is waited for (busy timeout)
  // here and not discovered half-way through.
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    rc = sqlite3_extended_errcode(db_);
    error = ErrorText(db_, rc);
    outOfRoom = IsOutOfRoom(db_, rc);
    return rc;
  }
  for (const auto& [key, value] : changes) {
    sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(upsert_, 2, value);
    rc = sqlite3_step(upsert_);
    if (rc != SQLITE_DONE) {
      rc = sqlite3_extended_errcode(db_);
      error = ErrorText(db_, rc);
      outOfRoom = IsOutOfRoom(db_, rc);
    }
    sqlite3_reset(upsert_);
    sqlite3_clear_bindings(upsert_);
    if (rc != SQLITE_DONE) break;
  }
  if (rc == SQLITE_DONE) {
    rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return SQLITE_OK;
    rc = sqlite3_extended_errcode(db_);
    error = ErrorText(db_, rc);
    outOfRoom = IsOutOfRoom(db_, rc);
  }
  // A failed statement or commit may leave the transaction open; nothing of it must stay.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return rc;
}

}  // namespace lk
