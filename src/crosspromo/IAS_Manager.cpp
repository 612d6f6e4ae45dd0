#include "crosspromo/IAS_Manager.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "crosspromo/BannerFiles.h"
#include "crosspromo/FeedParser.h"
#include "crosspromo/JarLoader.h"
#include "engine/services/Files.h"
#include "engine/services/NetServices.h"
#include "engine/scene/Runtime.h"

using crosspromo::CacheFileName;
using crosspromo::SplitImageAddress;

lk::Ref<IAS_Manager> IAS_Manager::Instance;

namespace {

constexpr int kBlankSize = 100;

// The caller keeps the download alive while it waits. Only a plain pointer is captured: GCC 12
// destroys captured objects of a co_await operand twice.
lk::WaitAwaiter AwaitDownload(const lk::WebDownload* d) {
  return lk::WaitUntil([d] { return d->Done(); });
}

const char* Flag(bool b) { return b ? "True" : "False"; }

// The app id of a link for de-duplication: the text between its first and second "=" (to the
// end without a second one). A link without "=" (or with nothing after it) counts as itself.
std::string AppId(const std::string& link) {
  const std::size_t eq = link.find('=');
  if (eq == std::string::npos) return link;
  std::string id = link.substr(eq + 1);
  id = id.substr(0, id.find('='));
  return id.empty() ? link : id;
}

}  // namespace

const lk::OperationTable* IAS_Manager::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<IAS_Manager>()
                                              .Add("ResetMainBanners", &IAS_Manager::ResetMainBanners)
                                              .Add("ResetBackscreenBanners", &IAS_Manager::ResetBackscreenBanners)
                                              .Add("CleanOldCacheData", &IAS_Manager::CleanOldCacheData)
                                              .Build();
  return &table;
}

void IAS_Manager::OnCreate() {
  Instance = this;
  blank_ = std::make_shared<lk::Bitmap>(lk::Bitmap::Blank(kBlankSize, kBlankSize));
  DebugLog("IAS Manager is awake!");
}

void IAS_Manager::OnDestroy() {
  if (Instance.Get() == this) Instance = nullptr;
}

void IAS_Manager::DebugLog(const std::string& Message) {
  if (LoggingEnabled) GetLog().Info(Message);
}

std::string IAS_Manager::CacheFolder() const {
  return services_ ? services_->bannerCache.string() : std::string();
}

std::string IAS_Manager::CurrentFeed(const std::string& own) const {
  return services_ && !services_->promoFeed.empty() ? services_->promoFeed : own;
}

void IAS_Manager::Start() {
  services_ = lk::NetServices::Find(GetRuntime());
  if (!services_ || !services_->web || !services_->json || !services_->images) {
    GetLog().Warning("Cross-promotion: no web, JSON or image service installed; no banners this run");
    services_ = nullptr;
    return;
  }
  UpdateInstalledPackages();
  StartSequence(FetchMainBanners({}));
  StartSequence(FetchBackscreenBanners(false));
}

void IAS_Manager::Update() {
  // A debugging aid on machines with a keyboard.
  if (GetRuntime().GetInput().GetKeyDown("G")) ResetMainBanners();
}

bool IAS_Manager::Installed(const std::string& adurl) const {
  for (const std::string& app : InstalledApps)
    if (!app.empty() && adurl.find(app) != std::string::npos) return true;
  return false;
}

bool IAS_Manager::ParseFeed(const lk::WebDownload& d, const std::string& address, Feed& out, const char* family) {
  std::string error;
  std::optional<lk::JsonValue> doc = services_->json->Parse(d.Text(), error);
  std::vector<crosspromo::FeedSlot> slots;
  if (!doc || !crosspromo::ParseFeedSlots(*doc, address, slots, error)) {
    GetLog().Warning(std::string("Cross-promotion ") + family + " feed " + address + " refused: " + error);
    return false;
  }
  out.slots = std::move(slots);
  out.loaded = true;
  return true;
}

