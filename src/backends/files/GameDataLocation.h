// Where the game's own files are at run time. In order, the first that is a folder:
//   1. `data/` next to the executable (a build tree or an unpacked copy of the game),
//   2. the installed share folder, `<prefix>/share/larkspan` beside `<prefix>/bin/larkspan`,
//   3. the source tree's data/ (development only: a program built from this tree and run in place).
#pragma once

#include <filesystem>
#include <vector>

namespace lk {

/// The running executable (from /proc/self/exe); empty when it cannot be read.
std::filesystem::path RunningExecutable();

/// The places looked at for `executable`, in order; `sourceData` (the development fallback) last.
std::vector<std::filesystem::path> GameDataCandidates(const std::filesystem::path& executable,
                                                      const std::filesystem::path& sourceData);
/// The first of GameDataCandidates that is a folder; empty when none is.
std::filesystem::path FindGameDataFolder(const std::filesystem::path& executable,
                                         const std::filesystem::path& sourceData);
/// The source tree's data/ this program was built from.
std::filesystem::path SourceTreeGameData();

}  // namespace lk
