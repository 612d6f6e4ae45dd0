// The folder of the game's own files (tuning tables, scripts, city and advert data), as opposed to
// the player's data folder. The application finds it at start-up and sets it here before it
// builds any scene; game code reads its files through GameDataFile.
#pragma once

#include <filesystem>
#include <string_view>

namespace lk {

/// Sets the game data folder for the whole process.
void SetGameDataFolder(std::filesystem::path folder);
/// The game data folder; empty when none was found or set.
std::filesystem::path GameDataFolder();
/// `relative` (e.g. "bikes.json") inside the game data folder; just `relative` when no folder is set.
std::filesystem::path GameDataFile(std::string_view relative);

}  // namespace lk
