// `cmake --install` gives a program that runs on its own: installed to a prefix, the prefix moved
// elsewhere, the program still finds its data there and plays a headless ride with a shipped script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

namespace fs = std::filesystem;

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "lk-install-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST(InstallTest, AnInstalledPrefixRunsFromWhereverItIsCopied) {
  TempFolder t;
  ASSERT_FALSE(t.path.empty());
  const fs::path prefix = t.path / "prefix", moved = t.path / "elsewhere";
  ASSERT_EQ(Shell("'" LARKSPAN_CMAKE "' --install '" LARKSPAN_BUILD_DIR "' --prefix '" + prefix.string() + "'"), 0);
  // The whole data folder goes with it.
  for (const char* file : {"bikes.json", "scripts/demo-ride.txt", "scripts/test-ride.txt"})
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/larkspan" / file)) << file;
  fs::rename(prefix, moved);

  const fs::path report = t.path / "report.json";
  ASSERT_EQ(Shell("cd '" + t.path.string() + "' && '" + (moved / "bin/larkspan").string() +
                "' --headless --seconds 5 --seed 1 --script demo-ride.txt --data-dir '" + (t.path / "player").string() +
                "' --report '" + report.string() + "'"),
            0);
  std::ifstream in(report);
  const nlohmann::json r = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(r.is_discarded());
  const std::string dump = r.dump();
  EXPECT_NE(dump.find("Game data from " + (moved / "share/larkspan").string()), std::string::npos) << dump;
  EXPECT_EQ(dump.find("cannot read"), std::string::npos) << dump;
}

}  // namespace
