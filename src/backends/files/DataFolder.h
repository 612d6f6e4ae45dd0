// Where the game keeps its files: the player's data folder (progress; never cleaned up) and a
// separate cache folder (downloads; safe to clean), following the XDG base directory rules: a
// variable that is unset, empty or relative is ignored. The home folder comes from $HOME, else
// from the account database; without one the result is empty. An override is made absolute.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lk {

/// Name of the preference store file inside the data folder.
inline constexpr const char* kPreferenceFileName = "prefs.db";

/// Data folder: `overrideDir` if non-empty, else $XDG_DATA_HOME/larkspan, else ~/.local/share/larkspan.
std::filesystem::path ResolveDataFolder(const std::optional<std::filesystem::path>& overrideDir);

/// Cache folder: `overrideDir` if non-empty, else $XDG_CACHE_HOME/larkspan, else ~/.cache/larkspan.
std::filesystem::path ResolveCacheFolder(const std::optional<std::filesystem::path>& overrideDir = std::nullopt);

/// Creates `dir` and missing parents (new ones mode 0700); false with `error` set unless `dir` is then a folder.
[[nodiscard]] bool EnsureFolder(const std::filesystem::path& dir, std::string& error);

/// The preference store file in `dataFolder`.
inline std::filesystem::path PreferenceFile(const std::filesystem::path& dataFolder) {
  return dataFolder / kPreferenceFileName;
}

}  // namespace lk
