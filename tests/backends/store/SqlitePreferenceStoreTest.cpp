/*
 * Runs the preference store against real files in temporary folders and judges it by three things:
 * the values it returns, the bytes left on disk and the lines in its log. Tests usually write
 * through one store, destroy it or flush it, then open the file again, so that what is checked
 * came from disk and not from memory. Kills, file-size limits, mounts and dropped privileges
 * happen in forked children, which report back through exit codes, pipes or a file. The last tests
 * cover how the data and cache folders are chosen from the environment and created.
 */
#include "backends/store/SqlitePreferenceStore.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/files/DataFolder.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Values = std::vector<std::pair<std::string, std::int32_t>>;

using TempDir = lk::test::TempFolder;

// A path that cannot be opened gives "", the same as an empty file, so a comparison with "" cannot
// tell the two apart.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The stream is a temporary that closes at the end of the statement, so the bytes have left its
// buffer before the next line opens the same path.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The standard fixes the output of mt19937, so the same size and seed give the same bytes on every
// run. Tests rely on this and call it again to get the expected content instead of keeping a copy.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Runs SQL on the file through a plain connection, as another program would.
void RawExec(const fs::path& file, const std::string& sql) {
  // A failed ASSERT in here returns from this helper alone; the calling test records the failure
  // and carries on.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // Copied before sqlite3_free releases the buffer. The connection is also closed ahead of the
  // final ASSERT, which would otherwise return early and leak it.
  const std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Returns "ok" for a sound database, else the first problem SQLite lists. Opening without the
// CREATE flag means a missing file is not created by the check; the prepare then fails and the
// preset text is returned.
std::string IntegrityCheck(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string result = "cannot run integrity_check";
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

// A valid database of several pages, with everything in the main file (no WAL), so damage done
// to its bytes is what SQLite sees.
std::string ValidDatabaseBytes(const fs::path& scratch) {
  // Keys are 49 bytes long (row 7 is "key-0007-" plus 40 digits), so 400 of them take 19600 bytes,
  // more than four 4096-byte pages even before the primary key's index. The damage offsets used in
  // the table of bad files depend on the file being at least that long.
  RawExec(scratch,
          "PRAGMA page_size=4096; CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"
          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 400)"
          "INSERT INTO prefs SELECT printf('key-%04d-%040d', x, x), x FROM c;");
  std::string bytes = ReadBytes(scratch);
  // Frees the path, so the caller can write its damaged version under the same name.
  fs::remove(scratch);
  return bytes;
}

std::size_t CountLines(const lk::Log& log, lk::LogLevel level) {
  std::size_t n = 0;
  for (const auto& line : log.Lines()) n += line.level == level;
  return n;
}

// Lists the databases moved aside, looking at the top level of the folder and not below it.
// Sidecar files that moved along are left out, so a database with a WAL still counts once. A
// folder that was moved aside counts too.
std::vector<fs::path> AsideCopies(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const bool sidecar = name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal");
    if (name.starts_with("prefs.db.corrupt-") && !sidecar) found.push_back(entry.path());
  }
  return found;
}

// The initializer of file_ uses dir_, so dir_ must stay declared before it. Stores go on writing
// to the log after Open returns, so the log has to outlive them; here it is a fixture member, and
// tests with a log of their own declare it before the store.
class SqlitePreferenceStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<lk::PreferenceStore> Open() { return lk::SqlitePreferenceStore::Open(file_, log_); }

  TempDir dir_;
  fs::path file_ = dir_.Path() / "prefs.db";
  lk::Log log_;
};

