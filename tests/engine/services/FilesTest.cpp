#include "engine/services/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/TempFolder.h"

namespace {

// A FIFO, a link or an oversized file under a cached name is refused without blocking or reading.
TEST(Files, ReadPlainFileRefusesWhatIsNotAPlainFileOfItsSize) {
  lk::test::TempFolder dir("lk-files");
  std::ofstream(dir / "plain") << "12345";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "plain", dir / "link");
  struct Case {
    const char* name;
    std::size_t max;
    bool read;
  };
  for (const Case& c : {Case{"plain", 5, true}, Case{"plain", 4, false}, Case{"fifo", 5, false}, Case{"link", 5, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_EQ(lk::ReadPlainFile(dir.Path(), c.name, bytes, c.max, error), c.read) << error;
    EXPECT_EQ(bytes.size(), c.read ? 5u : 0u);
  }
}

// Game data is read through links (a packaged install may link its files), but only from a
// regular file of its size, and never waiting on a FIFO.
TEST(Files, ReadRegularFileFollowsLinksAndRefusesTheRest) {
  lk::test::TempFolder dir("lk-files");
  std::ofstream(dir / "plain") << "12345";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "plain", dir / "link");
  struct Case {
    const char* name;
    std::size_t max;
    const char* error;  // empty: read
  };
  for (const Case& c : {Case{"plain", 5, ""}, Case{"link", 5, ""}, Case{"plain", 4, "larger than 4 bytes"},
                        Case{"fifo", 5, "not a regular file"}, Case{"absent", 5, "No such file"}}) {
    SCOPED_TRACE(c.name);
    std::string text, error;
    EXPECT_EQ(lk::ReadRegularFile(dir / c.name, text, c.max, error), !*c.error);
    EXPECT_EQ(text, *c.error ? "" : "12345");
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