lk::Task IAS_Manager::FetchMainBanners(std::vector<bool> SkipInstalledCheck) {
  // Each pass of this loop is one run; a re-run (for screens whose candidates are all
  // installed) replaces its parent. One re-run is enough: a screen still empty after it holds
  // only this game's own banners and stays empty.
  for (int run = 0;; ++run) {
    DebugLog(run == 0 ? "Fetching main banners.." : "Fetching main banners..(This is a re-run to include apps already installed)");
    if (!mainFeed_.loaded) {
      const std::string address = CurrentFeed(IAS_AdURL);
      ++downloads;
      std::shared_ptr<lk::WebDownload> d = services_->web->Get(address);
      co_await AwaitDownload(d.get());
      if (!d->Error().empty()) {
        GetLog().Warning("Cross-promotion main feed " + address + " not loaded: " + d->Error());
        co_return;
      }
      if (!ParseFeed(*d, address, mainFeed_, "main")) co_return;
      std::reverse(mainFeed_.slots.begin(), mainFeed_.slots.end());
    }
    const std::vector<Slot>& slots = mainFeed_.slots;
    auto usable = [&](const Slot& s) {
      if (s.adurl.find(BundleID) != std::string::npos) return false;
      const std::size_t k = static_cast<std::size_t>(s.screen - 1);
      const bool skip = k < SkipInstalledCheck.size() && SkipInstalledCheck[k];
      return skip || !Installed(s.adurl);
    };
    // First pass: the screens in order (after the reversal the k-th screen met is screen k),
    // each with its usable candidates.
    struct Grouping {
      int ScreenID = 0;
      std::vector<std::size_t> slots;  // indices of the usable candidates
    };
    std::vector<Grouping> groupings;
    int previous = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const Slot& s = slots[i];
      if (s.screen != previous) {
        groupings.emplace_back();
        if (static_cast<std::size_t>(s.screen) > groupings.size()) {
          GetLog().Warning("Cross-promotion main feed " + CurrentFeed(IAS_AdURL) + " refused: screen " + std::to_string(s.screen) +
                           " comes out of order; no main banners");
          co_return;
        }
        groupings[static_cast<std::size_t>(s.screen - 1)].ScreenID = s.screen;
        previous = s.screen;
      }
      if (usable(s)) groupings[static_cast<std::size_t>(s.screen - 1)].slots.push_back(i);
    }
    bool rerun = false;
    for (const Grouping& g : groupings) {
      if (g.slots.empty()) {
        SkipInstalledCheck.push_back(true);
        if (run == 0) {
          GetLog().Info("All games in slot installed (Main) Screen ID: " + std::to_string(g.ScreenID));
          rerun = true;
        }
      } else {
        SkipInstalledCheck.push_back(false);
      }
    }
    if (rerun) continue;

    // Second pass: each screen moves on to its next candidate.
    for (std::size_t k = 0; k < groupings.size(); ++k) {
      const Grouping& g = groupings[k];
      if (g.slots.empty()) {
        // Keeps entry k for screen k + 1: this screen has nothing to show.
        Main_BannerURLs.emplace_back();
        Main_BannerImageURLs.emplace_back();
        continue;
      }
      const int screen = static_cast<int>(k) + 1;
      const std::string key = "IAS_ADSlot_" + std::to_string(screen - 1);
      const std::int64_t stored = GetRuntime().Prefs().GetInt(key, 0);
      const std::int64_t size = static_cast<std::int64_t>(g.slots.size());
      std::int64_t position = 0;
      if (stored < -1 || stored >= size) {
        GetLog().Warning("Stored rotation " + key + " = " + std::to_string(stored) + " is outside the " +
                         std::to_string(size) + " candidates of screen " + std::to_string(screen) + "; starting again at 0");
      } else {
        position = stored + 1 < size ? stored + 1 : 0;
      }
      const bool keep[] = {isAd1, isAd2, isAd3, isAd4, isAd5};
      if (screen <= 5 && keep[screen - 1]) GetRuntime().Prefs().SetInt(key, static_cast<std::int32_t>(position));
      const Slot& chosen = slots[g.slots[static_cast<std::size_t>(position)]];
      Main_BannerURLs.push_back(chosen.adurl);
      Main_BannerImageURLs.push_back(chosen.imgurl);
    }
    break;
  }

  // Images.
  for (std::size_t i = 0; i < Main_BannerURLs.size(); ++i) {
    Main_BannerTextures.push_back(blank_);
    const int screen = static_cast<int>(i) + 1;
    if (!includedScreenIDs.empty() &&
        std::find(includedScreenIDs.begin(), includedScreenIDs.end(), screen) == includedScreenIDs.end())
      continue;
    if (Main_BannerImageURLs[i].empty()) continue;
    Texture t;
    std::shared_ptr<lk::WebDownload> pending;
    // One picture read or decoded per frame for both loops (a screen of cached banners took 3 ms
    // in one frame); a picture already in memory waits only when another was done this frame.
    while (PictureDoneThisFrame()) co_await lk::WaitNextFrame();
    if (!BeginImage(Main_BannerImageURLs[i], true, t, pending)) {
      co_await AwaitDownload(pending.get());
      while (PictureDoneThisFrame()) co_await lk::WaitNextFrame();
      t = FinishImage(Main_BannerImageURLs[i], true, *pending);
    }
    Main_BannerTextures[i] = t ? t : blank_;
  }
  co_await lk::WaitEndOfFrame();
  Main_IASReady = true;
  ++mainGeneration;
  MainLastUpdated = static_cast<float>(GetRuntime().GetTime().GameTime());
  DebugLog("Main IAS marked as ready!");
  DebugLog("A set of IAS ads has completed loading!");
  OnIASComplete();
}