TEST_F(SqlitePreferenceStoreTest, ValuesSurviveReopenAndAbsentKeysGiveDefaults) {
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  {
    auto store = Open();
    // The type is checked first because Open can fall back to a memory store, which would also
    // answer the lookups that follow.
    ASSERT_NE(dynamic_cast<lk::SqlitePreferenceStore*>(store.get()), nullptr);
    EXPECT_EQ(store->GetInt("points"), 0);
    EXPECT_EQ(store->GetInt("points", 7), 7);
    EXPECT_FALSE(store->HasKey("points"));
    store->SetInt("points", 10);
    store->SetInt("points", 250);
    store->SetInt("zero", 0);
    store->SetInt("min", kMin);
    store->SetInt("max", kMax);
    EXPECT_EQ(store->GetInt("points", 7), 250);
  }
  auto store = Open();
  // All() is expected in key order, not in the order of the writes. The repeated key "points"
  // appears once, with its last value.
  EXPECT_EQ(store->All(), (Values{{"max", kMax}, {"min", kMin}, {"points", 250}, {"zero", 0}}));
  EXPECT_TRUE(store->HasKey("zero"));
  EXPECT_EQ(store->GetInt("absent", -3), -3);
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(SqlitePreferenceStoreTest, KeysAreStoredLiterally) {
  // The key with a zero byte is built with an explicit length of 3. Without it the string would
  // end at the zero byte and become "a", a duplicate of the key before it.
  const Values written = {{"x'); DROP TABLE prefs;--", 1},
                          {"\"quoted\" and 'single'", 2},
                          {"%_?*[]", 3},
                          {"", 4},
                          {"a", 5},
                          {std::string("a\0b", 3), 6},
                          {"line\nbreak", 7},
                          {"na\xc3\xafve", 8}};
  {
    auto store = Open();
    for (const auto& [key, value] : written) store->SetInt(key, value);
  }
  auto store = Open();
  Values expected = written;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(store->All(), expected);
  EXPECT_TRUE(log_.Lines().empty());
}

// In each round a child counts upwards and reports every number that Flush confirmed, until it is
// killed after 0 to 40 ms. The parent then checks that the file is sound, that no confirmed number
// is lost and that nothing beyond the one write in flight has appeared.
TEST_F(SqlitePreferenceStoreTest, AcknowledgedWritesSurviveSigkill) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> delayUs(0, 40000);
  int acknowledged = 0;
  int counter = 0;  // as found after the previous kill; the next child counts on from it
  for (int round = 0; round < 20; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      lk::Log childLog;
      auto store = lk::SqlitePreferenceStore::Open(file_, childLog);
      for (int i = store->GetInt("counter") + 1;; ++i) {
        // The key goes in before the counter. A counter of N found later therefore promises that
        // k1 to kN are there too, which the parent checks one by one.
        store->SetInt("k" + std::to_string(i), i);
        store->SetInt("counter", i);
        // Flush is the acknowledgement: only what it confirmed is reported.
        if (!store->Flush()) _exit(2);
        if (write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
      }
    }
    // The parent has to drop its own copy of the write end, or the read loop below would wait
    // forever instead of seeing the end of the pipe once the child is dead.
    close(fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    int value = 0;
    while (read(fds[0], &value, sizeof value) == sizeof value) acknowledged = std::max(acknowledged, value);
    close(fds[0]);

    ASSERT_EQ(IntegrityCheck(file_), "ok") << "round " << round;
    auto store = Open();
    // The counter can be ahead of the acknowledgements, because a write may land just before its
    // report is sent. If 41 was acknowledged and 42 was found, a next child killed before it
    // reports anything must leave 42 or 43, so the lower bound is the larger of the two numbers.
    const int before = std::max(counter, acknowledged);
    counter = store->GetInt("counter");
    // Only the one write in flight when the kill landed may be ahead of what was acknowledged.
    ASSERT_GE(counter, before) << "round " << round;
    ASSERT_LE(counter, before + 1) << "round " << round;
    for (int j = 1; j <= counter; ++j) ASSERT_EQ(store->GetInt(std::string("k").append(std::to_string(j)), -1), j) << "round " << round;
    // A store that took the file for damaged would have moved it aside and started again from
    // defaults.
    ASSERT_TRUE(AsideCopies(dir_.Path()).empty());
    ASSERT_TRUE(log_.Lines().empty()) << log_.Lines().front().text;
  }
  // Without this the test could pass with every child killed before its first confirmed write.
  EXPECT_GT(acknowledged, 0);
}

// One row of the table below. The makers are lambdas without captures, since they convert to plain
// function pointers; anything the test needs besides the returned bytes has to be produced again
// from the same seed.
struct BadFile {
  const char* name;
  // Writes the file (or folder) at the given path; returns the bytes that must survive unchanged,
  // or "" when only the content matters (a folder, a sound database of another shape).
  std::string (*make)(const fs::path& file);
  bool movedAside;
  // When set, the maker also wrote a "-wal" file of RandomBytes(1000, 2), which has to travel with
  // the moved database.
  bool strayWal = false;
};

const BadFile kBadFiles[] = {
    {"empty file (a valid new database)",
     [](const fs::path& file) {
       WriteBytes(file, "");
       return std::string();
     },
     false},
    {"random bytes with a stray WAL",
     [](const fs::path& file) {
       // The suffix is added to the native string because the path operator / would make "-wal" an
       // entry inside prefs.db.
       WriteBytes(fs::path(file.native() + "-wal"), RandomBytes(1000, 2));
       std::string bytes = RandomBytes(8192, 1);
       WriteBytes(file, bytes);
       return bytes;
     },
     true, true},
    {"damaged cells in a page",
     [](const fs::path& file) {
       std::string bytes = ValidDatabaseBytes(file);
       // Overwrites 64 bytes from offset 12296, in the fourth page, and keeps the file's length.
       // The first page is untouched, so the file still begins like a sound database.
       bytes.replace(3 * 4096 + 8, 64, 64, '\xff');
       WriteBytes(file, bytes);
       return bytes;
     },
     true},
    {"zeroed page",
     [](const fs::path& file) {
       std::string bytes = ValidDatabaseBytes(file);
       // Clears bytes 4096 to 8191, the second page. The database header in the first page
       // survives, so looking at the header alone would not reveal the damage.
       bytes.replace(4096, 4096, 4096, '\0');
       WriteBytes(file, bytes);
       return bytes;
     },
     true},
    {"truncated",
     [](const fs::path& file) {
       // 10000 bytes are two whole pages (8192) and 1808 bytes of the third, while the header
       // still describes the longer file.
       std::string bytes = ValidDatabaseBytes(file).substr(0, 10000);
       WriteBytes(file, bytes);
       return bytes;
     },
     true},
    {"table of another shape",
     [](const fs::path& file) {
       // SQLite finds nothing wrong with this file; only the columns differ from what the store
       // uses.
       RawExec(file, "CREATE TABLE prefs(name TEXT); INSERT INTO prefs VALUES('x');");
       return ReadBytes(file);
     },
     true},
    // Another program's databases: moved aside byte for byte, so nothing in them was changed or run.
    {"tables of another program, no prefs",
     [](const fs::path& file) {
       RawExec(file, "CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores VALUES('ann', 3);");
       return ReadBytes(file);
     },
     true},
    {"the store's table beside tables of another program",
     [](const fs::path& file) {
       RawExec(file,
               "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"
               "CREATE TABLE accounts(id INTEGER PRIMARY KEY, secret TEXT); INSERT INTO prefs VALUES('points', 5);");
       return ReadBytes(file);
     },
     true},
    {"the store's table with a trigger",
     [](const fs::path& file) {
       // The trigger empties the table after an insert, so a store that accepted this schema would
       // lose values while its own statements succeeded.
       RawExec(file,
               "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"
               "CREATE TRIGGER wipe AFTER INSERT ON prefs BEGIN DELETE FROM prefs; END;"
               "INSERT INTO prefs VALUES('points', 5);");
       return ReadBytes(file);
     },
     true},
    {"a view named prefs",
     [](const fs::path& file) {
       RawExec(file, "CREATE VIEW prefs(key, value) AS SELECT 'points', 5;");
       return ReadBytes(file);
     },
     true},
    {"a folder",
     [](const fs::path& file) {
       // There are no file bytes to compare here, so the test looks for the "inside" file in the
       // moved folder instead.
       fs::create_directory(file);
       WriteBytes(file / "inside", "x");
       return std::string();
     },
     true},
};

// Each row gets its own folder and log, so the counts of copies and log lines belong to that row
// alone. The store must start empty, accept a write and keep it across a reopen, whatever was at
// the path before.
TEST_F(SqlitePreferenceStoreTest, BadFileIsMovedAsideAndDefaultsStart) {
  for (const BadFile& bad : kBadFiles) {
    SCOPED_TRACE(bad.name);
    TempDir dir;
    const fs::path file = dir.Path() / "prefs.db";
    const std::string bytes = bad.make(file);
    // Asked before Open, which moves whatever is at this path and puts a new database file there.
    const bool wasFolder = fs::is_directory(file);
    lk::Log log;
    {
      auto store = lk::SqlitePreferenceStore::Open(file, log);
      ASSERT_NE(dynamic_cast<lk::SqlitePreferenceStore*>(store.get()), nullptr);
      EXPECT_EQ(store->GetInt("points", 7), 7);
      EXPECT_TRUE(store->All().empty());
      store->SetInt("points", 99);
    }
    const auto copies = AsideCopies(dir.Path());
    if (!bad.movedAside) {
      EXPECT_TRUE(copies.empty());
      EXPECT_TRUE(log.Lines().empty());
    } else {
      ASSERT_EQ(copies.size(), 1u);
      const fs::path& aside = copies.front();
      ASSERT_EQ(CountLines(log, lk::LogLevel::Error), 1u);
      const std::string line = log.Lines().front().text;
      EXPECT_NE(line.find(file.string() + " is not a valid database ("), std::string::npos) << line;
      EXPECT_NE(line.find("moved aside to " + aside.string() + "; starting with defaults"), std::string::npos) << line;
      if (wasFolder) {
        EXPECT_EQ(ReadBytes(aside / "inside"), "x");
      } else if (bytes.empty()) {
        EXPECT_EQ(IntegrityCheck(aside), "ok") << "a sound database of another program stays sound";
      } else {
        // Compared inside EXPECT_TRUE so that a failure does not print kilobytes of binary data.
        EXPECT_TRUE(ReadBytes(aside) == bytes) << "the moved copy must be the file as it was";
      }
      if (bad.strayWal) {
        EXPECT_TRUE(ReadBytes(aside.native() + "-wal") == RandomBytes(1000, 2));
      }
    }
    // The first log already holds the error about the damage. A new one shows that the replacement
    // file opens without any complaint.
    lk::Log reopenLog;
    EXPECT_EQ(lk::SqlitePreferenceStore::Open(file, reopenLog)->GetInt("points"), 99);
    EXPECT_TRUE(reopenLog.Lines().empty());
  }
}

TEST_F(SqlitePreferenceStoreTest, RepeatedDamageKeepsEveryMovedCopy) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    WriteBytes(file_, RandomBytes(4096, seed));
    // The returned store is a temporary that is destroyed at once, so the file is closed before
    // the next round overwrites it.
    Open();
  }
  const auto copies = AsideCopies(dir_.Path());
  ASSERT_EQ(copies.size(), 3u);
  std::vector<std::string> contents;
  for (const auto& copy : copies) contents.push_back(ReadBytes(copy));
  // Folder listings come in no fixed order, so both sides are sorted before they are compared.
  std::sort(contents.begin(), contents.end());
  std::vector<std::string> expected = {RandomBytes(4096, 1), RandomBytes(4096, 2), RandomBytes(4096, 3)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(contents, expected);
}

