#include "backends/files/DataFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace lk {

namespace {

constexpr const char* kAppFolder = "larkspan";

// The XDG rules say a relative value is invalid and must be ignored, like an unset one.
std::optional<std::filesystem::path> AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::filesystem::path HomeFolder() {
  if (auto home = AbsoluteEnv("HOME")) return *home;
  // HOME can be missing under service managers; the account database still knows the folder.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::filesystem::path Resolve(const std::optional<std::filesystem::path>& overrideDir, const char* xdgName,
                              const char* homeRelative) {
  if (overrideDir && !overrideDir->empty()) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(*overrideDir, ec);
    return ec ? *overrideDir : absolute;
  }
  if (auto base = AbsoluteEnv(xdgName)) return *base / kAppFolder;
  auto home = HomeFolder();
  if (home.empty()) return {};
  return home / homeRelative / kAppFolder;
}

}  // namespace

std::filesystem::path ResolveDataFolder(const std::optional<std::filesystem::path>& overrideDir) {
  return Resolve(overrideDir, "XDG_DATA_HOME", ".local/share");
}

std::filesystem::path ResolveCacheFolder(const std::optional<std::filesystem::path>& overrideDir) {
  return Resolve(overrideDir, "XDG_CACHE_HOME", ".cache");
}

bool EnsureFolder(const std::filesystem::path& dir, std::string& error) {
  if (dir.empty()) {
    error = "no folder given (no home folder found)";
    return false;
  }
  // Walk down from the root so only the folders made here get 0700; existing parents such as
  // ~/.local/share keep their mode.
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // The root always exists (and some systems, the browser's among them, refuse to make it).
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot create " + partial.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    error = dir.string() + " exists but is not a folder";
    return false;
  }
  return true;
}

}  // namespace lk
