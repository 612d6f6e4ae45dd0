/*
 * Turns the desktop entry file names found in a list of folders into one comma-separated string of
 * application ids, and reports a display density. The folders are fixed at construction, by
 * default from the environment, but are listed afresh on every query. Only file names are looked
 * at; the entries are never opened.
 */
#include "backends/apps/DesktopPackageLister.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

#include "engine/services/Files.h"

namespace lk {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for a negative char, which a non-ASCII byte can
  // be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An unset variable and an empty one look the same to the callers, so both take the fallback.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::vector<std::filesystem::path> DesktopPackageLister::DefaultFolders() {
  std::vector<std::filesystem::path> out;
  std::filesystem::path home = Env("XDG_DATA_HOME");
  if (home.empty() || !home.is_absolute()) {
    const std::string h = Env("HOME");
    if (!h.empty()) home = std::filesystem::path(h) / ".local/share";
  }
  // With HOME unset too, a relative XDG_DATA_HOME is still in `home` and is dropped here.
  if (!home.empty() && home.is_absolute()) out.push_back(home / "applications");
  std::string dirs = Env("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::size_t start = 0;
  // `<=` lets the last piece end the loop: for "/a:/b", start goes 0, 3, 6, past the size of 5.
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path d = dirs.substr(start, end - start);
    if (!d.empty() && d.is_absolute()) out.push_back(d / "applications");
    start = end + 1;
  }
  return out;
}

std::string DesktopPackageLister::ApplicationId(std::string_view fileName) {
  constexpr std::string_view kSuffix = ".desktop";
  // Requiring more than the suffix keeps `id` non-empty, which front() and back() below need.
  if (fileName.size() <= kSuffix.size() || fileName.substr(fileName.size() - kSuffix.size()) != kSuffix) return {};
  const std::string_view id = fileName.substr(0, fileName.size() - kSuffix.size());
  if (std::count(id.begin(), id.end(), '.') < 2 || id.front() == '.' || id.back() == '.') return {};
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return {};
  return std::string(id);
}

int DesktopPackageLister::GetDensity() {
  if (dpi_ > 0) return dpi_;
  float dpi = 0;
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) == 0 && dpi > 0)
    return static_cast<int>(std::nearbyint(dpi));  // halves to even
  return -1;
}

std::string DesktopPackageLister::GetPackageList(std::string_view search) {
  const std::string needle = Lower(search);
  std::set<std::string> ids;  // sorted, each once, whichever folders list it
  for (const auto& folder : folders_)
    for (const FolderEntry& e : ListFolder(folder)) {
      const std::string id = ApplicationId(e.name);
      // An empty search matches every id.
      if (!id.empty() && Lower(id).find(needle) != std::string::npos) ids.insert(id);
    }
  std::string out;
  // Each id is followed by a comma, the last included: "a.b.c,d.e.f,".
  for (const std::string& id : ids) out += id + ",";
  return out;
}

}  // namespace lk
