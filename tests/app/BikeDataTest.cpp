// The bikes come from data/bikes.json alone: an installed game whose file is missing or unusable
// refuses to start with lines that name the problem, and leaves the player's progress as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "backends/store/SqlitePreferenceStore.h"
#include "engine/core/Log.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so the database can be compared exactly. A file that can't be
// opened gives an empty string, not an error.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BikeData, AMissingOrBrokenFileRefusesTheRunAndKeepsTheProgress) {
  struct Case {
    const char* name;
    // Gets the path of the copied bikes.json, so the source tree's own file stays whole. The
    // lambdas capture nothing, which lets them convert to plain function pointers.
    void (*damage)(const fs::path& bikes);
    const char* says;
  };
  const Case cases[] = {
      {"missing", [](const fs::path& f) { fs::remove(f); }, "cannot read"},
      {"a bike without power",
       [](const fs::path& f) {
         nlohmann::json doc = nlohmann::json::parse(ReadText(f));
         // The index counts from 0, so this is the third bike, and the expected message counts the
         // same way: "bike 2".
         doc["bikes"][2]["bikePower"] = 0;
         std::ofstream(f) << doc.dump();
       },
       "bike 2: \"bikePower\" = 0"},
      // Read without waiting for a writer that never comes.
      {"a FIFO",
       [](const fs::path& f) {
         // mkfifo fails on a path that already exists, so the regular file has to go first.
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An installed layout, bin/larkspan beside share/larkspan, so the game reads this data folder.
    lk::test::TempFolder prefix("lk-bike-data");
    fs::create_directories(prefix / "bin");
    std::error_code ec;
    // A hard link spares copying the program for each case. It fails across file systems, so the
    // error is caught in ec and a real copy is made instead.
    fs::create_hard_link(LARKSPAN_BINARY, prefix / "bin" / "larkspan", ec);
    if (ec) fs::copy_file(LARKSPAN_BINARY, prefix / "bin" / "larkspan");
    fs::create_directories(prefix / "share");
    fs::copy(LARKSPAN_SOURCE_DIR "/data", prefix / "share" / "larkspan", fs::copy_options::recursive);
    c.damage(prefix / "share" / "larkspan" / "bikes.json");
    const fs::path data = prefix / "home";
    fs::create_directories(data);
    {
      // The inner block lets the store go before its file is read below and the game is run on it.
      lk::Log log;
      auto store = lk::SqlitePreferenceStore::Open(data / "prefs.db", log);
      store->SetInt("NOS", 57);
      ASSERT_TRUE(store->Flush());
    }
    const std::string before = ReadText(data / "prefs.db");
    const std::string cmd = "HOME='" + prefix.String() + "' XDG_CACHE_HOME='" + prefix.String() + "' '" +
                            (prefix / "bin" / "larkspan").string() + "' --headless --seconds 2 --data-dir '" +
                            data.string() + "' 2>'" + (prefix / "err.txt").string() + "' >/dev/null";
    const int status = std::system(cmd.c_str());
    const std::string err = ReadText(prefix / "err.txt");
    // std::system returns a wait status, not the exit code, so the macros must unpack it. A run
    // ended by a crash must not pass for a refusal, hence the exact 1.
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_NE(err.find("bikes.json"), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("cannot start"), std::string::npos) << err;
    EXPECT_EQ(ReadText(data / "prefs.db"), before) << "the progress is untouched";
  }
}

}  // namespace
