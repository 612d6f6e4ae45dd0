/*
 * Checks which output paths OutputRefusal turns down, using a real folder tree with a script, a
 * data folder and links to both. Each case is one spelling of a path with the refusal text it
 * should bring, and relative paths are tried last from inside the tree. An empty refusal means the
 * path may be written.
 */
#include "app/OutputGuard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using lk::app::KeptPath;
using lk::app::OutputRefusal;

TEST(OutputGuard, RefusesTheScriptAndEverythingInTheKeptFoldersHoweverSpelled) {
  // mkdtemp writes the final name into this array, so it must be writable and is read as root only
  // afterwards.
  char pattern[] = "/tmp/lk-guard-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern, data = root / "data", script = root / "ride.txt";
  fs::create_directories(data / "sub");
  std::ofstream(data / "prefs.db") << "x";
  std::ofstream(script) << "1 Play\n";
  fs::create_symlink(data / "prefs.db", root / "link.json");
  fs::create_directory_symlink(data, root / "linked-data");
  // A hard link has no target path to resolve, so the guard has to recognise the file itself.
  fs::create_hard_link(data / "prefs.db", root / "hard.json");
  fs::create_hard_link(script, root / "hard-script.txt");
  fs::create_directories(root / "data-other");
  // The entry with an empty path must match nothing; otherwise the permitted cases below would
  // fail.
  const std::vector<KeptPath> kept = {{script, "the script"}, {data, "the player's data folder", true}, {{}, "nothing"}};

  struct Case {
    fs::path output;
    std::string refusal;  // a fragment; "" = may be written
  };
  const Case cases[] = {
      {data / "prefs.db", "it is in the player's data folder"},
      {data / "prefs.db-wal", "it is in the player's data folder"},  // not there yet: still the store's
      {data / "sub" / "new.json", "it is in the player's data folder"},
      {root / "data-other" / ".." / "data" / "prefs.db", "it is in the player's data folder"},
      {root / "linked-data" / "prefs.db", "it is in the player's data folder"},
      {root / "link.json", "it is in the player's data folder"},
      {root / "hard.json", "a file of the player's data folder"},
      {data, "it is in the player's data folder"},
      {script, "it is the script"},
      {root / "." / "ride.txt", "it is the script"},
      {root / "hard-script.txt", "it is the script"},
      {root / "data-other" / "report.json", ""},  // a name that only starts like the folder's
      {root / "report.json", ""},
      {root / "no" / "such" / "folder" / "r.json", ""},
  };
  for (const Case& c : cases) {
    const std::string refusal = OutputRefusal(c.output, kept);
    // Compared exactly, because searching for an empty fragment would succeed in any refusal.
    if (c.refusal.empty())
      EXPECT_EQ(refusal, "") << c.output;
    else
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.output << " -> " << refusal;
  }
  // Relative to the working folder, as the command line gives it.
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so it is put back before the tree is removed.
  fs::current_path(root / "data-other");
  EXPECT_NE(OutputRefusal("../data/prefs.db", kept), "");
  EXPECT_EQ(OutputRefusal("report.json", kept), "");
  fs::current_path(before);
  fs::remove_all(root);
}

}  // namespace
