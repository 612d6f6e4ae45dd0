#include "backends/window/DesktopApplication.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace lk {

namespace {
constexpr std::chrono::seconds kReachabilityCacheTime{2};
}

DesktopApplication::DesktopApplication(Log& log, std::filesystem::path dataFolder)
    : log_(&log), dataFolder_(std::move(dataFolder)) {}

DesktopApplication::~DesktopApplication() {
  // Openers still running are left to finish on their own; init collects them after we exit.
  ReapFinished();
}

bool DesktopApplication::OpenURL(std::string_view url) {
  ReapFinished();
  // market:// addresses have no handler on a desktop: they open the store's web page instead.
  std::string address = DesktopAddressFor(url, storePages);
  if (address.empty()) {
    log_->Warning("Refused to open address \"" + std::string(url) + "\": only http, https and market addresses are opened");
    return false;
  }
  // An argument vector, never a shell: the address reaches xdg-open as one argument, whatever
  // characters it holds. IsOpenableAddress already refuses a leading '-' (no option injection).
  char program[] = "xdg-open";
  char* argv[] = {program, address.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener has no business reading the game's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    const std::string why = rc == ENOENT ? "xdg-open is not installed or not on PATH" : std::strerror(rc);
    log_->Error("Could not open address " + address + ": " + why);
    return false;
  }
  children_.push_back({pid, std::move(address)});
  return true;
}

void DesktopApplication::ReapFinished() {
  for (std::size_t i = 0; i < children_.size();) {
    int status = 0;
    const pid_t r = waitpid(children_[i].pid, &status, WNOHANG);
    if (r == 0) {
      ++i;
      continue;
    }
    if (r == children_[i].pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        log_->Error("Could not open address " + children_[i].url + ": xdg-open could not be run");
      else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        log_->Warning("xdg-open failed (exit status " + std::to_string(WEXITSTATUS(status)) + ") for address " +
                      children_[i].url);
      else if (WIFSIGNALED(status))
        log_->Warning("xdg-open was stopped by signal " + std::to_string(WTERMSIG(status)) + " for address " +
                      children_[i].url);
    }
    // r < 0: someone else collected it (ECHILD); nothing left to wait for.
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool DesktopApplication::InternetReachable() const {
  const auto now = std::chrono::steady_clock::now();
  if (checked_ && now - checkedAt_ < kReachabilityCacheTime) return reachable_;
  checked_ = true;
  checkedAt_ = now;
  reachable_ = false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return reachable_;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    const int family = a->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    const unsigned flags = a->ifa_flags;
    if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) {
      reachable_ = true;
      break;
    }
  }
  freeifaddrs(list);
  return reachable_;
}

}  // namespace lk
