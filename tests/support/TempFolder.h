// A fresh temporary folder for one test, under $TMPDIR (else /tmp), removed with everything in it
// when the helper goes out of scope: also when an assertion ends the test early.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace lk::test {

class TempFolder {
 public:
  /// Creates `$TMPDIR/<tag>-XXXXXX`; throws when it cannot (the test then fails with the reason).
  explicit TempFolder(std::string_view tag = "lk") {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base = tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
    std::string pattern = (base / (std::string(tag) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder under " + base.string());
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // A test may have taken its own rights away to provoke an error.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string String() const { return path_.string(); }
  std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

}  // namespace lk::test
