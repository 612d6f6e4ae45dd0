/*
 * Lists, reads, writes, dates and deletes files through POSIX calls, reporting failure by return
 * value and, where there is an `error` argument, by text. Functions that take a folder and a name
 * check the name with IsPlainFileName, open the folder without following a final link, and address
 * the entry relative to that descriptor. Both writers go through WriteThrough and differ only in
 * how they name the temporary. IsInterruptedWrite recognises the tagged kind among the entries
 * ListFolder returns, using ProcessStart to judge whether the writer still runs. Both readers end
 * in ReadOpenRegular, which checks type and size on the open descriptor.
 */
#include "engine/services/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

namespace lk {

namespace {

// Reads errno as it stands, so callers build their message before the close or unlinkat that
// cleans up, since either could overwrite it.
std::string Why() { return std::strerror(errno); }

// The folder itself, opened without following a final link.
int OpenFolder(const std::filesystem::path& dir) {
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Owns one descriptor and closes it on every return path; a negative value, from a failed open, is
// left alone. Never copy one: both copies would close the same number.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::chrono::system_clock::time_point ToTimePoint(const timespec& t) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                                      std::chrono::nanoseconds(t.tv_nsec)));
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  // 255 bytes is the usual limit for one name on Linux file systems. A NUL is refused below
  // because c_str() would end there, and the system would act on a shorter name than the one
  // checked.
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (char c : name)
    if (c == '/' || c == '\0') return false;
  return true;
}

std::vector<FolderEntry> ListFolder(const std::filesystem::path& dir) {
  std::vector<FolderEntry> out;
  const int fd = OpenFolder(dir);
  if (fd < 0) return out;
  // On success the stream owns fd, which stays usable for fstatat until closedir; on failure fd is
  // still ours to close.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // An entry deleted since readdir returned it is skipped. A link is described as itself, so it
    // is listed with regularFile false.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.push_back({std::string(name), S_ISREG(st.st_mode), ToTimePoint(st.st_mtim)});
  }
  ::closedir(d);  // closes fd too
  return out;
}

namespace {

// Fills a new temporary in the target's own folder, then renames it over the target, so a reader
// opening the name finds the old file or the complete new one. Failures after the temporary is
// created try to remove it and leave the old file in place.
bool WriteThrough(const std::filesystem::path& dir, std::string_view name, const std::string& temp,
                  std::span<const std::uint8_t> bytes, std::string& error) {
  if (!IsPlainFileName(name) || !IsPlainFileName(temp)) {
    error = "refused file name";
    return false;
  }
  Fd folder{OpenFolder(dir)};
  if (folder.fd < 0) {
    error = "cannot open folder " + dir.string() + ": " + Why();
    return false;
  }
  // O_EXCL fails if the name is already taken, even by a link, so nothing existing is written
  // into. The owner-only mode 0600 stays with the file after the rename.
  const int fd = ::openat(folder.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create " + (dir / temp).string() + ": " + Why();
    return false;
  }
  std::size_t done = 0;
  // write may take only part: of 10000 bytes, if 4096 are taken, the next call offers 5904 from
  // offset 4096.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + (dir / temp).string() + ": " + Why();
      ::close(fd);
      ::unlinkat(folder.fd, temp.c_str(), 0);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so the rename waits for its success.
  if (::close(fd) != 0) {
    error = "cannot write " + (dir / temp).string() + ": " + Why();
    ::unlinkat(folder.fd, temp.c_str(), 0);
    return false;
  }
  // rename replaces a link of that name, never what it points to.
  if (::renameat(folder.fd, temp.c_str(), folder.fd, std::string(name).c_str()) != 0) {
    error = "cannot rename to " + (dir / std::string(name)).string() + ": " + Why();
    ::unlinkat(folder.fd, temp.c_str(), 0);
    return false;
  }
  return true;
}

// When the process with this id started, or nothing when it does not run; the clock's epoch when
// it runs and its start cannot be read.
std::optional<std::chrono::system_clock::time_point> ProcessStart(long pid) {
  // Signal 0 delivers nothing and only tests for the process. Any error but ESRCH, such as EPERM
  // for another user's process, still means it exists. Ids of 0 and below would address process
  // groups.
  if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) return std::nullopt;
  // The epoch lies before any ordinary file time, so IsInterruptedWrite then treats the writer as
  // alive and keeps the file.
  constexpr auto kUnknown = std::chrono::system_clock::time_point();
  // Field 22 of its stat line is its start in clock ticks after boot; the name before it, in
  // parentheses, may hold spaces and parentheses itself.
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(statFile, line)) return kUnknown;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return kUnknown;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // The first field after the parenthesis is number 3, so the loop ends with number 22 in `field`.
  // A line that is too short leaves the stream failed, which is tested below.
  for (int i = 3; i <= 22 && (fields >> field); ++i) {
  }
  std::ifstream bootFile("/proc/stat");
  long long boot = -1;
  for (std::string key; bootFile >> key;) {
    if (key == "btime") {
      bootFile >> boot;
      break;
    }
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (!fields || boot < 0 || ticks <= 0) return kUnknown;
  // With 100 ticks a second, a field of 12345 is 123.45 s after boot, which is added to btime, the
  // boot time in seconds since the epoch.
  const double after = static_cast<double>(std::strtoull(field.c_str(), nullptr, 10)) / static_cast<double>(ticks);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(boot) + std::chrono::duration<double>(after)));
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool WriteFileReplacing(const std::filesystem::path& dir, std::string_view name, std::span<const std::uint8_t> bytes,
                        std::string& error) {
  std::random_device rd;
  // This name holds ".tmp-", not ".tmp.", so IsInterruptedWrite does not take it for a tagged
  // temporary.
  return WriteThrough(dir, name, ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd()), bytes, error);
}