// The value column has no declared type, so SQLite keeps '12' as text; an INTEGER column would
// have turned it into a number. Text, reals, blobs and NULL read as absent and give the default.
// Integers outside the 32-bit range are clamped: 2147483648, one above the maximum, reads as
// 2147483647.
TEST_F(SqlitePreferenceStoreTest, ValuesThatAreNotInt32ReadSensibly) {
  // Written by something else, into a table without the type and null constraints.
  RawExec(file_,
          "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value);"
          "INSERT INTO prefs VALUES ('text', 'abc'), ('digits', '12'), ('real', 2.5), ('null', NULL),"
          "('blob', x'0102'), ('big', 1099511627776), ('small', -1099511627776), ('justOver', 2147483648),"
          "('negative', -1);");
  struct Case {
    const char* key;
    std::int32_t expected;  // read with default -7
    bool present;
  };
  const Case cases[] = {
      {"text", -7, false},
      {"digits", -7, false},
      {"real", -7, false},
      {"null", -7, false},
      {"blob", -7, false},
      {"big", std::numeric_limits<std::int32_t>::max(), true},
      {"small", std::numeric_limits<std::int32_t>::min(), true},
      {"justOver", std::numeric_limits<std::int32_t>::max(), true},
      {"negative", -1, true},
  };
  {
    auto store = Open();
    for (const Case& c : cases) {
      EXPECT_EQ(store->GetInt(c.key, -7), c.expected) << c.key;
      EXPECT_EQ(store->HasKey(c.key), c.present) << c.key;
      // The row holding -1 is the one proper value, so no warning is expected for it. The other
      // eight rows give the total of 8 below, which also shows that calling GetInt and then HasKey
      // does not log a key twice.
      if (c.expected != -1) {
        EXPECT_TRUE(log_.ContainsFragment(std::string("'") + c.key + "' in " + file_.string())) << c.key;
      }
    }
    EXPECT_EQ(CountLines(log_, lk::LogLevel::Warning), 8u);
    EXPECT_EQ(CountLines(log_, lk::LogLevel::Error), 0u);
    // The key reads as absent although its row exists, so this write has to replace the row
    // despite the primary key.
    store->SetInt("text", 5);
  }
  EXPECT_EQ(Open()->GetInt("text", -7), 5);
}

