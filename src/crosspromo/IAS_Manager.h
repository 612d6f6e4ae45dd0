// Cross-promotion manager: downloads the banner feeds, leaves out the games already installed
// and the game itself, rotates the main banner of each screen from rebuild to rebuild, picks the
// backscreen banners, and keeps their images in a file cache of its own folder.
//
// Lifecycle: one per scene, published in `Instance` at creation (the most recently created rule:
// each new manager takes the field; one destroyed clears it only while it still holds it); its feeds are downloaded once
// per manager, its decoded images live as long as it does, the cache files and the stored
// rotation positions outlive it. Each family goes not ready -> (run) -> ready; a rebuild asked
// for while a run is going on is ignored, so two runs of one family never overlap.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crosspromo/FeedParser.h"
#include "engine/render/Bitmap.h"
#include "engine/scene/Component.h"
#include "engine/services/Json.h"

namespace lk {
class NetServices;
class WebDownload;
}  // namespace lk

class IAS_Manager final : public lk::Behaviour {
 public:
  using Texture = std::shared_ptr<const lk::Bitmap>;

  std::string_view ClassName() const override { return "IAS_Manager"; }
  const lk::OperationTable* Operations() const override;

  /// The most recently created manager (cleared when that one is destroyed).
  static lk::Ref<IAS_Manager> Instance;

  // -- settings --
  /// This game's package name: main banners whose link contains it are never shown.
  std::string BundleID = "com.Kestrelplay.Larkspan";
  /// Feed of the main family (path "/ad/1.json").
  std::string IAS_AdURL;
  /// Feed of the backscreen family.
  std::string IAS_AdURL_Backscreen;
  /// Screens whose images are loaded; empty means all.
  std::vector<int> includedScreenIDs;
  /// Keep the rotation position of screen 1 to 5 in the preference store.
  bool isAd1 = false, isAd2 = false, isAd3 = false, isAd4 = false, isAd5 = false;
  /// Load an image from its cache file when the file exists.
  bool UseCaching = true;
  /// Number of backscreen banners. [Limit: >= 0]
  int Backscreen_AdLimit = 3;
  /// Lets the diagnostic lines of DebugLog reach the log (off in the game).
  bool LoggingEnabled = false;
  /// Largest cache file read back. [bytes]
  std::size_t maxCacheFileBytes = 8u << 20;
  /// Cache files unused for this long are deleted by the clean-up. [s]
  double cacheMaxAgeSeconds = 30.0 * 24 * 3600;

  // -- state (read by the banner slots, the report and tests) --
  bool Main_IASReady = false, Backscreen_IASReady = false;
  float MainLastUpdated = 0.0f, BackscreenLastUpdated = 0.0f;
  std::vector<std::string> Main_BannerURLs, Main_BannerImageURLs;
  std::vector<Texture> Main_BannerTextures;
  std::vector<std::string> Backscreen_BannerURLs, Backscreen_BannerImageURLs;
  std::vector<Texture> Backscreen_BannerTextures;
  std::vector<std::string> InstalledApps;
  std::map<std::string, std::int32_t> CachedURLs;
  std::map<std::string, Texture> CachedTextures;
  bool CacheCleanedThisSession = false;
  /// Times each family became ready.
  int mainGeneration = 0, backscreenGeneration = 0;
  /// Calls of ResetMainBanners so far (ignored ones included).
  int mainBannerResets = 0;
  /// Feed and image fetches from their own addresses (cache files not counted).
  int downloads = 0;
  /// Of those, image fetches.
  int imageDownloads = 0;
  /// Images read back from cache files.
  int cacheLoads = 0;

  /// Image number `bannerIndex` (1-based) of a family; nullptr when there is none of that number.
  Texture GetAdTexture(int bannerIndex, bool isBackscreen);
  /// Click link number `bannerIndex` (1-based) of a family; "" when there is none of that number.
  std::string GetAdURL(int bannerIndex, bool isBackscreen);
  void ResetMainBanners();
  void ResetBackscreenBanners();
  bool NeedToDownload(const std::string& URL, std::int32_t TimeStamp) const;
  void SetCachedTexture(const std::string& URL, std::int32_t TimeStamp, Texture DLTexture);
  void CleanOldCacheData();
  void UpdateInstalledPackages();
  void DebugLog(const std::string& Message);
  /// Downloads `URL`, waits for it and discards it (no caller in the game).
  void ProcessRequest(const std::string& URL);
  /// Opens a banner link outside the game by the game's link rule; false when refused.
  bool OpenLink(const std::string& link);
  /// True for the blank image an unloaded banner shows.
  bool IsBlank(const Texture& t) const { return !t || t == blank_; }
  /// The cache folder ("" when there is none).
  std::string CacheFolder() const;

 protected:
  void OnCreate() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  using Slot = crosspromo::FeedSlot;
  struct Feed {
    bool loaded = false;
    std::vector<Slot> slots;
  };

  /// One run of a family (main or backscreen): the feed (once per manager), the choice of
  /// banners, their images, then ready.
  lk::Task FetchBanners(bool main);
  /// Fill the family's link and image lists from its feed; false (logged) when the feed is refused.
  bool ChooseMainBanners();
  bool ChooseBackscreenBanners();
  lk::Task ProcessRequestSequence(std::string URL);
  struct ParsedFeed {
    bool ok = false;
    std::vector<Slot> slots;
    crosspromo::FeedNotes notes;
    std::string error;
  };
  /// Parses a feed's text into its slots; touches nothing of the manager (runs on a worker).
  static ParsedFeed ParseFeedText(const lk::JsonReader& reader, std::string text, std::string address);
  /// Keeps a parsed feed, logging what was left out; false (logged) when it is not a usable feed.
  bool TakeFeed(ParsedFeed parsed, const std::string& address, Feed& out, const char* family);
  /// Starts the image step for `url`: true when `out` is already set (memory cache, file cache,
  /// or a failure), false when `pending` must be awaited and then given to FinishImage.
  bool BeginImage(const std::string& url, bool main, Texture& out, std::shared_ptr<lk::WebDownload>& pending);
  Texture FinishImage(const std::string& url, bool main, const lk::WebDownload& d);
  void OnIASComplete();
  std::string CurrentFeed(const std::string& own) const;

  lk::NetServices* services_ = nullptr;
  Texture blank_;
  Feed mainFeed_, backscreenFeed_;
  /// Image addresses that failed this session: not fetched again until the next start.
  std::set<std::string> failedImages_;
  /// Image fetches on their way, by address.
  std::map<std::string, std::weak_ptr<lk::WebDownload>> inflight_;
  // Frame of the last picture read or decoded: both image loops share one picture per frame.
  std::uint64_t pictureFrame_ = ~std::uint64_t{0};
  bool PictureDoneThisFrame() const;
  /// `url` is on the network and the network is not reachable (or the game runs offline): no
  /// request goes out; files (the bundled feed, the cache) still serve.
  bool Offline(const std::string& url) const;
};
