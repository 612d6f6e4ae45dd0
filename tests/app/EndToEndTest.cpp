// Runs the real executable the way tests, benchmarks and automated rides do.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backends/files/DataFolder.h"
#include "backends/render/PngFile.h"
#include "backends/store/SqlitePreferenceStore.h"
#include "support/TempFolder.h"

// Run copies the parent's environment from here, since posix_spawn takes the child's environment
// as an explicit array.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that is missing or cannot be opened reads as an empty string, so callers see an absent
// output as empty text, not as an error of its own.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What one finished run left behind. The exit code stays -1 when the program could not be started
// at all, a value no finished run gives.
struct Output {
  int exitCode = -1;
  std::string out, err;
};

// A fresh home for each test: the child's HOME and XDG folders all point into it, so nothing a
// run does can reach the real player's data; and the child never sees a display.
class Larkspan : public ::testing::Test {
 protected:

  // Replaces a file of the same name. The stream is a temporary that closes at the end of its
  // statement, so the text is on disk before the path is handed to a run.
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(home_ / name, std::ios::binary) << text;
    return home_ / name;
  }

  // Starts the program with the given arguments, blocks until it ends and returns its exit code
  // and both output streams. Runs within one test share home_, so what one run stores is there for
  // the next; that is how the tests of carried-over progress and caches work.
  Output Run(const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view v = *e;
      // No display either: a windowed case must fail the same way on a desktop as in CI.
      if (v.starts_with("HOME=") || v.starts_with("XDG_") || v.starts_with("DISPLAY=") ||
          v.starts_with("WAYLAND_DISPLAY="))
        continue;
      env.emplace_back(v);
    }
    // All five point at home_ itself, not at the usual subfolders. The program's default folder is
    // then home_/larkspan for data and cache alike, which is where later checks look for a stray
    // prefs.db and for the cached banners.
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
      env.push_back(std::string(var) + "=" + home_.string());
    // These pointers refer into the strings of env, so env must be complete before this loop and
    // must not change until the child has started. The closing null ends the array, as posix_spawn
    // requires.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Owns the argument text that argv points into, under the same rule as env: fill it first,
    // then take pointers. The program's own path comes first, as argv[0].
    std::vector<std::string> argStore = {LARKSPAN_BINARY};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Output goes to files, not pipes. A child that prints a lot would fill a pipe and stall,
    // while this process sits in waitpid and reads nothing.
    const fs::path outFile = home_ / "stdout.txt", errFile = home_ / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is at its end from the start, so the child cannot wait for typed input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, which is why the
    // message below uses rc.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Output o;
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
      return o;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A run killed by a signal is reported the way a shell does it: signal 11 becomes 128 + 11 =
    // 139, so a crash is not mistaken for an ordinary exit with 0, 1 or 2.
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = ReadFile(outFile);
    o.err = ReadFile(errFile);
    // Removed once read, so the home keeps only what the program and the test put there.
    fs::remove(outFile);
    fs::remove(errFile);
    return o;
  }

  // Parsing with exceptions off turns broken text, or the empty text of a missing file, into a
  // discarded value. The test then fails with the file's contents in the message instead of ending
  // in a parse exception.
  json Report(const fs::path& p) {
    json j = json::parse(ReadFile(p), nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << ReadFile(p);
    return j;
  }

  // Must stay above home_, which is initialized from it, and it must live as long as the test,
  // since it owns the folder.
  lk::test::TempFolder tmp_{"lk-e2e"};
  fs::path home_ = tmp_.Path();
};

// Looks for one entry whose level and whole text both match; a fragment does not count, and
// neither position nor repeats matter. The report must have a "log" array, because indexing a
// const json does not create a missing key.
bool LogHas(const json& report, const std::string& level, const std::string& text) {
  for (const auto& l : report["log"])
    if (l["level"] == level && l["text"] == text) return true;
  return false;
}