// Runs `body` in a child process and returns its exit code, so process-wide limits and
// privileges changed there stay out of the test runner.
template <typename Body>
int InChild(Body body) {
  // The body's locals, including any store, are destroyed when it returns. _exit then skips the
  // exit handlers and static destructors inherited from the test runner. A failed gtest check in
  // the child would not reach the parent, so bodies return a different number for each failing
  // step; death by signal 11 shows as 139.
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(SqlitePreferenceStoreTest, FailedWriteStaysReadableAndIsSavedLater) {
  const int rc = InChild([&] {
    // By default this signal kills a process that exceeds its file-size limit. Ignored, it lets
    // the write fail with an error that the store can handle.
    signal(SIGXFSZ, SIG_IGN);
    lk::Log log;
    auto store = lk::SqlitePreferenceStore::Open(file_, log);
    store->SetInt("before", 1);
    if (!store->Flush()) return 9;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered. The hard limit stays, so the child may raise the soft one
    // again later without privileges.
    rlimit full = saved;
    full.rlim_cur = 0;  // every write that grows a file fails, like a full disk
    setrlimit(RLIMIT_FSIZE, &full);
    store->SetInt("points", 50);
    store->SetInt("videos", 3);
    if (store->Flush()) return 10;
    if (store->Flush()) return 11;  // tried again at once, and failed again
    if (CountLines(log, lk::LogLevel::Error) != 1) return 12;  // one line for the whole failure
    // The writer may have taken the first write alone; the line names what it failed to save.
    if (!log.ContainsFragment("could not save 'points' = 50")) return 13;
    if (!log.ContainsFragment(" to " + file_.string() + " (")) return 18;
    if (store->GetInt("points") != 50 || store->GetInt("videos") != 3) return 14;
    setrlimit(RLIMIT_FSIZE, &saved);
    // One more change and a flush must also carry the two that failed before; the parent confirms
    // all four values from the file.
    store->SetInt("level", 2);
    if (!store->Flush()) return 15;
    if (CountLines(log, lk::LogLevel::Error) != 1) return 16;
    if (!log.ContainsFragment(" change(s) to " + file_.string() + " after an earlier failure")) return 17;
    return 0;
  });
  ASSERT_EQ(rc, 0);
  auto store = Open();
  EXPECT_EQ(store->All(), (Values{{"before", 1}, {"level", 2}, {"points", 50}, {"videos", 3}}));
}

TEST_F(SqlitePreferenceStoreTest, ChangesStillUnsavedAtCloseAreReported) {
  const int rc = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    // Declared outside the inner scope because the line under test is written while the store is
    // being destroyed.
    lk::Log log;
    {
      auto store = lk::SqlitePreferenceStore::Open(file_, log);
      rlimit full{};
      getrlimit(RLIMIT_FSIZE, &full);
      full.rlim_cur = 0;
      setrlimit(RLIMIT_FSIZE, &full);
      store->SetInt("points", 50);
    }
    return log.ContainsFragment("1 change(s) could not be saved to " + file_.string() + " before closing") ? 0 : 10;
  });
  EXPECT_EQ(rc, 0);
}

