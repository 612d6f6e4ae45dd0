// Application services: quitting, keeping the screen awake, opening outside addresses, network
// reachability and the data folder. One real implementation per kind of run (desktop, headless).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lk {

/// The store's web pages that market:// addresses open on a machine without a store app.
struct StorePages {
  /// market://details?id=ID opens this followed by ID.
  std::string details = "https://apps.kestrelplay.example/details?id=";
  /// market://search?q=Q opens this followed by Q (percent-encoded).
  std::string search = "https://apps.kestrelplay.example/search?q=";
};

class Application {
 public:
  /// Where market:// addresses lead (a setting).
  StorePages storePages;
  virtual ~Application() = default;
  /// Asks the run to end after the current frame.
  virtual void Quit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }
  /// Keeps the display from dimming or sleeping while true.
  virtual void SetScreenAwake(bool awake) { screenAwake_ = awake; }
  bool ScreenAwake() const { return screenAwake_; }
  /// Opens an outside address in the browser or store. Only http, https and market addresses are
  /// opened; anything else is refused with a log line. False when refused or it failed.
  virtual bool OpenURL(std::string_view url) = 0;
  /// True while the network is reachable.
  virtual bool InternetReachable() const { return true; }
  /// The folder of the player's data (preference store, logs).
  virtual const std::filesystem::path& DataFolder() const = 0;

 private:
  bool quitRequested_ = false;
  bool screenAwake_ = false;
};

/// True for addresses the game may hand to the desktop: http:// or https:// with a host, or
/// market:// with a path; no control characters or spaces, and not starting with '-'.
bool IsOpenableAddress(std::string_view url);

/// The address to hand to a desktop browser for `url`: an openable http or https address as it
/// is; market://details?id=ID (ID of letters, digits, '.', '_') as the store's details page;
/// market://search?q=Q as its search page; empty for anything else.
std::string DesktopAddressFor(std::string_view url, const StorePages& pages);

}  // namespace lk