lk::Task IAS_Manager::FetchBackscreenBanners(bool SkipInstalledCheck) {
  for (;;) {
    DebugLog(!SkipInstalledCheck ? "Fetching backscreen banners.."
                                 : "Fetching backscreen banners..(This is a re-run to include apps already installed)");
    if (!backscreenFeed_.loaded) {
      const std::string address = CurrentFeed(IAS_AdURL_Backscreen);
      ++downloads;
      std::shared_ptr<lk::WebDownload> d = services_->web->Get(address);
      co_await AwaitDownload(d.get());
      if (!d->Error().empty()) {
        GetLog().Warning("Cross-promotion backscreen feed " + address + " not loaded: " + d->Error());
        co_return;
      }
      if (!ParseFeed(*d, address, backscreenFeed_, "backscreen")) co_return;
    }
    for (const Slot& s : backscreenFeed_.slots) {
      GetLog().Info(std::to_string(s.screen));
      if (!SkipInstalledCheck && Installed(s.adurl)) continue;
      bool duplicate = false;
      for (const std::string& accepted : Backscreen_BannerURLs)
        if (s.adurl.find(AppId(accepted)) != std::string::npos) duplicate = true;
      if (duplicate) continue;
      Backscreen_BannerURLs.push_back(s.adurl);
      Backscreen_BannerImageURLs.push_back(s.imgurl);
    }
    if (!SkipInstalledCheck && static_cast<int>(Backscreen_BannerURLs.size()) < Backscreen_AdLimit) {
      DebugLog("Less than " + std::to_string(Backscreen_AdLimit) + " games in slot installed (Backscreen)");
      SkipInstalledCheck = true;
      continue;
    }
    break;
  }
  // Shuffle, in step.
  const int count = static_cast<int>(Backscreen_BannerURLs.size());
  for (int i = 0; i < count - 1; ++i) {
    const int j = GetRuntime().GetRandom().Range(i, count);
    std::swap(Backscreen_BannerURLs[static_cast<std::size_t>(i)], Backscreen_BannerURLs[static_cast<std::size_t>(j)]);
    std::swap(Backscreen_BannerImageURLs[static_cast<std::size_t>(i)], Backscreen_BannerImageURLs[static_cast<std::size_t>(j)]);
  }
  // Only as many images as there are links (a short feed has fewer than the limit).
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(0, Backscreen_AdLimit)), Backscreen_BannerURLs.size());
  for (std::size_t i = 0; i < n; ++i) {
    Texture t;
    std::shared_ptr<lk::WebDownload> pending;
    while (PictureDoneThisFrame()) co_await lk::WaitNextFrame();
    if (!BeginImage(Backscreen_BannerImageURLs[i], false, t, pending)) {
      co_await AwaitDownload(pending.get());
      while (PictureDoneThisFrame()) co_await lk::WaitNextFrame();
      t = FinishImage(Backscreen_BannerImageURLs[i], false, *pending);
    }
    Backscreen_BannerTextures.push_back(t ? t : blank_);
    DebugLog("test>>>>>>" + std::to_string(Backscreen_BannerTextures.size()));
  }
  co_await lk::WaitEndOfFrame();
  Backscreen_IASReady = true;
  ++backscreenGeneration;
  BackscreenLastUpdated = static_cast<float>(GetRuntime().GetTime().GameTime());
  DebugLog("Backscreen IAS marked as ready!");
  DebugLog("A set of IAS ads has completed loading!");
  OnIASComplete();
}