// A store on a nearly full disk: every commit is folded into the file at once, so the WAL never
// grows past one commit and a long run of saves all get through; a reader that holds the WAL
// while the disk fills makes saves fail (one line, kept in memory), and once it lets go the next
// save gets through. The file then holds exactly what the store says. Run on a 1 MiB tmpfs with
// little room left (where a mount can be made) and under a file-size limit.
TEST_F(SqlitePreferenceStoreTest, NearlyFullDiskKeepsTheWalSmallAndLosesNothing) {
  enum class Room { Tmpfs, FileSizeLimit };
  // Kept apart from the codes 20 to 29 that mark failing steps, so the parent can tell a missing
  // mount permission from a failure.
  constexpr int kSkipped = 77;
  for (const Room room : {Room::FileSizeLimit, Room::Tmpfs}) {
    SCOPED_TRACE(room == Room::Tmpfs ? "1 MiB tmpfs" : "file-size limit");
    const fs::path disk = dir_.Path() / (room == Room::Tmpfs ? "tmpfs" : "limited");
    fs::create_directories(disk);
    const fs::path file = disk / "prefs.db";
    // Lies outside the small disk. The parent cannot see the child's tmpfs, and the report must
    // not use up the room being tested.
    const fs::path expected = dir_.Path() / "expected.txt";
    const int rc = InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      rlimit saved{};
      getrlimit(RLIMIT_FSIZE, &saved);
      // The new namespace starts with the mounts it inherits, possibly shared. Making them private
      // first keeps the tmpfs from spreading back to the rest of the system.
      if (room == Room::Tmpfs) {
        // A mount of its own, gone with this process.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
          return kSkipped;
      }
      lk::Log log;
      auto store = lk::SqlitePreferenceStore::Open(file, log);
      if (!store->Flush() && store->All().empty()) store->SetInt("NOS", 1);
      if (!store->Flush()) return 20;
      if (room == Room::Tmpfs) {
        // Fill the disk, then leave 160 KiB of it.
        const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(64 * 1024, 'f');
        off_t size = 0;
        // Writes until nothing more fits. The last write can be short, so the size is summed from
        // what write returned; ftruncate then gives back the last 160 KiB.
        for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
        if (::ftruncate(fd, std::max<off_t>(0, size - 160 * 1024)) != 0) return 21;
        ::close(fd);
      } else {
        rlimit limited = saved;
        limited.rlim_cur = 96 * 1024;
        setrlimit(RLIMIT_FSIZE, &limited);
      }
      // Far more commits than the room would hold if each grew the WAL.
      for (int i = 0; i < 300; ++i) {
        store->SetInt("NOS", i + 2);
        store->SetInt("slot" + std::to_string(i % 5), i);
        if (!store->Flush()) return 22;
      }
      std::error_code ec;
      // On an error file_size returns the largest possible value, so a missing WAL ends in code 23
      // as well.
      if (fs::file_size(fs::path(file.native() + "-wal"), ec) > 64 * 1024) return 23;
      if (CountLines(log, lk::LogLevel::Error) != 0) return 24;

      // A reader's snapshot keeps the WAL from starting over, so it grows until the room is gone.
      sqlite3* reader = nullptr;
      sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
      // BEGIN alone takes no snapshot; the SELECT does, and the open transaction then holds it
      // until the ROLLBACK.
      sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM prefs;", nullptr, nullptr, nullptr);
      int failedAt = -1;
      for (int i = 0; i < 2000 && failedAt < 0; ++i) {
        store->SetInt("videos", i);
        if (!store->Flush()) failedAt = i;
      }
      if (failedAt < 0) return 25;
      if (store->Flush()) return 26;  // still no room
      sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(reader);
      store->SetInt("NOS", 1000);
      if (!store->Flush()) return 27;
      if (CountLines(log, lk::LogLevel::Error) != 1) return 28;  // said once
      if (!log.ContainsFragment("after an earlier failure")) return 29;
      std::ofstream out(expected);
      for (const auto& [key, value] : store->All()) out << key << '=' << value << '\n';
      // The store must be gone before the file is opened again, because a second store on a file
      // in use runs from memory. The report now holds what the store said, and what the file says
      // follows after a "--" line.
      store.reset();
      // What is in the file, read before the mount goes.
      setrlimit(RLIMIT_FSIZE, &saved);
      lk::Log quiet;
      std::ostringstream stored;
      for (const auto& [key, value] : lk::SqlitePreferenceStore::Open(file, quiet)->All())
        stored << key << '=' << value << '\n';
      out << "--\n" << stored.str();
      return 0;
    });
    if (rc == kSkipped) {
      std::cout << "no tmpfs mount here (needs CAP_SYS_ADMIN): case skipped\n";
      continue;
    }
    ASSERT_EQ(rc, 0);
    const std::string text = ReadBytes(expected);
    // No key or value written here contains "--", so the first match is the separator. The text
    // after its three characters must equal the text before it.
    const auto split = text.find("--\n");
    ASSERT_NE(split, std::string::npos);
    EXPECT_EQ(text.substr(split + 3), text.substr(0, split)) << "the file holds what the store said";
    EXPECT_NE(text.find("NOS=1000\n"), std::string::npos);
  }
}

