// Installed apps on the desktop: the reverse-DNS application ids of the freedesktop desktop
// entries ("com.example.Game.desktop") in the `applications` folders of $XDG_DATA_HOME and of
// every entry of $XDG_DATA_DIRS (Flatpak exports its apps there too).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/services/InstalledApps.h"

namespace lk {

class DesktopPackageLister final : public PackageLister {
 public:
  /// Folders searched, in order; the default comes from the environment.
  explicit DesktopPackageLister(std::vector<std::filesystem::path> applicationFolders = DefaultFolders(), int dpi = -1)
      : folders_(std::move(applicationFolders)), dpi_(dpi) {}

  std::string GetPackageList(std::string_view search) override;
  /// The density set, else the first display's (when a window is open), else -1.
  int GetDensity() override;
  void SetDensity(int dpi) { dpi_ = dpi; }

  /// $XDG_DATA_HOME (else ~/.local/share) and $XDG_DATA_DIRS (else /usr/local/share:/usr/share),
  /// each followed by "applications".
  static std::vector<std::filesystem::path> DefaultFolders();
  /// The id of a desktop entry file name: "com.example.Game.desktop" gives "com.example.Game";
  /// empty when it is not one (no ".desktop", fewer than two dots, characters outside
  /// letters, digits, '.', '_', '-').
  static std::string ApplicationId(std::string_view fileName);

 private:
  std::vector<std::filesystem::path> folders_;
  int dpi_;
};

}  // namespace lk
