/*
 * Keeps one process-wide folder path behind a mutex, and joins relative file names to a folder.
 */
#include "engine/services/GameData.h"

#include <mutex>

namespace lk {

namespace {

struct Setting {
  std::mutex mutex;
  std::filesystem::path folder;
};

// Built on the first call, so it is ready even for callers that run during static initialisation.
Setting& Shared() {
  static Setting s;
  return s;
}

}  // namespace

void SetInstalledGameDataFolder(std::filesystem::path folder) {
  Setting& s = Shared();
  std::lock_guard lock(s.mutex);
  s.folder = std::move(folder);
}

std::filesystem::path InstalledGameDataFolder() {
  Setting& s = Shared();
  std::lock_guard lock(s.mutex);
  return s.folder;
}

std::filesystem::path DataFileIn(const std::filesystem::path& folder, std::string_view relative) {
  return folder.empty() ? std::filesystem::path(relative) : folder / relative;
}

}  // namespace lk
