/*
 * Lists candidate folders from the executable's path and a fallback without touching the disk,
 * then probes them in order and returns the first that exists.
 */
#include "backends/files/GameDataLocation.h"

#include <system_error>

namespace lk {

std::filesystem::path RunningExecutable() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

std::vector<std::filesystem::path> GameDataCandidates(const std::filesystem::path& executable,
                                                      const std::filesystem::path& sourceData) {
  std::vector<std::filesystem::path> out;
  if (!executable.empty()) {
    const std::filesystem::path dir = executable.parent_path();
    out.push_back(dir / "data");
    // Normalising works on the text alone: from /usr/bin, a relative value of ../share/x would
    // give /usr/share/x.
    out.push_back((dir / LARKSPAN_INSTALLED_DATA_RELATIVE).lexically_normal());
  }
  if (!sourceData.empty()) out.push_back(sourceData);
  return out;
}

std::filesystem::path FindGameDataFolder(const std::filesystem::path& executable,
                                         const std::filesystem::path& sourceData) {
  for (const std::filesystem::path& p : GameDataCandidates(executable, sourceData)) {
    std::error_code ec;
    // With the error_code overload a missing or unreadable candidate counts as no folder and the
    // search goes on, instead of throwing.
    if (std::filesystem::is_directory(p, ec)) return p;
  }
  return {};
}

std::filesystem::path SourceTreeGameData() { return LARKSPAN_SOURCE_DATA_DIR; }

}  // namespace lk
