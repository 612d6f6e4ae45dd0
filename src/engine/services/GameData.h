// The folder of the game's own files (tuning tables, scripts, city and advert data), as opposed to
// the player's data folder. Where it is is a fact about the program: the start-up services find
// it beside the executable and set it here once, before any runtime is made. Each runtime starts
// with it and keeps its own copy (Runtime::GameDataFolder), so a test may point one runtime
// elsewhere without the others seeing it; game code reads its files through the runtime.
#pragma once

#include <filesystem>
#include <string_view>

namespace lk {

/// Sets the folder found for this program's files (start-up services only, before any runtime).
void SetInstalledGameDataFolder(std::filesystem::path folder);
/// The folder found for this program's files; empty when none was found.
std::filesystem::path InstalledGameDataFolder();
/// `relative` (e.g. "bikes.json") inside `folder`; just `relative` when `folder` is empty.
std::filesystem::path DataFileIn(const std::filesystem::path& folder, std::string_view relative);

}  // namespace lk
