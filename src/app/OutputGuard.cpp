#include "app/OutputGuard.h"

#include <algorithm>
#include <system_error>

namespace lk::app {

namespace {

namespace fs = std::filesystem;

// The path with links and dot segments resolved as far as it exists, without a trailing separator.
fs::path Real(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::absolute(path, ec);
  if (ec) out = path;
  fs::path resolved = fs::weakly_canonical(out, ec);
  out = ec ? out.lexically_normal() : resolved;
  if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
  return out;
}

bool Inside(const fs::path& path, const fs::path& folder) {
  const auto folderEnd = std::distance(folder.begin(), folder.end());
  if (std::distance(path.begin(), path.end()) <= folderEnd) return false;
  return std::equal(folder.begin(), folder.end(), path.begin());
}

// Both name one existing file (a hard link is the same file under another name).
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string OutputRefusal(const fs::path& output, const std::vector<KeptPath>& kept) {
  const fs::path out = Real(output);
  std::error_code ec;
  const bool exists = fs::exists(out, ec);
  for (const KeptPath& k : kept) {
    if (k.path.empty()) continue;
    const fs::path keep = Real(k.path);
    if (!k.folder) {
      if (out == keep || (exists && SameFile(out, keep))) return "it is " + k.what + " " + k.path.string();
      continue;
    }
    if (out == keep || Inside(out, keep)) return "it is in " + k.what + " " + k.path.string();
    if (!exists) continue;
    // A hard link elsewhere to one of the folder's own files.
    for (fs::directory_iterator it(keep, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec) && SameFile(out, it->path()))
        return "it is " + it->path().string() + ", a file of " + k.what;
  }
  return "";
}

}  // namespace lk::app