// Another program holding the write lock stalls only the writer thread, never SetInt, and the
// write lands once the lock is released.
TEST_F(SqlitePreferenceStoreTest, LockHeldElsewhereNeverStallsTheCaller) {
  auto store = Open();
  store->SetInt("points", 1);
  // Completes the first commit, so the store's own writer cannot be holding the lock when the
  // other connection asks for it.
  ASSERT_TRUE(store->Flush());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  for (int i = 2; i <= 100; ++i) store->SetInt("points", i);
  // A store that wrote in SetInt would only get here after its busy timeout, with a failure logged.
  EXPECT_EQ(store->GetInt("points"), 100);
  EXPECT_EQ(CountLines(log_, lk::LogLevel::Error), 0u);
  // Gives the writer thread time to run into the lock while it is still held.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_TRUE(store->Flush());
  store.reset();
  EXPECT_EQ(Open()->GetInt("points"), 100);
  EXPECT_EQ(CountLines(log_, lk::LogLevel::Error), 0u);
}

// Both stores live in this process, so the message names our own process id. The second store
// shows the first one's values, but its 999 must never reach the file, while the first goes on
// saving.
TEST_F(SqlitePreferenceStoreTest, SecondStoreOnTheFileRunsFromMemoryAndLeavesTheFirstAlone) {
  auto first = Open();
  first->SetInt("points", 10);
  ASSERT_TRUE(first->Flush());
  lk::Log secondLog;
  bool inUse = false;
  auto second = lk::SqlitePreferenceStore::Open(file_, secondLog, &inUse);
  EXPECT_TRUE(inUse);
  ASSERT_NE(dynamic_cast<lk::MemoryPreferenceStore*>(second.get()), nullptr);
  EXPECT_EQ(second->GetInt("points"), 10) << "the first store's latest commit, still in its WAL";
  ASSERT_EQ(CountLines(secondLog, lk::LogLevel::Error), 1u);
  EXPECT_TRUE(secondLog.ContainsFragment(file_.string() + " is in use by another running game (process " +
                                         std::to_string(getpid()) + "); this run plays from memory"));
  second->SetInt("points", 999);
  EXPECT_FALSE(second->Flush()) << "nothing a memory store holds is durable";
  first->SetInt("points", 11);
  ASSERT_TRUE(first->Flush());
  second.reset();
  first.reset();

  lk::Log log;
  auto reopened = lk::SqlitePreferenceStore::Open(file_, log, &inUse);
  EXPECT_FALSE(inUse) << "the lock goes with the store that held it";
  ASSERT_NE(dynamic_cast<lk::SqlitePreferenceStore*>(reopened.get()), nullptr);
  EXPECT_EQ(reopened->GetInt("points"), 11);
  EXPECT_TRUE(log.Lines().empty());
}

