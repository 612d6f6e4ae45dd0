#include "engine/services/GameData.h"

#include <mutex>

namespace lk {

namespace {

struct Setting {
  std::mutex mutex;
  std::filesystem::path folder;
};

Setting& Shared() {
  static Setting s;
  return s;
}

}  // namespace

void SetGameDataFolder(std::filesystem::path folder) {
  Setting& s = Shared();
  std::lock_guard lock(s.mutex);
  s.folder = std::move(folder);
}

std::filesystem::path GameDataFolder() {
  Setting& s = Shared();
  std::lock_guard lock(s.mutex);
  return s.folder;
}

std::filesystem::path GameDataFile(std::string_view relative) {
  const std::filesystem::path folder = GameDataFolder();
  return folder.empty() ? std::filesystem::path(relative) : folder / relative;
}

}  // namespace lk
