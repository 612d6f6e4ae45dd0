// Where the program finds the game's own files: next to itself, in the installed share folder, or
// in the source tree as a last resort.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backends/files/GameDataLocation.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder under $TMPDIR (else /tmp), removed at the end of the test whatever happens.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "lk-gamedata-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

TEST(GameDataLocationTest, NextToTheProgramThenTheShareFolderThenTheSourceTree) {
  struct Case {
    const char* name;
    bool besideExe, share, source;
    const char* expected;  // relative to the temp folder; "" for none
  };
  const Case cases[] = {
      {"a copy with data beside the program wins", true, true, true, "p/bin/data"},
      {"an installed prefix", false, true, true, "p/share/larkspan"},
      {"a build run in place falls back to the source tree", false, false, true, "src/data"},
      {"nothing anywhere", false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    ASSERT_FALSE(t.path.empty());
    fs::create_directories(t.path / "p/bin");
    std::ofstream(t.path / "p/bin/larkspan") << "";
    if (c.besideExe) fs::create_directories(t.path / "p/bin/data");
    if (c.share) fs::create_directories(t.path / "p/share/larkspan");
    if (c.source) fs::create_directories(t.path / "src/data");
    // A file where a folder is looked for is not a game data folder.
    if (!c.besideExe) std::ofstream(t.path / "p/bin/data") << "";
    const fs::path found = lk::FindGameDataFolder(t.path / "p/bin/larkspan", t.path / "src/data");
    EXPECT_EQ(found, std::string(c.expected).empty() ? fs::path() : t.path / c.expected);
  }
  // Without a known executable only the source tree is left.
  EXPECT_EQ(lk::GameDataCandidates({}, "/x/data"), std::vector<fs::path>{"/x/data"});
}

TEST(GameDataLocationTest, TheRunningProgramIsKnown) {
  const fs::path exe = lk::RunningExecutable();
  EXPECT_TRUE(exe.is_absolute()) << exe;
  EXPECT_EQ(exe.filename(), "larkspan_tests");
}

}  // namespace
