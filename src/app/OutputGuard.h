// Keeps the files a run writes at exit (the report, a screenshot) off the files the game needs: a
// report written over the preference store would reset all progress at the next start. Paths are
// compared as the system resolves them (symbolic links, "..", hard links), not as spelled.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lk::app {

/// A file, or a folder with everything in it at any depth, that no output may replace.
struct KeptPath {
  std::filesystem::path path;  ///< empty: nothing to keep
  std::string what;            ///< names it in the refusal, e.g. "the script"
  bool folder = false;
};

/// Why `output` must not be written ("it is the script x.txt", "it is in the player's data folder
/// /d"); empty when it may be.
std::string OutputRefusal(const std::filesystem::path& output, const std::vector<KeptPath>& kept);

}  // namespace lk::app