TEST_F(Larkspan, ScriptedHeadlessRunWritesTheReport) {
  const fs::path script = Write("ride.txt",
                                "# start a ride, then poke something that is not there\n"
                                "1 Play\n"
                                "2 hold Accelration 0.8   # throttle\n"
                                "3 release Accelration\n"
                                "3.5 key Escape\n"
                                "4 Nobody.Poke\n");
  const fs::path data = home_ / "data", report = home_ / "report.json";
  const Output o = Run({"--headless", "--seconds", "5", "--seed", "3", "--data-dir", data.string(), "--script",
                        script.string(), "--report", report.string()});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(o.out, "");

  const json r = Report(report);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["scene"], "Garage");
  EXPECT_NEAR(r["realTime"].get<double>(), 5.0, 1e-6);
  // 5 s at the default frame length of 0.02 s: 5 / 0.02 = 250.
  EXPECT_EQ(r["frames"], 250);
  EXPECT_TRUE(r["gameTime"].is_number());
  // Game time may fall behind real time, as a paused ride runs at time scale 0, so only the upper
  // bound is checked.
  EXPECT_LE(r["gameTime"].get<double>(), 5.0 + 1e-6);
  EXPECT_TRUE(r["timeScale"].is_number());
  EXPECT_TRUE(r["listenerVolume"].is_number());
  ASSERT_TRUE(r["panelsShown"].is_array());
  for (const auto& p : r["panelsShown"]) EXPECT_TRUE(p.is_string());
  ASSERT_TRUE(r["preferences"].is_object());
  for (const auto& [k, v] : r["preferences"].items()) EXPECT_TRUE(v.is_number_integer()) << k;
  ASSERT_TRUE(r["log"].is_array());
  for (const auto& l : r["log"]) {
    EXPECT_TRUE(std::set<std::string>({"info", "warning", "error"}).contains(l["level"].get<std::string>()));
    EXPECT_TRUE(l["text"].is_string());
  }

  // Each logged command is prefixed with its script and line, as in "script <path>:2: Play".
  const std::string where = "script " + script.string() + ":";
  EXPECT_TRUE(LogHas(r, "info", "Random seed 3"));
  EXPECT_TRUE(LogHas(r, "info", where + "2: Play"));
  EXPECT_TRUE(LogHas(r, "info", where + "3: hold Accelration 0.8"));
  // An unknown component can only be noticed when the command runs, so it is logged as an error
  // and the run still exits with 0. An unknown operation is different: it refuses the whole script
  // before the start.
  EXPECT_TRUE(LogHas(r, "error", where + "6: no component Nobody in the scene for Nobody.Poke"));
  EXPECT_TRUE(LogHas(r, "info", "Run ended (time up) after 250 frames"));

  // The store lives in the folder asked for, and nothing went to the home's default data folder.
  EXPECT_TRUE(fs::exists(data / "prefs.db"));
  // This is where the store would be without --data-dir, given that XDG_DATA_HOME is home_.
  EXPECT_FALSE(fs::exists(home_ / "larkspan" / "prefs.db"));
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

// A ride's traffic circulates through the real manager and shows in the report.
TEST_F(Larkspan, RideTrafficCirculatesAndReports) {
  const fs::path script = Write("ride.txt", "1 Play\n");
  const fs::path data = home_ / "data", report = home_ / "report.json";
  ASSERT_EQ(Run({"--headless", "--seconds", "60", "--seed", "4", "--data-dir", data.string(), "--script", script.string(),
                 "--report", report.string()})
                .exitCode,
            0);
  const json t = Report(report)["traffic"];
  ASSERT_TRUE(t.is_object());
  EXPECT_EQ(t["cars"], 30);
  ASSERT_EQ(t["bands"].size(), 4u);
  int banded = 0;
  for (const auto& b : t["bands"]) banded += b.get<int>();
  EXPECT_EQ(banded, 30);
  EXPECT_GT(t["laneChanges"].get<int>(), 30);
  EXPECT_EQ(t["intersectionConflicts"], 0);
  EXPECT_EQ(t["belowRoad"], 0);
  EXPECT_GT(t["travelled"]["min"].get<double>(), 100.0);
  EXPECT_GE(t["travelled"]["median"].get<double>(), t["travelled"]["min"].get<double>());
  for (const char* k : {"blockedByPlayer", "blockedByAI", "horns", "raysLastFrame", "minGap"}) EXPECT_TRUE(t.contains(k)) << k;
  // Asked for a report, the run samples the statistics behind it from the first frame.
  EXPECT_GT(t["maxCarSpeed"].get<double>(), 1.0);
  ASSERT_TRUE(t["minGap"].is_number());
  EXPECT_GT(t["minGap"].get<double>(), 0.0);
}

