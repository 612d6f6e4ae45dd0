/*
 * Checks that script text becomes a time-ordered list of typed actions, and that each bad line
 * becomes an error naming its file and line. Most tests are tables of lines run through
 * ParseScript; Only is the shortcut for a single good line. The last test goes through LoadScript
 * with real files, a folder, a pipe and a device, where the whole file is refused with one error.
 */
#include "app/Script.h"

#include "app/ScriptFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "support/TempFolder.h"

namespace {

using lk::OpArg;
using lk::app::ParseScript;
using lk::app::ScriptAction;
using Kind = ScriptAction::Kind;

// The checks here do not stop the test, so a line that gave no action returns a default one
// instead of indexing an empty list.
ScriptAction Only(const std::string& line) {
  const auto load = ParseScript(line, "t.txt");
  EXPECT_TRUE(load.errors.empty()) << line << " -> " << (load.errors.empty() ? "" : load.errors[0]);
  EXPECT_EQ(load.script.actions.size(), 1u) << line;
  return load.script.actions.empty() ? ScriptAction{} : load.script.actions[0];
}

TEST(Script, GoodLinesOfEveryKind) {
  struct Case {
    std::string line;
    double time;
    Kind kind;
    std::string target, name;
    OpArg arg;
    bool viaOperation;
  };
  // A bare name and one prefixed with GameManager both leave the target empty; another class is
  // kept as the target. Holding an operation without a value means 1.0 or true, and releasing it
  // means 0.0 or false. With viaOperation set, the name is an operation rather than a key: "hold
  // Space" leaves it false, "hold Nitro" sets it.
  const Case cases[] = {
      {"12.5 Play", 12.5, Kind::Call, "", "Play", {}, false},
      {"3 VideoAdStatus true", 3, Kind::Call, "", "VideoAdStatus", OpArg{true}, false},
      {"3 VideoAdStatus 0", 3, Kind::Call, "", "VideoAdStatus", OpArg{false}, false},
      {"0 update_cash -250", 0, Kind::Call, "", "update_cash", OpArg{-250}, false},
      {"1 Steering -0.5   # lean left", 1, Kind::Call, "", "Steering", OpArg{-0.5f}, false},
      {"\t2\tGameManager.Play\r", 2, Kind::Call, "", "Play", {}, false},
      {"4 AdsPersonlize.Continue", 4, Kind::Call, "AdsPersonlize", "Continue", {}, false},
      {"5 Other.Set some words", 5, Kind::Call, "Other", "Set", {}, false},
      {"6 key Escape", 6, Kind::Key, "", "Escape", {}, false},
      {"7 hold Space", 7, Kind::Hold, "", "Space", {}, false},
      {"8 release Space", 8, Kind::Release, "", "Space", {}, false},
      {"9 hold Accelration", 9, Kind::Hold, "", "Accelration", OpArg{1.0f}, true},
      {"9 hold Accelration 0.4", 9, Kind::Hold, "", "Accelration", OpArg{0.4f}, true},
      {"9 release Accelration", 9, Kind::Release, "", "Accelration", OpArg{0.0f}, true},
      {"9 hold Nitro", 9, Kind::Hold, "", "Nitro", OpArg{true}, true},
      {"9 hold Nitro false", 9, Kind::Hold, "", "Nitro", OpArg{false}, true},
      {"9 release Nitro", 9, Kind::Release, "", "Nitro", OpArg{false}, true},
  };
  for (const Case& c : cases) {
    const ScriptAction a = Only(c.line);
    EXPECT_DOUBLE_EQ(a.time, c.time) << c.line;
    EXPECT_EQ(a.kind, c.kind) << c.line;
    EXPECT_EQ(a.target, c.target) << c.line;
    EXPECT_EQ(a.name, c.name) << c.line;
    // For "Other.Set some words" this is the empty argument: the words are not converted while
    // parsing.
    EXPECT_EQ(a.arg, c.arg) << c.line;
    EXPECT_EQ(a.viaOperation, c.viaOperation) << c.line;
  }
  // Qualified calls keep their argument text for the target's own table.
  EXPECT_EQ(Only("5 Other.Set some words").argText, "some words");
}

TEST(Script, CommentsAndBlankLinesAreSkippedAndActionsRunInTimeOrder) {
  const auto load = ParseScript(
      "# a ride\n"
      "\n"
      "   \n"
      "5 Play\n"
      "1 key Escape  # first\n"
      "5 Next\n"
      "0.5 hold Space\n"
      "5 Previous",  // no newline at the end
      "t.txt");
  // The message is evaluated only when the check fails, so errors[0] exists whenever it is read.
  ASSERT_TRUE(load.errors.empty()) << load.errors[0];
  std::vector<std::pair<int, std::string>> order;
  for (const auto& a : load.script.actions) order.emplace_back(a.line, a.name);
  const std::vector<std::pair<int, std::string>> expected = {
      {7, "Space"}, {5, "Escape"}, {4, "Play"}, {6, "Next"}, {8, "Previous"}};
  EXPECT_EQ(order, expected);
}

TEST(Script, BadLinesNameFileAndLine) {
  struct Case {
    std::string line;
    std::string fragment;
  };
  // Times such as "nan" and "inf" are refused although they can be read as floating-point values,
  // and "1s" because the whole word must be a number. Operation names are case-sensitive too:
  // "play" is unknown while "Play" is not.
  const Case cases[] = {
      {"-1 Play", "non-negative number"},
      {"soon Play", "non-negative number"},
      {"1s Play", "non-negative number"},
      {"nan Play", "non-negative number"},
      {"inf Play", "non-negative number"},
      {"3", "an action must follow the time"},
      {"3 Jump", "unknown operation \"Jump\" of GameManager"},
      {"3 GameManager.Jump", "unknown operation \"Jump\""},
      {"3 play", "unknown operation \"play\""},
      {"3 Play now", "Play takes no argument"},
      {"3 VideoAdStatus", "VideoAdStatus needs a bool argument"},
      {"3 VideoAdStatus maybe", "needs a bool argument, got \"maybe\""},
      {"3 update_cash 1.5", "needs an int argument"},
      {"3 Steering fast", "needs a float argument"},
      {"3 Steering inf", "needs a float argument"},
      {"3 Steering 1 2", "takes one float argument"},
      {"3 .Continue", "expected Class.Operation"},
      {"3 Ads.", "expected Class.Operation"},
      {"3 A.B.C", "expected Class.Operation"},
      {"3 key", "key needs a NAME"},
      {"3 key Escape Space", "takes nothing after the name"},
      {"3 hold", "hold needs a NAME"},
      {"3 release", "release needs a NAME"},
      {"3 release Space now", "takes nothing after the name"},
      {"3 hold Space 1", "a key takes no value"},
      {"3 hold Play", "hold and release drive float or bool operations"},
      {"3 release update_cash", "hold and release drive float or bool operations"},
      {"3 hold Accelration full", "needs a float argument"},
      {"3 hold Nitro 2", "needs a bool argument"},
      {"3 key NoSuchKey", "key NoSuchKey: no key has that name"},
      {"3 key escape", "no key has that name"},  // names are case-sensitive, as the keyboard gives them
      {"3 hold Zorg", "hold Zorg: neither a key nor a float or bool operation of GameManager"},
      {"3 release Zorg", "release Zorg: neither a key nor"},
  };
  for (const Case& c : cases) {
    // The bad line is the third, after a comment and a good line.
    const auto load = ParseScript("# header\n1 Play\n" + c.line + "\n", "ride.txt");
    // Exactly one error: the good line above adds none, and a bad line is reported once. Stopping
    // here also keeps errors[0] valid below.
    ASSERT_EQ(load.errors.size(), 1u) << c.line;
    const std::string& e = load.errors[0];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(e.rfind("script ride.txt:3: ", 0), 0u) << c.line << " -> " << e;
    EXPECT_NE(e.find(c.fragment), std::string::npos) << c.line << " -> " << e;
  }
}

TEST(Script, EveryKeyTheKeyboardNamesIsAccepted) {
  // Digits are key names here, so "1 key 0" has the name "0" and not a number.
  for (const char* key : {"Up", "Down", "Left", "Right", "A", "Z", "0", "9", "F1", "F12", "Return", "KeypadEnter",
                          "Keypad7", "LeftShift", "RightControl", "Tab", "BackQuote", "PrintScreen"}) {
    EXPECT_EQ(Only(std::string("1 key ") + key).name, key);
    EXPECT_EQ(Only(std::string("1 hold ") + key).kind, Kind::Hold);
  }
}

TEST(Script, EveryBadLineIsReported) {
  const auto load = ParseScript("x Play\n1 Play\n2 Jump\n\n3 key\n", "r.txt");
  ASSERT_EQ(load.errors.size(), 3u);
  EXPECT_EQ(load.errors[0].rfind("script r.txt:1: ", 0), 0u);
  EXPECT_EQ(load.errors[1].rfind("script r.txt:3: ", 0), 0u);
  EXPECT_EQ(load.errors[2].rfind("script r.txt:5: ", 0), 0u);
}

TEST(Script, LoadReadsAFileAndReportsOneThatCannotBeRead) {
  const lk::test::TempFolder tmp("lk-script");
  const std::filesystem::path dir = tmp.Path();
  const auto file = dir / "ride.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // LoadScript opens it. With the carriage return left on, "Escape" would not be a known key.
  std::ofstream(file) << "1 Play\r\n2 key Escape\r\n";
  const auto good = lk::app::LoadScript(file);
  EXPECT_TRUE(good.errors.empty());
  EXPECT_EQ(good.script.actions.size(), 2u);

  // A pipe and a device are refused without reading (either would block or never end), and a
  // file past the cap is refused whole.
  const auto fifo = dir / "pipe.txt";
  // Opening a pipe to read normally waits for a writer, so a loader that tried it would hang this
  // test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto big = dir / "big.txt";
  {
    // The inner block closes the stream, so the file has its full size before it is loaded.
    std::ofstream out(big);
    const std::string line = "1 Play\n";
    // Writes one line more than fit whole under the cap, which always passes it. With 7-byte
    // lines, a cap of 20 would give 20 / 7 + 1 = 3 lines, or 21 bytes.
    for (std::size_t n = 0; n <= lk::app::kMaxScriptBytes / line.size(); ++n) out << line;
  }
  struct Case {
    std::filesystem::path file;
    std::string reason;
  };
  const Case cases[] = {
      {dir / "missing.txt", "cannot read the file (No such file or directory)"},
      {dir, "is a folder"},
      {fifo, "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {big, "a script may hold"},
  };
  for (const Case& c : cases) {
    const auto load = lk::app::LoadScript(c.file);
    ASSERT_EQ(load.errors.size(), 1u) << c.file;
    // The error belongs to the file as a whole, so the path is followed by the reason with no line
    // number.
    EXPECT_EQ(load.errors[0].rfind("script " + c.file.string() + ": ", 0), 0u) << load.errors[0];
    EXPECT_NE(load.errors[0].find(c.reason), std::string::npos) << load.errors[0];
    // For the oversized file this shows that its good lines are not kept up to the cap.
    EXPECT_TRUE(load.script.actions.empty()) << c.file;
  }
}

}  // namespace