// Two games counting into one data folder at once: one owns the file and every one of its
// increments is there; the other knows it saves nothing.
TEST_F(SqlitePreferenceStoreTest, TwoGamesOnOneFileLoseNoneOfTheOwnersProgress) {
  constexpr int kIncrements = 20000;
  // Children send one byte through "opened" once their store is open. Nothing is ever written to
  // "go": closing it is the signal.
  int opened[2], go[2];
  ASSERT_EQ(pipe(opened), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pids[2];
  for (pid_t& pid : pids) {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid != 0) continue;
    close(opened[0]);
    // While a child kept its own copy of this end, the read below would never see the end of the
    // pipe.
    close(go[1]);
    lk::Log log;
    bool inUse = false;
    auto store = lk::SqlitePreferenceStore::Open(file_, log, &inUse);
    const char mark = inUse ? 'm' : 'o';
    if (write(opened[1], &mark, 1) != 1) _exit(1);
    char byte;
    if (read(go[0], &byte, 1) != 0) _exit(1);  // both stores are open before either counts
    for (int i = 0; i < kIncrements; ++i) store->SetInt("counter", store->GetInt("counter") + 1);
    if (inUse) _exit(log.ContainsFragment("is in use by another running game") ? 3 : 4);
    // _exit skips the store's destructor, so the owner has to flush explicitly for its last
    // increments to be saved.
    _exit(store->Flush() ? 0 : 5);
  }
  close(opened[1]);
  close(go[0]);
  char marks[2];
  ASSERT_EQ(read(opened[0], &marks[0], 1), 1);
  ASSERT_EQ(read(opened[0], &marks[1], 1), 1);
  close(go[1]);  // go
  close(opened[0]);
  std::vector<int> codes;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  // Either child may become the owner, so the codes are sorted: 0 for the owner that saved, 3 for
  // the one that was told the file is in use.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{0, 3}));
  EXPECT_EQ(Open()->GetInt("counter"), kIncrements);
}

TEST_F(SqlitePreferenceStoreTest, UnusableFolderFallsBackToMemory) {
  // A plain file stands where the folder should be. This fails for root as well, whom file modes
  // would not stop.
  WriteBytes(dir_.Path() / "blocker", "");
  const fs::path inside = dir_.Path() / "blocker" / "prefs.db";
  auto store = lk::SqlitePreferenceStore::Open(inside, log_);
  ASSERT_NE(dynamic_cast<lk::MemoryPreferenceStore*>(store.get()), nullptr);
  store->SetInt("points", 5);
  EXPECT_EQ(store->GetInt("points"), 5);
  ASSERT_EQ(log_.Lines().size(), 1u);
  EXPECT_NE(log_.Lines().front().text.find("cannot use " + inside.string()), std::string::npos);
}

