// Every #include under src/ against the layering table (cmake/layers.txt): an arrow outside the
// table, a folder missing from it, a cycle between game folders, or a third-party header in a
// engine header fails the test with the file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Folder {
  std::string kind;                ///< "layer" or "game"
  std::set<std::string> mayUse;    ///< folders it may include besides itself
};
using Table = std::map<std::string, Folder>;

struct Include {
  std::string file;    ///< path under src/
  int line = 0;
  std::string target;  ///< what the directive names
  bool angled = false;
};

Table ReadTable(std::istream& in) {
  Table table;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || std::isspace(static_cast<unsigned char>(line[0]))) continue;
    std::istringstream fields(line);
    std::string name, kind, dep;
    fields >> name >> kind;
    Folder& f = table[name];
    f.kind = kind;
    while (fields >> dep) f.mayUse.insert(dep);
  }
  return table;
}

// `#include <x>` or `#include "x"`, with spaces allowed around the `#`: its target and whether it
// is angled. Parsed by hand: std::regex's automaton trips GCC 12's uninitialised-use analysis
// under the sanitizers.
bool ParseInclude(const std::string& line, std::string& target, bool& angled) {
  constexpr const char* kSpace = " \t\r\f\v";
  std::size_t i = line.find_first_not_of(kSpace);
  if (i == std::string::npos || line[i] != '#') return false;
  i = line.find_first_not_of(kSpace, i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return false;
  i = line.find_first_not_of(kSpace, i + 7);
  if (i == std::string::npos || (line[i] != '<' && line[i] != '"')) return false;
  const std::size_t end = line.find_first_of("\">", i + 1);
  if (end == std::string::npos || end == i + 1) return false;
  angled = line[i] == '<';
  target = line.substr(i + 1, end - i - 1);
  return true;
}

std::vector<Include> ScanIncludes(const fs::path& src) {
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".hpp" && ext != ".inl")) continue;
    std::ifstream in(entry.path());
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
      ++n;
      std::string target;
      bool angled = false;
      if (ParseInclude(text, target, angled))
        out.push_back({fs::relative(entry.path(), src).generic_string(), n, target, angled});
    }
  }
  std::sort(out.begin(), out.end(), [](const Include& a, const Include& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  return out;
}

std::string FirstPart(const std::string& path) { return path.substr(0, path.find('/')); }

// One line per fault: arrows outside the table, folders the table lacks, third-party headers in
// engine headers, then cycles between game folders in what the sources actually include.
std::vector<std::string> CheckLayering(const Table& table, const std::set<std::string>& folders,
                                       const std::vector<Include>& includes) {
  std::vector<std::string> faults;
  for (const std::string& f : folders)
    if (!table.count(f)) faults.push_back("src/" + f + " is not in cmake/layers.txt");
  static const char* const kThirdParty[] = {"SDL", "bullet/", "btBullet", "LinearMath/", "BulletCollision/",
                                            "BulletDynamics/", "GL/", "epoxy/", "sqlite3", "png.h", "nlohmann/", "stb/"};
  std::map<std::string, std::map<std::string, const Include*>> edges;  // game folder -> game folder
  for (const Include& inc : includes) {
    const std::string from = FirstPart(inc.file);
    const std::string to = FirstPart(inc.target);
    const std::string where = "src/" + inc.file + ":" + std::to_string(inc.line) + ": ";
    if (from == "engine" && inc.file.ends_with(".h"))
      for (const char* lib : kThirdParty)
        if (inc.target.starts_with(lib))
          faults.push_back(where + "engine header includes third-party " + inc.target);
    if (!folders.count(to) || to == from || inc.target.find('/') == std::string::npos) continue;
    const auto own = table.find(from);
    if (own == table.end()) continue;  // reported above
    if (!own->second.mayUse.count(to))
      faults.push_back(where + from + " may not include " + inc.target + " (" + from + " -> " + to +
                       " is not in cmake/layers.txt)");
    const auto other = table.find(to);
    if (own->second.kind == "game" && other != table.end() && other->second.kind == "game")
      edges[from].emplace(to, &inc);
  }
  // Depth-first search for a back edge; each cycle is named by the folders on it.
  std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& f) {
    state[f] = 1;
    path.push_back(f);
    for (const auto& [to, inc] : edges[f]) {
      if (state[to] == 1) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), to); it != path.end(); ++it) cycle += *it + " -> ";
        faults.push_back("cycle between game folders: " + cycle + to + " (closed by src/" + inc->file + ":" +
                         std::to_string(inc->line) + ")");
      } else if (state[to] == 0) {
        visit(to);
      }
    }
    path.pop_back();
    state[f] = 2;
  };
  for (const auto& [f, out] : edges)
    if (state[f] == 0) visit(f);
  return faults;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(LayeringTest, EveryIncludeUnderSrcFollowsTheTable) {
  const fs::path root = LARKSPAN_SOURCE_DIR;
  std::ifstream in(root / "cmake/layers.txt");
  ASSERT_TRUE(in) << "cmake/layers.txt not found under " << root;
  const Table table = ReadTable(in);
  ASSERT_TRUE(table.count("engine") && table.count("session") && table.count("app"));
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(root / "src"))
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  const std::vector<Include> includes = ScanIncludes(root / "src");
  ASSERT_GT(includes.size(), 100u);
  const std::vector<std::string> faults = CheckLayering(table, folders, includes);
  EXPECT_TRUE(faults.empty()) << Joined(faults);
}

