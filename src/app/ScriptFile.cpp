#include "app/ScriptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace lk::app {

namespace {

std::string Reason(int err) { return "cannot read the file (" + std::string(std::strerror(err)) + ")"; }

// "" for a regular file of a size that may be read.
std::string Refusal(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "is a folder, not a script file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file (a pipe, socket or device); give a script file";
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxScriptBytes)
    return "is " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(kMaxScriptBytes) +
           " a script may hold";
  return "";
}

}  // namespace

bool ReadScriptFile(const std::filesystem::path& file, std::string& text, std::string& error) {
  text.clear();
  // Checked before opening too: opening some devices already does something.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    error = Reason(errno);
    return false;
  }
  if (error = Refusal(st); !error.empty()) return false;
  // Non-blocking, so a pipe swapped in after the check cannot hold the start up.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !(error = Refusal(st)).empty()) {
    if (error.empty()) error = Reason(errno);
    ::close(fd);
    return false;
  }
  // The size can change while reading (a file still being written): the cap holds for the bytes read.
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Reason(errno);
      break;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxScriptBytes) {
      error = "grew past the " + std::to_string(kMaxScriptBytes) + " bytes a script may hold";
      break;
    }
  }
  ::close(fd);
  if (!error.empty()) text.clear();
  return error.empty();
}

}  // namespace lk::app
