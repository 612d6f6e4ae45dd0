// Small file operations for folders the game fills from outside input (the download cache).
// None of them follows a symbolic link or leaves the folder it is given.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace lk {

struct FolderEntry {
  std::string name;
  /// A plain file (not a link, folder or device).
  bool regularFile = false;
  std::chrono::system_clock::time_point lastWrite{};
};

/// The entries directly in `dir` (not followed, sub-folders not visited); empty when unreadable.
std::vector<FolderEntry> ListFolder(const std::filesystem::path& dir);
/// True when `name` is a single path component: not empty, not "." or "..", no '/' or NUL.
bool IsPlainFileName(std::string_view name);
/// Writes `bytes` to `dir`/`name` through a temporary file and a rename, replacing an old file.
/// Refuses names that are not plain and a `dir` that is a link. False with `error` set on failure.
[[nodiscard]] bool WriteFileReplacing(const std::filesystem::path& dir, std::string_view name, std::span<const std::uint8_t> bytes,
                        std::string& error);
/// The same, through a temporary named after the file and the writing process
/// (`name`.tmp.<pid>-<n>), so that a later start can tell the leftover of an interrupted write
/// from a write still under way (IsInterruptedWrite).
[[nodiscard]] bool WriteFileReplacingTagged(const std::filesystem::path& dir, std::string_view name,
                                            std::span<const std::uint8_t> bytes, std::string& error);
/// True when `entry` is the temporary of an interrupted write of a file whose name `isTarget`
/// accepts (`<target>.tmp.<pid>` or `<target>.tmp.<pid>-<n>`): its writer no longer runs, or the
/// process that now has the writer's id started after the file was last written.
bool IsInterruptedWrite(const FolderEntry& entry, bool (*isTarget)(std::string_view name));
/// Reads the plain file `dir`/`name` (not a link) of at most `maxBytes`. [bytes]
[[nodiscard]] bool ReadPlainFile(const std::filesystem::path& dir, std::string_view name, std::vector<std::uint8_t>& out,
                   std::size_t maxBytes, std::string& error);
/// Reads the file at `path` (a link is followed) when it is a regular file of at most `maxBytes`,
/// without ever blocking on it: a FIFO or a device is refused ("not a regular file"). [bytes]
[[nodiscard]] bool ReadRegularFile(const std::filesystem::path& path, std::string& out, std::size_t maxBytes,
                                   std::string& error);
/// True when `dir`/`name` is a plain file (a link does not count).
bool PlainFileExists(const std::filesystem::path& dir, std::string_view name);
/// Sets the last-write time of the plain file `dir`/`name` to `when` (not through a link).
[[nodiscard]] bool SetLastWriteTime(const std::filesystem::path& dir, std::string_view name,
                      std::chrono::system_clock::time_point when, std::string& error);
/// Deletes `dir`/`name` (a link itself, never its target).
[[nodiscard]] bool DeleteEntry(const std::filesystem::path& dir, std::string_view name, std::string& error);

}  // namespace lk