bool IAS_Manager::PictureDoneThisFrame() const { return pictureFrame_ == GetRuntime().GetTime().FrameCount(); }

bool IAS_Manager::BeginImage(const std::string& url, bool main, Texture& out, std::shared_ptr<lk::WebDownload>& pending) {
  const std::string tag = main ? "(Main)" : "(Backscreen)";
  const crosspromo::ImageAddress a = SplitImageAddress(url);
  if (!NeedToDownload(a.base, a.timestamp)) {
    out = CachedTextures[a.base];
    return true;
  }
  if (failedImages_.count(url)) {
    out = blank_;
    return true;
  }
  const std::filesystem::path& cache = services_->bannerCache;
  const crosspromo::CacheName name = CacheFileName(a.base, a.timestamp);
  if (!main) {
    DebugLog("Filename: " + name.stem);
    DebugLog("Filetype: " + name.extension);
    DebugLog("FullFilename: " + name.file);
    DebugLog("LocalName: " + (cache / name.file).string());
  }
  if (!cache.empty() && UseCaching && lk::PlainFileExists(cache, name.file)) {
    DebugLog(main ? "A local file was found and caching is enabled! (Main)" : "A local file was found and caching is enabled!");
    std::vector<std::uint8_t> bytes;
    std::string error;
    std::optional<lk::Bitmap> image;
    pictureFrame_ = GetRuntime().GetTime().FrameCount();
    if (lk::ReadPlainFile(cache, name.file, bytes, maxCacheFileBytes, error)) image = services_->images->Decode(bytes, error);
    if (image) {
      ++cacheLoads;
      DebugLog("IAS Image " + tag + " SettingLastWriteTime!");
      if (!lk::SetLastWriteTime(cache, name.file, std::chrono::system_clock::now(), error))
        DebugLog("IAS Image " + tag + " File IO Exception with set last write time: " + error);
      out = std::make_shared<lk::Bitmap>(std::move(*image));
      SetCachedTexture(a.base, a.timestamp, out);
      return true;
    }
    // A damaged cache file: deleted, and the image fetched again from its address.
    DebugLog("IAS Image " + tag + " is corrupt and will be deleted!");
    GetLog().Warning("Cross-promotion cache file " + (cache / name.file).string() + " is damaged (" + error +
                     "); deleted and downloaded again");
    if (std::string failed; !lk::DeleteEntry(cache, name.file, failed))
      GetLog().Warning("Cross-promotion cache file " + (cache / name.file).string() + " cannot be deleted: " + failed);
  }
  DebugLog(main ? "Re-downloading (main) banner from URL: " + url : "Re-downloading banner from URL: " + url);
  // Both families may ask for the same image in the same frame: one fetch serves them.
  if (auto it = inflight_.find(url); it != inflight_.end()) {
    if (auto shared = it->second.lock()) {
      pending = std::move(shared);
      return false;
    }
  }
  ++downloads;
  ++imageDownloads;
  pending = services_->web->Get(url);
  inflight_[url] = pending;
  return false;
}

