/*
 * Feeds argument lists straight to ParseCommandLine, without starting the game, and checks the
 * result it returns: an action, the options, and an error text when the action is Error. Accepted
 * lines are checked through the option values and the flags that tell a given option from a
 * default one, refused lines through a fragment of their message. The help and version texts are
 * checked too, so an option that is added or renamed has to stay in step with them.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "content/Scenes.h"

namespace {

using lk::app::CommandLineResult;
using lk::app::ParseCommandLine;
using Action = CommandLineResult::Action;

TEST(CommandLine, DefaultsWithoutArguments) {
  const CommandLineResult r = ParseCommandLine({});
  ASSERT_EQ(r.action, Action::Run);
  EXPECT_FALSE(r.options.headless);
  // Options without a default stay empty, so a caller can tell "not given" from a given value such
  // as 0 seconds.
  EXPECT_FALSE(r.options.seconds);
  EXPECT_FALSE(r.options.script);
  EXPECT_FALSE(r.options.report);
  EXPECT_FALSE(r.options.dataDir);
  EXPECT_FALSE(r.options.seed);
  EXPECT_DOUBLE_EQ(r.options.frameTime, 0.02);
  EXPECT_EQ(r.options.scene, content::kFirstScene);
  EXPECT_FALSE(r.options.verbose);
}

// Mixes "--name value" with "--name=value" in one line, so a value taken from the next argument
// must not upset the option after it.
TEST(CommandLine, EveryOptionInBothForms) {
  // A lone "-" counts as a value for --report, although it begins with a dash. The seed is 2^64 -
  // 1, the largest that fits in 64 bits, and would lose digits if it were read through a double.
  const CommandLineResult r = ParseCommandLine({"--headless", "--seconds", "12.5", "--script=ride.txt", "--report", "-",
                                                "--data-dir", "/tmp/x", "--frame-time=0.25", "--seed",
                                                "18446744073709551615", "--scene", "Simple", "--verbose"});
  // Stops here when the line is refused, since the checks below dereference options that would
  // then be empty.
  ASSERT_EQ(r.action, Action::Run) << r.error;
  EXPECT_TRUE(r.options.headless);
  EXPECT_DOUBLE_EQ(*r.options.seconds, 12.5);
  EXPECT_EQ(*r.options.script, "ride.txt");
  EXPECT_EQ(*r.options.report, "-");
  EXPECT_EQ(*r.options.dataDir, "/tmp/x");
  EXPECT_DOUBLE_EQ(r.options.frameTime, 0.25);
  EXPECT_EQ(*r.options.seed, 18446744073709551615ull);
  EXPECT_EQ(r.options.scene, "Simple");
  EXPECT_TRUE(r.options.verbose);
}

// The defaults come first, so each value given in the second half differs from the one it
// replaces, apart from --msaa, whose default isn't checked here.
TEST(CommandLine, WindowOptions) {
  const CommandLineResult defaults = ParseCommandLine({});
  EXPECT_EQ(defaults.options.width, 1280);
  EXPECT_EQ(defaults.options.height, 720);
  EXPECT_TRUE(defaults.options.vsync);
  EXPECT_FALSE(defaults.options.fullscreen);
  EXPECT_FALSE(defaults.options.screenshot);
  const CommandLineResult r = ParseCommandLine(
      {"--width", "1920", "--height=1080", "--fullscreen", "--no-vsync", "--msaa", "1", "--screenshot", "out.png"});
  ASSERT_EQ(r.action, Action::Run) << r.error;
  EXPECT_EQ(r.options.width, 1920);
  EXPECT_EQ(r.options.height, 1080);
  EXPECT_TRUE(r.options.fullscreen);
  EXPECT_FALSE(r.options.vsync);
  EXPECT_EQ(r.options.msaa, 1);
  EXPECT_EQ(*r.options.screenshot, "out.png");
}

TEST(CommandLine, EdgeValuesThatAreAccepted) {
  // Zero is a real value here: the option is set and holds 0, which differs from leaving it out.
  EXPECT_DOUBLE_EQ(*ParseCommandLine({"--seconds", "0"}).options.seconds, 0.0);
  EXPECT_EQ(*ParseCommandLine({"--seed", "0"}).options.seed, 0u);
  // The last of a repeated option wins.
  EXPECT_EQ(ParseCommandLine({"--scene", "A", "--scene", "B"}).options.scene, "B");
  EXPECT_EQ(ParseCommandLine({"--help"}).action, Action::Help);
  EXPECT_EQ(ParseCommandLine({"--version"}).action, Action::Version);
  // Help wins wherever it stands: here it comes last, after --version, and still decides the
  // action.
  EXPECT_EQ(ParseCommandLine({"--headless", "--version", "--help"}).action, Action::Help);
  EXPECT_EQ(ParseCommandLine({"--list-operations"}).action, Action::ListOperations);
  EXPECT_EQ(ParseCommandLine({"--list-operations", "--help"}).action, Action::Help);
  EXPECT_TRUE(ParseCommandLine({"--reset-settings"}).options.resetSettings);
  // Window options the command line gives win over the stored settings for that run only.
  const auto given = ParseCommandLine({"--width", "800", "--msaa", "1"}).options;
  // The flags record that an option was on the command line, whatever its value, so even a value
  // equal to the default would count as given.
  EXPECT_TRUE(given.sizeGiven && given.msaaGiven);
  EXPECT_FALSE(given.fullscreenGiven || given.vsyncGiven || given.frameTimeGiven);
  // A windowed run on a fixed frame time that waits for its screens (the window tests' form).
  const auto waits = ParseCommandLine({"--frame-time", "0.02", "--wait-for", "Lock Panel", "--wait-for=Menu Banner"}).options;
  EXPECT_TRUE(waits.frameTimeGiven);
  // Unlike --scene above, a repeated --wait-for adds to a list, in the order given and in both
  // forms. Names may hold spaces.
  EXPECT_EQ(waits.waitFor, (std::vector<std::string>{"Lock Panel", "Menu Banner"}));
  for (const char* option : {"--reset-settings", "--list-operations", "--script", "--report", "--data-dir"})
    EXPECT_NE(lk::app::HelpText().find(option), std::string::npos) << option;
}

TEST(CommandLine, BadArgumentsAreRefusedWithAMessage) {
  struct Case {
    // The views point at string literals, which live as long as the program, so the table can hold
    // them without copies.
    std::vector<std::string_view> args;
    std::string fragment;
  };
  // Limits are tried just outside the range: width 159 against 160, height 16385 against 16384,
  // frame time 0.3 against 0.25, and a seed of 2^64, one more than fits. "-1" after --seconds is
  // taken as its value and refused for its sign, while "--headless" in the same place means the
  // value is missing. "5s" shows that a number must fill the whole argument.
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"--bogus=1"}, "unknown option --bogus"},
      {{"ride.txt"}, "unexpected argument \"ride.txt\""},
      {{"--seconds"}, "--seconds needs a value"},
      {{"--seconds", "--headless"}, "--seconds needs a value"},
      {{"--seconds", "abc"}, "not a number"},
      {{"--seconds", "5s"}, "not a number"},
      {{"--seconds", "-1"}, "must not be negative"},
      {{"--seconds=-0.5"}, "must not be negative"},
      {{"--seconds", "inf"}, "not a number"},
      {{"--seconds", "nan"}, "not a number"},
      {{"--frame-time", "0"}, "must be above 0"},
      {{"--frame-time", "0.3"}, "at most 0.25"},
      {{"--frame-time", "1e-17"}, "at least 0.0001"},
      {{"--seed", "-1"}, "not a non-negative whole number"},
      {{"--seed", "1.5"}, "not a non-negative whole number"},
      {{"--seed", "18446744073709551616"}, "not a non-negative whole number"},
      {{"--script="}, "--script: needs a file name"},
      {{"--report"}, "--report needs a value"},
      {{"--data-dir"}, "--data-dir needs a value"},
      {{"--scene", ""}, "--scene: needs a scene name"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--width", "159"}, "not a size from 160 to 16384"},
      {{"--height", "16385"}, "not a size"},
      {{"--width", "800.5"}, "not a size"},
      {{"--msaa", "3"}, "must be 1, 2, 4 or 8"},
      {{"--screenshot="}, "--screenshot: needs a file name"},
      {{"--wait-for="}, "--wait-for: needs the name of a widget"},
      {{"--no-vsync=1"}, "--no-vsync takes no value"},
      {{"--trace"}, "--trace needs a value"},
      {{"--trace="}, "--trace: needs a file name"},
      {{"--trace-interval", "0.01"}, "from 0.02 to 3600"},
      {{"--trace-interval", "abc"}, "from 0.02 to 3600"},
      {{"--autopilot=1"}, "--autopilot takes no value"},
  };
  for (const Case& c : cases) {
    // Joins the arguments so that a failure shows which line was parsed, as the cases have no
    // names.
    std::string joined;
    for (auto a : c.args) joined += std::string(a) + " ";
    const CommandLineResult r = ParseCommandLine(c.args);
    EXPECT_EQ(r.action, Action::Error) << joined;
    // Looks for a fragment only, so the wording around it may change without breaking the test.
    EXPECT_NE(r.error.find(c.fragment), std::string::npos) << joined << "-> " << r.error;
  }
}

TEST(CommandLine, TraceAndAutopilot) {
  const CommandLineResult plain = ParseCommandLine({});
  EXPECT_FALSE(plain.options.trace);
  EXPECT_DOUBLE_EQ(plain.options.traceInterval, 0.5);
  EXPECT_FALSE(plain.options.autopilot);
  // 0.02 is the smallest interval accepted; the table above has 0.01 refused.
  const CommandLineResult r = ParseCommandLine({"--autopilot", "--trace", "ride.jsonl", "--trace-interval=0.02"});
  ASSERT_EQ(r.action, Action::Run) << r.error;
  EXPECT_TRUE(r.options.autopilot);
  EXPECT_EQ(*r.options.trace, "ride.jsonl");
  EXPECT_DOUBLE_EQ(r.options.traceInterval, 0.02);
}

TEST(CommandLine, HelpHasOneLinePerOptionAndVersionNamesTheBuild) {
  const std::string help = lk::app::HelpText();
  for (const char* option : {"--headless", "--seconds S", "--script FILE", "--report FILE", "--data-dir DIR",
                             "--frame-time S", "--seed N", "--scene NAME", "--verbose", "--width W", "--height H",
                             "--fullscreen", "--no-vsync", "--msaa N", "--screenshot FILE", "--trace FILE", "--trace-interval S",
                             "--autopilot", "--help", "--version"}) {
    // A fresh stream for each option, because the search reads the text to its end.
    std::istringstream lines(help);
    int found = 0;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("  " + std::string(option) + " ", 0) == 0) ++found;
    // A line counts only if it starts with two spaces, the option and another space. That closing
    // space keeps "--trace FILE" from matching a longer entry, and a mention inside another
    // option's description doesn't count. Exactly 1 catches both a missing line and a doubled one.
    EXPECT_EQ(found, 1) << option;
  }
  EXPECT_EQ(lk::app::VersionText(), std::string("larkspan ") + LARKSPAN_VERSION);
}

}  // namespace