// F12 saves a picture in a headless run too, each time it is pressed, into the data folder; and
// --screenshot writes the last frame. No display is needed: the pictures are drawn off screen.
TEST_F(Larkspan, HeadlessRunsTakePicturesWithF12AndAtTheEnd) {
  const fs::path script = Write("shots.txt", "0.5 key F12\n1 key F12\n");
  const fs::path data = home_ / "data", end = home_ / "end.png";
  // The GL driver keeps allocations to the end, from modules unloaded by then: in sanitizer builds
  // the run is checked for memory errors, not for leaks.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string saved = asan ? asan : "";
  setenv("ASAN_OPTIONS", (saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0").c_str(), 1);
  const Output o = Run({"--headless", "--offline", "--seconds", "1.5", "--data-dir", data.string(), "--script",
                        script.string(), "--screenshot", end.string()});
  if (asan)
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
  ASSERT_EQ(o.exitCode, 0) << o.err;
  int shots = 0;
  for (const auto& e : fs::directory_iterator(data)) shots += e.path().filename().string().starts_with("screenshot-");
  EXPECT_EQ(shots, 2);
  lk::ImageRgba picture;
  std::string error;
  ASSERT_TRUE(lk::ReadPng(end, picture, error)) << error;
  EXPECT_EQ(picture.width, 1280);
  EXPECT_EQ(picture.height, 720);
}

// The whole session loop of a ride without a fuel video: garage, play, 120 fuel ticks, and the
// out-of-fuel window 3 + 121 + 2 s after the loading screen closes (which is 2 s after Play).
TEST_F(Larkspan, RideEndsWithTheOutOfFuelWindow) {
  const fs::path script = Write("fuel.txt", "1 CallGarage\n2 Play\n");
  const fs::path data = home_ / "data", early = home_ / "early.json", late = home_ / "late.json";
  auto ride = [&](const char* seconds, const fs::path& report) {
    // Offline: no advert holds the ride, so the tank runs dry on the session's own clock.
    return Run({"--headless", "--offline", "--seconds", seconds, "--seed", "1", "--data-dir", data.string(), "--script",
                script.string(), "--report", report.string()});
  };
  ASSERT_EQ(ride("129.9", early).exitCode, 0);
  ASSERT_EQ(ride("140", late).exitCode, 0);

  auto shown = [&](const json& r, const std::string& panel) {
    for (const auto& p : r["panelsShown"])
      if (p == panel) return true;
    return false;
  };
  const json before = Report(early), after = Report(late);
  EXPECT_FALSE(shown(before, "Fuel_Panel"));
  EXPECT_FALSE(shown(before, "GamePlay"));  // the tank ran dry at 2 + 2 + 3 + 121 = 128 s
  EXPECT_TRUE(shown(after, "Fuel_Panel"));
  EXPECT_FALSE(shown(after, "GamePlay"));
  EXPECT_EQ(after["timeScale"], 1.0);
  EXPECT_EQ(after["preferences"]["NOS"], 1);  // opening and leaving the garage stores the default
}

// A held arrow key goes through the keyboard mapping and the HUD's driving inputs to the bike,
// which shifts up through the gears on its own.
TEST_F(Larkspan, TheKeyboardRidesTheBike) {
  const fs::path script = Write("keys.txt", "1 CallGarage\n2 Play\n5 hold Up\n15 release Up\n");
  const fs::path data = home_ / "data", report = home_ / "report.json";
  ASSERT_EQ(Run({"--headless", "--offline", "--seconds", "15", "--seed", "1", "--data-dir", data.string(), "--script",
                 script.string(), "--report", report.string()})
                .exitCode,
            0);
  const json r = Report(report);
  ASSERT_TRUE(r.contains("bike")) << r.dump();
  EXPECT_GE(r["bike"]["topGear"].get<int>(), 3);
  EXPECT_GT(r["bike"]["topSpeed"].get<double>(), 60.0);
  EXPECT_FALSE(r["bike"]["crash"].get<bool>());
}

// Scripted keys work the menus as the keyboard does: Enter shows the focus on PLAY, presses it,
// then RIDE; P pauses the ride. A changed setting survives into the next run, and
// --reset-settings takes it back without touching the progress.
TEST_F(Larkspan, ScriptedKeysWorkTheMenusAndSettingsSurviveARestart) {
  const fs::path data = home_ / "data", report = home_ / "report.json";
  // P pauses the ride at 5 s, yet the settings commands at 5.5 to 6.5 s must still run. Script
  // times therefore have to follow real time, since game time stands still by then.
  const fs::path script = Write("menu.txt",
                                "0.2 AdsPersonlize.Continue\n0.5 key Return\n1 key Return\n1.5 key Return\n5 key P\n"
                                "5.5 SettingsMenu.Open\n6 SettingsMenu.ShowPage 1\n6.5 SettingsMenu.Less 0\n");
  const Output first = Run(
      {"--headless", "--offline", "--seconds", "7", "--data-dir", data.string(), "--script", script.string(), "--report",
       report.string()});
  ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
  json r = Report(report);
  ASSERT_TRUE(r.contains("bike")) << "the ride started from keys alone";
  EXPECT_EQ(r["timeScale"].get<double>(), 0.0) << "P paused it";
  // One press of Less takes the master volume from its default of 100, the value seen after the
  // reset below, down to 90.
  EXPECT_EQ(r["preferences"]["settings.sound.master"].get<int>(), 90);

  // No script this time: 90 can only come from the store the first run left in the data folder.
  const Output again = Run({"--headless", "--seconds", "0.1", "--data-dir", data.string(), "--report", report.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Report(report)["preferences"]["settings.sound.master"].get<int>(), 90);
  ASSERT_EQ(Run({"--headless", "--seconds", "0.1", "--data-dir", data.string(), "--reset-settings", "--report",
                 report.string()})
                .exitCode,
            0);
  r = Report(report);
  EXPECT_EQ(r["preferences"]["settings.sound.master"].get<int>(), 100);
  // The reset removes the changed setting but leaves the stored progress key in place.
  EXPECT_TRUE(r["preferences"].contains("NOS"));
}

TEST_F(Larkspan, ProgressCarriesOverToTheNextRun) {
  const fs::path data = home_ / "data", first = home_ / "first.json", second = home_ / "second.json";
  // The script's 500 ends up under the preference key NOS, which the checks below and other tests
  // read as the player's progress.
  const fs::path script = Write("cash.txt", "0.1 update_cash 500\n");
  ASSERT_EQ(Run({"--headless", "--seconds", "0.5", "--data-dir", data.string(), "--script", script.string(),
                 "--report", first.string()})
                .exitCode,
            0);
  ASSERT_EQ(Run({"--headless", "--seconds", "0.5", "--data-dir", data.string(), "--report", second.string()}).exitCode,
            0);
  const json a = Report(first), b = Report(second);
  ASSERT_TRUE(a["preferences"].contains("NOS"));
  EXPECT_GE(a["preferences"]["NOS"].get<int>(), 500);
  // The second run may add keys of its own; what the first stored is still there (the banner
  // rotation positions move on at every start).
  for (const auto& [key, value] : a["preferences"].items()) {
    // rfind with position 0 tests for a prefix, so the rotation keys are skipped and everything
    // else must be equal.
    if (key.rfind("IAS_ADSlot_", 0) != 0) {
      EXPECT_EQ(b["preferences"][key], value) << key;
    }
  }
}

// A second game on a data folder in use stops before it plays, and the first one's progress and
// its store go on untouched.
TEST_F(Larkspan, ASecondGameOnTheSameDataFolderStops) {
  const fs::path data = home_ / "data";
  // The test opens the store itself before any run has had a chance to create the folder.
  fs::create_directories(data);
  lk::Log log;
  // Held open while the child runs: this is the game in progress that the second one has to
  // notice.
  auto first = lk::SqlitePreferenceStore::Open(lk::PreferenceFile(data), log);
  first->SetInt("NOS", 77);
  // The value must be on disk before the child starts; otherwise there would be no saved progress
  // for it to endanger.
  ASSERT_TRUE(first->Flush());

  const Output o = Run({"--headless", "--seconds", "1", "--data-dir", data.string(), "--script",
                        Write("cash.txt", "0.1 update_cash 500\n").string()});
  // Exit code 1 marks a run that was asked for correctly but could not go ahead. Bad arguments,
  // scripts and scene names give 2 in the tests below.
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("larkspan: another running game uses the data folder " + data.string()), std::string::npos)
      << o.err;

  // Writing again after the child has gone shows that the first game's store still accepts
  // changes.
  first->SetInt("NOS", 78);
  ASSERT_TRUE(first->Flush());
  // Closed before the store is opened again, so 78 is read back from the file and not from the
  // memory of this object.
  first.reset();
  // Checked before the next Open, which uses the same log, so it covers just the first game's own
  // opening and saving.
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(lk::SqlitePreferenceStore::Open(lk::PreferenceFile(data), log)->GetInt("NOS"), 78);
}

TEST_F(Larkspan, ReportToStdoutStaysCleanWithVerboseLogging) {
  // A report path of "-" means standard output, while log lines go to standard error even with
  // --verbose. At 0.05 s a frame, 0.1 s makes the 2 frames expected below.
  const Output o = Run({"--headless", "--seconds", "0.1", "--frame-time", "0.05", "--data-dir",
                        (home_ / "data").string(), "--report", "-", "--verbose"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  // The whole output is parsed, so a single log line mixed into it makes the result discarded.
  const json r = json::parse(o.out, nullptr, false);
  ASSERT_FALSE(r.is_discarded()) << o.out;
  EXPECT_EQ(r["frames"], 2);
  EXPECT_NE(o.err.find("[info] Random seed"), std::string::npos) << o.err;
}

TEST_F(Larkspan, RefusedRunsExplainAndTouchNoData) {
  const fs::path bad = Write("bad.txt", "1 Play\n2 Jump\nlater Play\n");
  const std::string data = (home_ / "data").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> stderrHas;
  };
  const std::vector<Case> cases = {
      {{"--headless", "--seconds", "1", "--data-dir", data, "--script", bad.string()},
       2,
       {"script " + bad.string() + ":2: unknown operation \"Jump\"", "script " + bad.string() + ":3: the time"}},
      {{"--headless", "--script", (home_ / "none.txt").string(), "--data-dir", data}, 2, {"script ", "cannot read"}},
      {{"--headless", "--seconds", "-2"}, 2, {"larkspan: --seconds: must not be negative"}},
      {{"--headless", "--fly"}, 2, {"larkspan: unknown option --fly"}},
  };
  for (const Case& c : cases) {
    const Output o = Run(c.args);
    // The last argument is enough to tell in a failure message which case it was.
    EXPECT_EQ(o.exitCode, c.exitCode) << c.args.back() << ": " << o.err;
    for (const auto& s : c.stderrHas) EXPECT_NE(o.err.find(s), std::string::npos) << s << " in: " << o.err;
    // A refusal has to come before the data folder is created, not merely before something is
    // saved in it.
    EXPECT_FALSE(fs::exists(data)) << c.args.back();
  }
}

// Problems the player must hear of reach stderr without --verbose; the run goes on from the defaults.
TEST_F(Larkspan, WarningsAndErrorsReachStderrWithoutVerbose) {
  const fs::path data = home_ / "data";
  fs::create_directories(data);
  // SQLite recognizes a database by the header at its start, so 4096 equal bytes cannot pass as
  // one. The file is still not lost: the run has to report that it was moved aside.
  std::ofstream(data / "prefs.db", std::ios::binary) << std::string(4096, '\x5a');
  const Output o = Run({"--headless", "--seconds", "0.1", "--data-dir", data.string()});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_NE(o.err.find("[error] Preference store: " + (data / "prefs.db").string() + " is not a valid database"),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("moved aside"), std::string::npos) << o.err;
  // Without --verbose the informational lines stay out, so the two problems above are not buried.
  EXPECT_EQ(o.err.find("[info]"), std::string::npos) << o.err;
}

// Outputs, scripts and folders that would hurt the player's data refuse the run before it
// touches anything, and the progress earned before is still there afterwards.
TEST_F(Larkspan, HostileArgumentsAreRefusedAndProgressIsKept) {
  const fs::path data = home_ / "data", report = home_ / "report.json";
  const fs::path cash = Write("cash.txt", "0.1 update_cash 500\n");
  ASSERT_EQ(Run({"--headless", "--seconds", "0.5", "--data-dir", data.string(), "--script", cash.string()}).exitCode, 0);
  const std::string store = ReadFile(data / "prefs.db");
  const fs::path file = Write("not-a-folder", "x");

  struct Case {
    std::vector<std::string> args;
    std::string stderrHas;
  };
  const std::vector<Case> cases = {
      {{"--report", (data / "prefs.db").string()}, "larkspan: --report " + (data / "prefs.db").string() + ": refused"},
      {{"--report", (data / "analytics.jsonl").string()}, "in the player's data folder"},
      {{"--screenshot", (data / "prefs.db").string()}, "larkspan: --screenshot"},
      {{"--trace", (data / "prefs.db").string()}, "larkspan: --trace " + (data / "prefs.db").string() + ": refused"},
      {{"--trace", (home_ / "no" / "such" / "t.jsonl").string()}, "larkspan: --trace: cannot open"},
      {{"--script", cash.string(), "--report", cash.string()}, "it is the script"},
      {{"--script", Write("k.txt", "1 Play\n2 key NoSuchKey\n").string()}, "k.txt:2: key NoSuchKey"},
      {{"--script", Write("h.txt", "2 hold Zorg\n").string()}, "h.txt:1: hold Zorg"},
      {{"--script", "/dev/zero"}, "script /dev/zero: is not a regular file"},
      {{"--data-dir", file.string()}, "larkspan: --data-dir " + file.string() + ": "},
      {{"--data-dir", (file / "sub").string()}, "larkspan: --data-dir"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--seconds", "0.5", "--data-dir", data.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Output o = Run(args);
    EXPECT_EQ(o.exitCode, 2) << c.args.back() << ": " << o.err;
    EXPECT_NE(o.err.find(c.stderrHas), std::string::npos) << c.stderrHas << " in: " << o.err;
    EXPECT_TRUE(ReadFile(data / "prefs.db") == store) << c.args.back();
  }
  EXPECT_EQ(ReadFile(file), "x");
  ASSERT_EQ(Run({"--headless", "--seconds", "0.1", "--data-dir", data.string(), "--report", report.string()}).exitCode, 0);
  EXPECT_GE(Report(report)["preferences"]["NOS"].get<int>(), 500);
}

TEST_F(Larkspan, OtherExits) {
  const std::string data = (home_ / "data").string();
  // A wrong scene name counts as a bad argument, hence 2.
  Output o = Run({"--headless", "--seconds", "1", "--data-dir", data, "--scene", "Moon"});
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_NE(o.err.find("larkspan: no scene named \"Moon\""), std::string::npos) << o.err;

  // Without --headless the program needs a window, and Run has removed the display variables, so
  // this fails alike on every machine. The message must also name the option that would help.
  o = Run({"--seconds", "1", "--data-dir", data});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("larkspan: cannot open a window: no display"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("run with --headless"), std::string::npos) << o.err;

  // The parent folders do not exist and are not created for the report. This is exit code 1,
  // unlike the refused report paths above, which give 2.
  o = Run({"--headless", "--seconds", "0.1", "--data-dir", data, "--report", (home_ / "no" / "such" / "r.json").string()});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("larkspan: report not written"), std::string::npos) << o.err;

  o = Run({"--version"});
  EXPECT_EQ(o.exitCode, 0);
  // Standard output must hold exactly this one line, so a script can read the version from it.
  EXPECT_EQ(o.out, std::string("larkspan ") + LARKSPAN_VERSION + "\n");
  o = Run({"--help"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(o.out.find("--seconds S"), std::string::npos);
}

// Offline, from the bundled feed: the first start fills the banner cache (in the cache folder,
// not beside the progress), the second reads it back without fetching an image, and a click
// on a banner hands its link to the (headless) opener.
TEST_F(Larkspan, BundledBannersAreCachedAndOpenTheirLink) {
  const fs::path data = home_ / "data", first = home_ / "first.json", second = home_ / "second.json";
  // The click comes at 1.5 s of a 2 s run, which leaves the banners time to load first.
  const fs::path script = Write("click.txt", "1.5 IAS_Handler.FncBtnPress\n");
  ASSERT_EQ(Run({"--headless", "--seconds", "2", "--seed", "3", "--data-dir", data.string(), "--report", first.string()}).exitCode,
            0);
  // Same home and so the same cache folder as the first run; only the click is added.
  ASSERT_EQ(Run({"--headless", "--seconds", "2", "--seed", "3", "--data-dir", data.string(), "--script", script.string(),
                 "--report", second.string()})
                .exitCode,
            0);
  const json a = Report(first)["crosspromo"], b = Report(second)["crosspromo"];
  for (const json* c : {&a, &b}) {
    EXPECT_TRUE((*c)["mainReady"].get<bool>());
    EXPECT_TRUE((*c)["backscreenReady"].get<bool>());
    ASSERT_EQ((*c)["main"].size(), 4u);
    for (const auto& m : (*c)["main"]) EXPECT_EQ(m["image"], "loaded") << m.dump();
    // Both runs must list five files: the second neither adds to the cache nor empties it.
    EXPECT_EQ((*c)["cacheFiles"].size(), 5u) << c->dump();
  }
  EXPECT_GT(a["imageDownloads"].get<int>(), 0);
  // The counters separate images from everything fetched. The second run still fetches its two
  // feeds but takes each image from the cache.
  EXPECT_EQ(b["imageDownloads"].get<int>(), 0);
  EXPECT_EQ(b["downloads"].get<int>(), 2);  // the two feeds
  EXPECT_TRUE(fs::exists(home_ / "larkspan" / "banners" / "harbor-hopper_1.png"));
  // The player's folder holds the store and the analytics log, never a banner.
  for (const auto& e : fs::directory_iterator(data)) {
    const std::string name = e.path().filename().string();
    // Matching by prefix also accepts the companion files SQLite may keep beside a database, such
    // as prefs.db-wal.
    EXPECT_TRUE(name.rfind("prefs.db", 0) == 0 || name.rfind("analytics.jsonl", 0) == 0) << e.path();
  }
  bool opened = false;
  // Copied into a variable of its own because Report returns a temporary: looping directly over
  // its "log" member could leave the loop reading a destroyed object.
  const json log = Report(second)["log"];
  for (const auto& l : log)
    if (l["text"].get<std::string>().rfind("Open address (headless, not opened): market://details?id=com.", 0) == 0) opened = true;
  // The rest of the address depends on which banner was clicked, so only its beginning is
  // compared.
  EXPECT_TRUE(opened);
}

}  // namespace