IAS_Manager::Texture IAS_Manager::FinishImage(const std::string& url, bool main, const lk::WebDownload& d) {
  const std::string tag = main ? "(Main)" : "(Backscreen)";
  const crosspromo::ImageAddress a = SplitImageAddress(url);
  inflight_.erase(url);
  // The other family's wait on a shared fetch already did the work.
  if (failedImages_.count(url)) return blank_;
  if (auto it = CachedURLs.find(a.base); it != CachedURLs.end() && it->second == a.timestamp) return CachedTextures[a.base];
  std::string error;
  pictureFrame_ = GetRuntime().GetTime().FrameCount();
  std::optional<lk::Bitmap> image = d.Image(*services_->images, error);
  if (!image) {
    // Nothing of a failed download is kept; the address is not tried again this session.
    DebugLog("IAS Image " + tag + " Error: " + error);
    GetLog().Warning("Cross-promotion image " + url + " not loaded: " + error);
    failedImages_.insert(url);
    return blank_;
  }
  const std::filesystem::path& cache = services_->bannerCache;
  if (!cache.empty()) {
    const crosspromo::CacheName name = CacheFileName(a.base, a.timestamp);
    DebugLog("IAS Image " + tag + " WritingAllBytes!");
    std::string werr;
    if (!lk::WriteFileReplacing(cache, name.file, d.Bytes(), werr))
      GetLog().Warning("Cross-promotion cache file not written: " + werr);
  }
  Texture t = std::make_shared<lk::Bitmap>(std::move(*image));
  SetCachedTexture(a.base, a.timestamp, t);
  return t;
}

bool IAS_Manager::NeedToDownload(const std::string& URL, std::int32_t TimeStamp) const {
  auto it = CachedURLs.find(URL);
  if (it == CachedURLs.end()) {
    const_cast<IAS_Manager*>(this)->DebugLog("We need to download " + URL + " because we haven't cached it yet!");
    return true;
  }
  if (it->second != TimeStamp) {
    const_cast<IAS_Manager*>(this)->DebugLog("We need to re-download " + URL + " because it's out of date!");
    return true;
  }
  const_cast<IAS_Manager*>(this)->DebugLog("Don't need to re-download " + URL +
                                           " because we have it stored in a list and the timestamp is up to date!");
  return false;
}

void IAS_Manager::SetCachedTexture(const std::string& URL, std::int32_t TimeStamp, Texture DLTexture) {
  CachedTextures[URL] = std::move(DLTexture);
  CachedURLs[URL] = TimeStamp;
}

void IAS_Manager::OnIASComplete() {
  UpdateInstalledPackages();
  if (Main_IASReady && Backscreen_IASReady && !CacheCleanedThisSession) CleanOldCacheData();
}

void IAS_Manager::CleanOldCacheData() {
  CacheCleanedThisSession = true;
  DebugLog("Cleaning old cache data!");
  if (!services_ || services_->bannerCache.empty()) {
    DebugLog("Application data path was null or empty!");
    return;
  }
  const std::filesystem::path& cache = services_->bannerCache;
  const std::vector<lk::FolderEntry> entries = lk::ListFolder(cache);
  if (entries.empty()) {
    DebugLog("No files found in data directory! (Probably a clean install)");
    return;
  }
  // Only the cache's own files, never a link, a folder or anything of another name: whatever
  // else sits in the folder is not ours to delete.
  const auto now = std::chrono::system_clock::now();
  const auto maxAge = std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(cacheMaxAgeSeconds));
  int removed = 0;
  for (const lk::FolderEntry& e : entries) {
    if (!e.regularFile || !crosspromo::IsCacheFileName(e.name) || now - e.lastWrite < maxAge) continue;
    std::string error;
    if (lk::DeleteEntry(cache, e.name, error))
      ++removed;
    else
      GetLog().Warning("Cross-promotion clean-up: " + error);
  }
  if (removed > 0) GetLog().Info("Cross-promotion clean-up removed " + std::to_string(removed) + " old banner images");
}