bool WriteFileReplacingTagged(const std::filesystem::path& dir, std::string_view name,
                              std::span<const std::uint8_t> bytes, std::string& error) {
  // The counter keeps two threads writing the same file apart.
  static std::atomic<unsigned> next{0};
  // Process 812 writing a.bin first uses a.bin.tmp.812-0. The longer name must also pass
  // IsPlainFileName, so the suffix counts toward the 255 bytes.
  return WriteThrough(dir, name,
                      std::string(name) + ".tmp." + std::to_string(::getpid()) + "-" + std::to_string(next++), bytes,
                      error);
}

bool IsInterruptedWrite(const FolderEntry& entry, bool (*isTarget)(std::string_view name)) {
  const std::string_view name = entry.name;
  // The last ".tmp." splits the name, so a target may contain that text itself. From
  // a.bin.tmp.812-0 come the target a.bin and the tag 812-0.
  const auto at = name.rfind(".tmp.");
  if (!entry.regularFile || at == std::string_view::npos || !isTarget(name.substr(0, at))) return false;
  std::string_view tag = name.substr(at + 5);
  // Without a '-' the whole tag is the id and the counter check is skipped; "812-" is refused
  // because its counter is empty.
  const std::string_view pid = tag.substr(0, tag.find('-'));
  if (pid.size() < tag.size() && !AllDigits(tag.substr(pid.size() + 1))) return false;
  // Not ours: a name we never write.
  if (!AllDigits(pid) || pid.size() >= 10) return false;
  // At most nine digits get here, so stol cannot overflow. A process started at 12:00:05 marks a
  // file last written before 12:00:03 as interrupted, its id having been reused.
  const auto started = ProcessStart(std::stol(std::string(pid)));
  // The boot time is in whole seconds: a margin keeps a live writer's file.
  return !started || entry.lastWrite < *started - std::chrono::seconds(2);
}

namespace {

// The whole of an open file, when it is a regular file of at most maxBytes; else false with
// `error` ("not a regular file", "larger than N bytes" or the system's reason).
template <class Bytes>
bool ReadOpenRegular(int fd, Bytes& out, std::size_t maxBytes, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = Why();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  // Checked before the buffer is sized, so an oversized file costs no memory; exactly maxBytes is
  // accepted.
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    error = "larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Why();
      return false;
    }
    // The file shrank after fstat; the resize below drops the unread tail. If it grew, only the
    // size first seen is read.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

}  // namespace

bool ReadPlainFile(const std::filesystem::path& dir, std::string_view name, std::vector<std::uint8_t>& out,
                   std::size_t maxBytes, std::string& error) {
  if (!IsPlainFileName(name)) {
    error = "refused file name";
    return false;
  }
  Fd folder{OpenFolder(dir)};
  if (folder.fd < 0) {
    error = "cannot open folder " + dir.string() + ": " + Why();
    return false;
  }
  // Non-blocking: a FIFO under the name would hold the open until something writes to it.
  Fd file{::openat(folder.fd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    error = "cannot open " + (dir / std::string(name)).string() + ": " + Why();
    return false;
  }
  std::string why;
  if (!ReadOpenRegular(file.fd, out, maxBytes, why)) {
    const std::string shown = (dir / std::string(name)).string();
    // Picks the wording by matching ReadOpenRegular's text, so a change to those messages must be
    // made here too.
    error = why == "not a regular file" ? shown + " is not a plain file"
            : why.starts_with("larger") ? shown + " is " + why
                                        : "cannot read " + shown + ": " + why;
    return false;
  }
  return true;
}

bool ReadRegularFile(const std::filesystem::path& path, std::string& out, std::size_t maxBytes, std::string& error) {
  // Emptied before the open, so a missing or refused file leaves no earlier content behind.
  out.clear();
  Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    error = Why();
    return false;
  }
  return ReadOpenRegular(file.fd, out, maxBytes, error);
}

bool PlainFileExists(const std::filesystem::path& dir, std::string_view name) {
  if (!IsPlainFileName(name)) return false;
  Fd folder{OpenFolder(dir)};
  if (folder.fd < 0) return false;
  struct stat st {};
  return ::fstatat(folder.fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool SetLastWriteTime(const std::filesystem::path& dir, std::string_view name, std::chrono::system_clock::time_point when,
                      std::string& error) {
  if (!PlainFileExists(dir, name)) {
    error = "no plain file " + (dir / std::string(name)).string();
    return false;
  }
  Fd folder{OpenFolder(dir)};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  timespec times[2];
  // Sets both the access time and the write time.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  // Division truncates toward zero, but utimensat needs nanoseconds from 0 to 999999999. For 1.5 s
  // before the epoch, -1 s and -500000000 ns become -2 s and 500000000 ns.
  if (times[0].tv_nsec < 0) {
    times[0].tv_nsec = times[1].tv_nsec += 1000000000;
    --times[0].tv_sec;
    --times[1].tv_sec;
  }
  if (::utimensat(folder.fd, std::string(name).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    error = "cannot set the time of " + (dir / std::string(name)).string() + ": " + Why();
    return false;
  }
  return true;
}

bool DeleteEntry(const std::filesystem::path& dir, std::string_view name, std::string& error) {
  if (!IsPlainFileName(name)) {
    error = "refused file name";
    return false;
  }
  Fd folder{OpenFolder(dir)};
  // With flags 0 unlinkat does not remove folders, so a sub-folder's name ends in an error.
  if (folder.fd < 0 || ::unlinkat(folder.fd, std::string(name).c_str(), 0) != 0) {
    error = "cannot delete " + (dir / std::string(name)).string() + ": " + Why();
    return false;
  }
  return true;
}

}  // namespace lk