// Root ignores file modes, so the child gives up root before touching the read-only folder.
bool DropToReadOnlyUser() {
  if (geteuid() != 0) return true;
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

TEST_F(SqlitePreferenceStoreTest, ReadOnlyFolderKeepsFileAndRunsInMemory) {
  {
    auto store = Open();
    store->SetInt("points", 42);
  }
  const std::string good = ReadBytes(file_);
  TempDir badDir;
  const fs::path badFile = badDir.Path() / "prefs.db";
  const std::string junk = RandomBytes(4096, 9);
  WriteBytes(badFile, junk);
  TempDir emptyDir;
  // 0555 removes writing but keeps reading and searching for everyone, so the child can still read
  // the files after it has changed user.
  for (const fs::path& dir : {dir_.Path(), badDir.Path(), emptyDir.Path()}) fs::permissions(dir, fs::perms(0555));

  const int rc = InChild([&] {
    if (!DropToReadOnlyUser()) return 77;
    lk::Log log;
    auto store = lk::SqlitePreferenceStore::Open(file_, log);
    if (!dynamic_cast<lk::MemoryPreferenceStore*>(store.get())) return 10;
    if (store->GetInt("points") != 42) return 11;  // progress still shows
    store->SetInt("points", 43);
    if (store->GetInt("points") != 43) return 12;
    if (CountLines(log, lk::LogLevel::Error) != 1 || !log.ContainsFragment("cannot use " + file_.string())) return 13;

    lk::Log badLog;
    // Junk would normally be moved aside, but renaming needs a writable folder. The store has to
    // leave the file in place and start from defaults in memory.
    auto fallback = lk::SqlitePreferenceStore::Open(badFile, badLog);
    if (!dynamic_cast<lk::MemoryPreferenceStore*>(fallback.get())) return 20;
    if (fallback->GetInt("points", 7) != 7) return 21;
    if (CountLines(badLog, lk::LogLevel::Error) != 1 || !badLog.ContainsFragment("could not be moved aside")) return 22;

    // No file yet: the reason given is the folder's, not SQLite's last read-only try.
    lk::Log emptyLog;
    auto none = lk::SqlitePreferenceStore::Open(emptyDir.Path() / "prefs.db", emptyLog);
    if (!dynamic_cast<lk::MemoryPreferenceStore*>(none.get())) return 30;
    if (!emptyLog.ContainsFragment("Permission denied") || emptyLog.ContainsFragment("No such file")) return 31;
    return 0;
  });
  // Restored before the skip and the assertions, which can leave the test early; otherwise the
  // temporary folders could not be emptied by an ordinary user.
  for (const fs::path& dir : {dir_.Path(), badDir.Path(), emptyDir.Path()}) fs::permissions(dir, fs::perms::owner_all);
  if (rc == 77) GTEST_SKIP() << "cannot give up root here";
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(ReadBytes(file_), good);
  EXPECT_EQ(ReadBytes(badFile), junk);
  EXPECT_TRUE(AsideCopies(badDir.Path()).empty());
}

// The environment belongs to the whole process, so changes made here would leak into later tests.
// SetUp saves the variables that are set. TearDown first removes all three and then puts the saved
// ones back, so one that was unset before ends up unset again.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames)
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
  }
  void TearDown() override {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  // Keeps unset and empty apart: nullopt removes the variable, while "" sets it to an empty
  // string.
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }

  static constexpr const char* kNames[] = {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DataFolderTest, OverrideThenAbsoluteXdgThenHome) {
  struct Case {
    const char* name;
    std::optional<std::string> overrideDir;
    std::optional<std::string> xdg;
    fs::path data;
    fs::path cache;
  };
  const fs::path cwd = fs::current_path();
  const Case cases[] = {
      {"override wins", "/games/lk", "/xdg", "/games/lk", "/games/lk"},
      {"relative override is made absolute", "rel/dir", "/xdg", cwd / "rel/dir", cwd / "rel/dir"},
      {"absolute xdg", std::nullopt, "/xdg", "/xdg/larkspan", "/xdg/larkspan"},
      {"empty override is no override", "", "/xdg", "/xdg/larkspan", "/xdg/larkspan"},
      {"empty xdg", std::nullopt, "", "/home/p/.local/share/larkspan", "/home/p/.cache/larkspan"},
      {"relative xdg is ignored", std::nullopt, "xdg", "/home/p/.local/share/larkspan", "/home/p/.cache/larkspan"},
      {"no xdg", std::nullopt, std::nullopt, "/home/p/.local/share/larkspan", "/home/p/.cache/larkspan"},
  };
  setenv("HOME", "/home/p", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set("XDG_DATA_HOME", c.xdg);
    // Both variables get the same value, so the data and cache folders differ only in the rows
    // that fall back to HOME.
    Set("XDG_CACHE_HOME", c.xdg);
    // An empty string becomes an empty path, not nullopt, so the "empty override" row really
    // passes an override that is present but empty.
    const auto overrideDir = c.overrideDir ? std::optional<fs::path>(*c.overrideDir) : std::nullopt;
    EXPECT_EQ(lk::ResolveDataFolder(overrideDir), c.data);
    EXPECT_EQ(lk::ResolveCacheFolder(overrideDir), c.cache);
  }
  EXPECT_EQ(lk::PreferenceFile("/d"), fs::path("/d/prefs.db"));
}

TEST_F(DataFolderTest, EnsureFolderCreatesPrivateFoldersOrSaysWhy) {
  TempDir dir;
  // Sets a known mode that differs from 0700, so the last check can show that an existing parent
  // was left alone.
  fs::permissions(dir.Path(), fs::perms(0755));
  const fs::path nested = dir.Path() / "a" / "b";
  std::string error;
  ASSERT_TRUE(lk::EnsureFolder(nested, error)) << error;
  EXPECT_TRUE(lk::EnsureFolder(nested, error)) << "an existing folder is fine";
  EXPECT_EQ(fs::status(dir.Path() / "a").permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_EQ(fs::status(dir.Path()).permissions() & fs::perms::all, fs::perms(0755)) << "parents keep their mode";

  WriteBytes(dir.Path() / "file", "");
  struct Case {
    fs::path dir;
    const char* errorFragment;
  };
  const Case failures[] = {
      {dir.Path() / "file", "is not a folder"},
      {dir.Path() / "file" / "sub", "cannot create"},
      {fs::path(), "no folder given"},
  };
  for (const Case& c : failures) {
    // Cleared so that a message left from the previous case cannot satisfy this one.
    error.clear();
    EXPECT_FALSE(lk::EnsureFolder(c.dir, error)) << c.dir;
    EXPECT_NE(error.find(c.errorFragment), std::string::npos) << c.dir << ": " << error;
  }
}

}  // namespace