void IAS_Manager::ResetMainBanners() {
  ++mainBannerResets;
  if (!Main_IASReady) return;
  DebugLog("Resetting main banners");
  Main_IASReady = false;
  Main_BannerURLs.clear();
  Main_BannerImageURLs.clear();
  Main_BannerTextures.clear();
  StartSequence(FetchMainBanners({}));
}

void IAS_Manager::ResetBackscreenBanners() {
  if (!Backscreen_IASReady) return;
  DebugLog("Resetting backscreen banners");
  Backscreen_IASReady = false;
  Backscreen_BannerURLs.clear();
  Backscreen_BannerImageURLs.clear();
  Backscreen_BannerTextures.clear();
  StartSequence(FetchBackscreenBanners(false));
}

IAS_Manager::Texture IAS_Manager::GetAdTexture(int bannerIndex, bool isBackscreen) {
  GetLog().Info("GetAdTexture requested! bannerIndex:" + std::to_string(bannerIndex) + ", isBackscreen:" + Flag(isBackscreen));
  GetLog().Info("COUNT IS>>>>>>>>>>>>>>" + std::to_string(Backscreen_BannerTextures.size()));
  const auto& list = isBackscreen ? Backscreen_BannerTextures : Main_BannerTextures;
  if (bannerIndex < 1 || static_cast<std::size_t>(bannerIndex) > list.size()) return nullptr;
  return list[static_cast<std::size_t>(bannerIndex - 1)];
}

std::string IAS_Manager::GetAdURL(int bannerIndex, bool isBackscreen) {
  DebugLog("GetAdURL requested! bannerIndex:" + std::to_string(bannerIndex) + ", isBackscreen:" + Flag(isBackscreen));
  GetLog().Info("BannerIndex>>>>>>>>>>>" + std::to_string(bannerIndex));
  const auto& list = isBackscreen ? Backscreen_BannerURLs : Main_BannerURLs;
  std::string url;
  if (bannerIndex >= 1 && static_cast<std::size_t>(bannerIndex) <= list.size()) url = list[static_cast<std::size_t>(bannerIndex - 1)];
  DebugLog("GetAdURL return URL: " + url);
  return url;
}

void IAS_Manager::ProcessRequest(const std::string& URL) {
  if (services_) StartSequence(ProcessRequestSequence(URL));
}

lk::Task IAS_Manager::ProcessRequestSequence(std::string URL) {
  std::shared_ptr<lk::WebDownload> d = services_->web->Get(URL);
  co_await AwaitDownload(d.get());
}

bool IAS_Manager::OpenLink(const std::string& link) { return GetRuntime().App().OpenURL(link); }

void IAS_Manager::UpdateInstalledPackages() {
  InstalledApps.clear();
  const std::string a = JarLoader::GetPackageList(GetRuntime(), "com.kestrelplay.");
  const std::string b = JarLoader::GetPackageList(GetRuntime(), "com.quillon.");
  if (a.empty() && b.empty()) return;
  auto add = [&](std::string s) -> bool {
    auto trim = [](std::string& t) {
      const auto first = t.find_first_not_of(" \t\r\n");
      if (first == std::string::npos) {
        t.clear();
        return;
      }
      t = t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
    };
    trim(s);
    if (!s.empty()) s.pop_back();  // the trailing ","
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= s.size()) {
      const std::size_t end = std::min(s.find(',', start), s.size());
      std::string e = s.substr(start, end - start);
      trim(e);
      if (!e.empty()) names.push_back(e);
      start = end + 1;
    }
    if (names.empty()) {
      GetLog().Info("Installed package array length was 0");
      return false;
    }
    for (auto& n : names) InstalledApps.push_back(std::move(n));
    return true;
  };
  if (!a.empty()) add(a);
  if (!b.empty()) add(b);
}
