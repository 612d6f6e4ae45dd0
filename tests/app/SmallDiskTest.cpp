// The real game on a disk with little room: under a file-size limit (ulimit -f) and on a nearly
// full 1 MiB tmpfs (where a mount can be made). The run ends normally, a write past the limit is
// an ordinary logged failure ("File too large"), and the store file holds what the report says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "backends/store/SqlitePreferenceStore.h"
#include "engine/core/Log.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr int kNoMount = 77;

enum class Room { FileSizeLimit, Tmpfs };

// Opens the garage, then switches the sound 300 times: 300 saves, far more than the room left
// would hold if each one grew the store's WAL.
std::string ManySavesScript() {
  std::string script = "0.5 CallGarage\n";
  for (int i = 0; i < 300; ++i) script += std::to_string(1.0 + 0.02 * i) + " SoundSetting\n";
  return script;
}

// Runs a short scripted ride with its data folder in `data`, in a child process that sets the
// room up first; the game's report goes to `report`, its stderr to `err`, and the store file's
// contents, read after the game has exited (while the tmpfs still exists), to `stored`.
int RideWithLittleRoom(Room room, const fs::path& home, const fs::path& data) {
  const pid_t helper = fork();
  if (helper != 0) {
    int status = 0;
    waitpid(helper, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  fs::create_directories(data);
  if (room == Room::Tmpfs) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(kNoMount);
    // Full, but for 96 KiB.
    const int fd = ::open((data / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(64 * 1024, 'f');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
    if (::ftruncate(fd, std::max<off_t>(0, size - 96 * 1024)) != 0) _exit(30);
    ::close(fd);
  }
  // The report comes through a pipe: a pipe is not held to the file-size limit.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) _exit(31);
  const pid_t game = fork();
  if (game == 0) {
    ::close(pipeFds[0]);
    if (room == Room::FileSizeLimit) {
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 48 * 1024;  // under the navigation-mesh cache's size
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
      setenv(var, home.c_str(), 1);
    unsetenv("DISPLAY");
    const int out = pipeFds[1];
    const int err = ::open((home / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    const std::string script = (home / "saves.txt").string();
    execl(LARKSPAN_BINARY, LARKSPAN_BINARY, "--headless", "--seconds", "8", "--seed", "3", "--script", script.c_str(),
          "--data-dir", data.c_str(), "--report", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipeFds[1]);
  std::string report;
  char buf[65536];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  std::ofstream(home / "report.json") << report;
  int status = 0;
  waitpid(game, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  lk::Log log;
  nlohmann::json stored = nlohmann::json::object();
  for (const auto& [key, value] : lk::SqlitePreferenceStore::Open(data / "prefs.db", log)->All()) stored[key] = value;
  std::ofstream(home / "stored.json") << stored.dump();
  _exit(code);
}

TEST(SmallDisk, TheRideEndsNormallyAndTheFileHoldsWhatTheReportSays) {
  for (const Room room : {Room::FileSizeLimit, Room::Tmpfs}) {
    SCOPED_TRACE(room == Room::Tmpfs ? "nearly full 1 MiB tmpfs" : "file-size limit");
    lk::test::TempFolder home("lk-small-disk");
    std::ofstream(home / "saves.txt") << ManySavesScript();
    const int code = RideWithLittleRoom(room, home.Path(), home / "data");
    if (code == kNoMount) {
      std::cout << "no tmpfs mount here (needs CAP_SYS_ADMIN): case skipped\n";
      continue;
    }
    const std::string err = ReadText(home / "stderr.txt");
    ASSERT_EQ(code, 0) << err;
    const nlohmann::json report = nlohmann::json::parse(ReadText(home / "report.json"), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    const nlohmann::json stored = nlohmann::json::parse(ReadText(home / "stored.json"), nullptr, false);
    EXPECT_EQ(stored, report["preferences"]) << err;
    EXPECT_GE(stored.value("NOS", 0), 1);
    EXPECT_EQ(stored.value("Sound", -1), 1) << "switched an even number of times";
    EXPECT_EQ(err.find("could not save"), std::string::npos) << err;
    // The cache is larger than the limit: its write is the one that fails, with the system's reason.
    if (room == Room::FileSizeLimit) {
      EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    }
  }
}

}  // namespace