TEST(LayeringTest, TheTableItselfHasNoCycleAndNamesOnlyEarlierFolders) {
  std::ifstream in(fs::path(LARKSPAN_SOURCE_DIR) / "cmake/layers.txt");
  std::string line;
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || std::isspace(static_cast<unsigned char>(line[0]))) continue;
    std::istringstream fields(line);
    std::string name, kind, dep;
    fields >> name >> kind;
    EXPECT_TRUE(kind == "layer" || kind == "game") << line;
    // The build makes the libraries in table order; a dependency on a later line would be a cycle
    // or a library used before it exists.
    while (fields >> dep) EXPECT_TRUE(seen.count(dep)) << name << " uses " << dep << ", which is not on an earlier line";
    seen.insert(name);
  }
  EXPECT_TRUE(seen.count("engine") && seen.count("backends") && seen.count("content"));
}

// The checker on a small made-up tree, so that a quiet pass above means something.
TEST(LayeringTest, CheckerCatchesAWrongArrowAnUnlistedFolderACycleAndAThirdPartyEngineHeader) {
  std::istringstream tableText(
      "engine   layer\n"
      "backends layer engine\n"
      "bike     game  engine siren\n"
      "siren    game  engine bike\n"
      "content  layer engine bike siren\n");
  const Table table = ReadTable(tableText);
  const std::set<std::string> folders = {"engine", "backends", "bike", "siren", "content", "radio"};
  const std::vector<Include> includes = {
      {"bike/A.cpp", 1, "engine/core/Vector3.h", false},
      {"bike/A.cpp", 2, "siren/S.h", false},
      {"siren/S.cpp", 3, "bike/A.h", false},               // allowed by the table, but closes a cycle
      {"content/C.cpp", 4, "backends/render/R.h", false},  // content -> backends is not allowed
      {"bike/B.cpp", 5, "vector", true},                   // standard headers are not folders
      {"engine/render/P.h", 6, "SDL2/SDL.h", true},        // third-party type in an engine header
      {"engine/core/P.cpp", 7, "session/GameManager.h", false},  // not a folder of this tree: ignored
      {"engine/render/Q.cpp", 8, "backends/render/R.h", false},  // the API never reaches its back-ends
  };
  const std::string faults = Joined(CheckLayering(table, folders, includes));
  EXPECT_NE(faults.find("src/radio is not in cmake/layers.txt"), std::string::npos) << faults;
  EXPECT_NE(faults.find("src/content/C.cpp:4: content may not include backends/render/R.h"), std::string::npos) << faults;
  EXPECT_NE(faults.find("src/engine/render/P.h:6: engine header includes third-party SDL2/SDL.h"), std::string::npos) << faults;
  EXPECT_NE(faults.find("cycle between game folders: bike -> siren -> bike"), std::string::npos) << faults;
  EXPECT_NE(faults.find("src/engine/render/Q.cpp:8: engine may not include backends/render/R.h"), std::string::npos) << faults;
  EXPECT_EQ(std::count(faults.begin(), faults.end(), '\n'), 5) << faults;
}

}  // namespace
