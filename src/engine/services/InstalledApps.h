// The installed-application lister: on a phone the package lister plug-in, on the desktop the
// application ids of the installed desktop entries.
#pragma once

#include <string>
#include <string_view>

namespace lk {

class PackageLister {
 public:
  virtual ~PackageLister() = default;
  /// Ids of the installed apps that match `search` (case-insensitive substring), each followed
  /// by ","; empty when none.
  virtual std::string GetPackageList(std::string_view search) = 0;
  /// The display density [dots per inch]; negative when unknown.
  virtual int GetDensity() { return -1; }
};

}  // namespace lk
