/*
 * Fetches the two banner feeds, chooses banners from them and supplies their pictures and links to
 * the handlers. Start launches one FetchBanners sequence per family; a sequence loads its feed if
 * needed, fills the family's link and image lists, obtains the textures one by one and finally
 * raises the ready flag and generation. A reset lowers the flag, empties the lists and launches
 * the sequence again. The families share the texture cache, the running downloads and a budget of
 * one picture per frame. The flag also acts as a lock: resets are ignored while it is down, so a
 * running sequence keeps its lists to itself.
 */
#include "crosspromo/IAS_Manager.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

#include "crosspromo/BannerChoice.h"
#include "crosspromo/BannerFiles.h"
#include "crosspromo/FeedParser.h"
#include "crosspromo/JarLoader.h"
#include "engine/services/Files.h"
#include "engine/services/NetServices.h"
#include "engine/scene/Runtime.h"
#include "progress/ProgressKeys.h"

using crosspromo::CacheFileName;
using crosspromo::SplitImageAddress;

// Set in OnCreate and cleared in OnDestroy; users must check Get() for null, as the handlers do.
lk::Ref<IAS_Manager> IAS_Manager::Instance;

namespace {

// Width and height of the one placeholder bitmap that banners without a picture share.
constexpr int kBlankSize = 100;

// Feeds up to this size are parsed in the frame they arrive (a few milliseconds; the bundled feed
// is 2 KB), so runs stay the same from one to the next; larger ones on a worker. [bytes]
constexpr std::size_t kParseInFrameBytes = 256u << 10;

// The caller keeps the download alive while it waits. Only a plain pointer is captured: GCC 12
// destroys captured objects of a co_await operand twice.
lk::WaitAwaiter AwaitDownload(const lk::WebDownload* d) {
  return lk::WaitUntil([d] { return d->Done(); });
}

const char* Flag(bool b) { return b ? "True" : "False"; }

}  // namespace

const lk::OperationTable* IAS_Manager::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<IAS_Manager>()
                                              .Add("ResetMainBanners", &IAS_Manager::ResetMainBanners)
                                              .Add("ResetBackscreenBanners", &IAS_Manager::ResetBackscreenBanners)
                                              .Add("CleanOldCacheData", &IAS_Manager::CleanOldCacheData)
                                              .Build();
  return &table;
}

// The placeholder is made here, ahead of the sequences that Start launches, because they put it
// into the texture lists.
void IAS_Manager::OnCreate() {
  Instance = this;
  blank_ = std::make_shared<lk::Bitmap>(lk::Bitmap::Blank(kBlankSize, kBlankSize));
  DebugLog("IAS Manager is awake!");
}

void IAS_Manager::OnDestroy() {
  // The comparison keeps a manager created later registered when an earlier one is destroyed after
  // it.
  if (Instance.Get() == this) Instance = nullptr;
}

void IAS_Manager::DebugLog(const std::string& Message) {
  if (LoggingEnabled) GetLog().Info(Message);
}

std::string IAS_Manager::CacheFolder() const {
  return services_ ? services_->bannerCache.string() : std::string();
}

// A feed address set in the services replaces the manager's own one, for both families alike.
std::string IAS_Manager::CurrentFeed(const std::string& own) const {
  return services_ && !services_->promoFeed.empty() ? services_->promoFeed : own;
}

// If one of the three services is missing, services_ goes back to null, so the other methods need
// to test just that pointer. The installed apps are read before the sequences start, because the
// choice of banners depends on them.
void IAS_Manager::Start() {
  services_ = lk::NetServices::Find(GetRuntime());
  if (!services_ || !services_->web || !services_->json || !services_->images) {
    GetLog().Warning("Cross-promotion: no web, JSON or image service installed; no banners this run");
    services_ = nullptr;
    return;
  }
  UpdateInstalledPackages();
  StartSequence(FetchBanners(true));
  StartSequence(FetchBanners(false));
}

void IAS_Manager::Update() {
  // A debugging aid on machines with a keyboard.
  if (GetRuntime().GetInput().GetKeyDown("G")) ResetMainBanners();
}

// Touches no manager state: it works on its own copies of text and address and on the reader,
// which is what lets FetchBanners run it on a worker. Failures come back in `ok` and `error`, and
// the logging is left to TakeFeed on the main thread.
IAS_Manager::ParsedFeed IAS_Manager::ParseFeedText(const lk::JsonReader& reader, std::string text, std::string address) {
  ParsedFeed out;
  std::optional<lk::JsonValue> doc = reader.Parse(text, out.error);
  out.ok = doc && crosspromo::ParseFeedSlots(*doc, address, out.slots, out.error, &out.notes);
  return out;
}

// A refused feed leaves `out` untouched and not loaded. Once `loaded` is set, later rebuilds skip
// the download and choose again from the same slots.
bool IAS_Manager::TakeFeed(ParsedFeed parsed, const std::string& address, Feed& out, const char* family) {
  if (!parsed.ok) {
    GetLog().Warning(std::string("Cross-promotion ") + family + " feed " + address + " refused: " + parsed.error);
    return false;
  }
  // The parser counts slots it passed over too: 40 slots for a single screen give a total of 40
  // but 32 kept, and the warning appears.
  if (parsed.notes.total > parsed.slots.size())
    GetLog().Warning(std::string("Cross-promotion ") + family + " feed " + address + " holds " +
                     std::to_string(parsed.notes.total) + " slots; only the first " +
                     std::to_string(crosspromo::kMaxSlotsPerScreen) + " of each screen are used");
  if (parsed.notes.localImagesRefused > 0)
    GetLog().Warning(std::string("Cross-promotion ") + family + " feed " + address + ": " +
                     std::to_string(parsed.notes.localImagesRefused) +
                     " image addresses that are not http or https refused (a feed from the network shows only "
                     "images from the network)");
  out.slots = std::move(parsed.slots);
  out.loaded = true;
  return true;
}

// Runs across many frames, suspending at each co_await. An early co_return leaves the ready flag
// down, so the handlers do not read half-built lists.
lk::Task IAS_Manager::FetchBanners(bool main) {
  DebugLog(main ? "Fetching main banners.." : "Fetching backscreen banners..");
  Feed& feed = main ? mainFeed_ : backscreenFeed_;
  const char* family = main ? "main" : "backscreen";
  if (!feed.loaded) {
    const std::string address = CurrentFeed(main ? IAS_AdURL : IAS_AdURL_Backscreen);
    if (Offline(address)) {
      GetLog().Warning(std::string("Cross-promotion ") + family + " feed " + address + " not loaded: offline");
      co_return;
    }
    ++downloads;
    std::shared_ptr<lk::WebDownload> d = services_->web->Get(address);
    co_await AwaitDownload(d.get());
    if (!d->Error().empty()) {
      GetLog().Warning(std::string("Cross-promotion ") + family + " feed " + address + " not loaded: " + d->Error());
      co_return;
    }
    ParsedFeed parsed;
    if (d->Bytes().size() <= kParseInFrameBytes) {
      parsed = ParseFeedText(*services_->json, std::string(d->Text()), address);
    } else {
      // A feed of megabytes takes longer to parse than a frame lasts: it is parsed off the frame,
      // into plain slots (at most a few hundred), and taken in on the main thread.
      std::future<ParsedFeed> parsing = std::async(std::launch::async, &IAS_Manager::ParseFeedText,
                                                   std::cref(*services_->json), std::string(d->Text()), address);
      // The worker has its own copy of the text, so the download's memory can be released during
      // the parse.
      d.reset();
      // The future stays in this sequence and the wait merely polls it once per check with a zero
      // timeout, so frames go on. A future from std::async blocks in its destructor until the work
      // is done, which keeps the worker from outliving the sequence.
      const std::future<ParsedFeed>* job = &parsing;
      co_await lk::WaitUntil([job] { return job->wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
      parsed = parsing.get();
    }
    // The reversal below belongs inside this block, since it must happen once per loaded feed:
    // SelectMainBanners needs the screens rising from 1, and reversing the kept slots at the next
    // rebuild would undo that. It also reverses the candidates within a screen.
    if (!TakeFeed(std::move(parsed), address, feed, family)) co_return;
    // The main feed lists its screens from the highest down.
    if (main) std::reverse(feed.slots.begin(), feed.slots.end());
  }
  // The main choice appends to its lists, so they must be empty here; ResetMainBanners sees to
  // that.
  if (!(main ? ChooseMainBanners() : ChooseBackscreenBanners())) co_return;

  // Images: one per link (main: per screen that is loaded and has one), blank until it is there.
  std::vector<std::string>& images = main ? Main_BannerImageURLs : Backscreen_BannerImageURLs;
  std::vector<Texture>& textures = main ? Main_BannerTextures : Backscreen_BannerTextures;
  // Only as many backscreen images as there are links (a short feed has fewer than the limit).
  const std::size_t count = main ? images.size()
                                 : std::min(static_cast<std::size_t>(std::max(0, Backscreen_AdLimit)), images.size());
  // A texture is pushed for each index, wanted or not, so that textures[i] stays paired with the
  // link and image at i.
  for (std::size_t i = 0; i < count; ++i) {
    textures.push_back(blank_);
    const int screen = static_cast<int>(i) + 1;
    // An empty includedScreenIDs admits every screen. With {2, 3} and three main screens, screen 1
    // keeps the placeholder and its image is not fetched. The backscreen family ignores the list.
    const bool wanted = !main || (!images[i].empty() && (includedScreenIDs.empty() ||
                                                         std::find(includedScreenIDs.begin(), includedScreenIDs.end(),
                                                                   screen) != includedScreenIDs.end()));
    if (wanted) {
      const std::string url = images[i];
      Texture t;
      std::shared_ptr<lk::WebDownload> pending;
      // One picture read or decoded per frame for both families (a screen of cached banners took
      // 3 ms in one frame); a picture already in memory waits only when another was done this frame.
      while (PictureDoneThisFrame()) co_await lk::WaitNextFrame();
      // True means `t` is settled already; false means `pending` holds a download to wait for.
      // After that wait the picture budget is checked again, because the other family may have
      // used this frame's turn in the meantime.
      if (!BeginImage(url, main, t, pending)) {
        co_await AwaitDownload(pending.get());
        while (PictureDoneThisFrame()) co_await lk::WaitNextFrame();
        t = FinishImage(url, main, *pending);
      }
      textures[i] = t ? t : blank_;
    }
    if (!main) DebugLog("test>>>>>>" + std::to_string(i + 1));
  }
  co_await lk::WaitEndOfFrame();
  const float now = static_cast<float>(GetRuntime().GetTime().GameTime());
  if (main) {
    // Flag and generation change together, with no suspension between them. The counter lets a
    // handler notice a rebuild even if it never saw the flag down.
    Main_IASReady = true;
    ++mainGeneration;
    MainLastUpdated = now;
  } else {
    Backscreen_IASReady = true;
    ++backscreenGeneration;
    BackscreenLastUpdated = now;
  }
  DebugLog(main ? "Main IAS marked as ready!" : "Backscreen IAS marked as ready!");
  DebugLog("A set of IAS ads has completed loading!");
  OnIASComplete();
}

// Reads the stored position of each screen, lets SelectMainBanners choose, then appends the result
// to the main lists and saves the new positions. stored[k] belongs to screen k + 1. A refused feed
// returns false before anything is appended or saved.
bool IAS_Manager::ChooseMainBanners() {
  lk::PreferenceStore& prefs = GetRuntime().Prefs();
  std::vector<std::int64_t> stored;
  for (int screen = 1; screen <= crosspromo::kMaxScreens; ++screen)
    stored.push_back(prefs.GetInt(progress::AdSlotKey(screen), 0));
  const crosspromo::MainBannerSelection chosen =
      crosspromo::SelectMainBanners(mainFeed_.slots, InstalledApps, stored, BundleID);
  if (chosen.refusedScreen != 0) {
    GetLog().Warning("Cross-promotion main feed " + CurrentFeed(IAS_AdURL) + " refused: screen " +
                     std::to_string(chosen.refusedScreen) + " comes out of order; no main banners");
    return false;
  }
  for (int screen : chosen.allInstalled)
    GetLog().Info("All games in slot installed (Main) Screen ID: " + std::to_string(screen));
  if (!chosen.allInstalled.empty())
    DebugLog("Fetching main banners..(This is a re-run to include apps already installed)");
  // keep[0] to keep[4] stand for screens 1 to 5. A screen whose flag is off, or one above 5, does
  // not save its position, so it gets the same place again at the next rebuild as long as its
  // candidates stay the same.
  const bool keep[] = {isAd1, isAd2, isAd3, isAd4, isAd5};
  for (const crosspromo::MainBannerScreen& c : chosen.screens) {
    // An entry for every screen: entry k stays screen k + 1's, empty when it has nothing to show.
    Main_BannerURLs.push_back(c.adurl);
    // Both entries are added before the position test, since skipping an empty screen would shift
    // the ones after it: GetAdURL finds screen 3 at index 2.
    Main_BannerImageURLs.push_back(c.imgurl);
    if (c.position < 0) continue;
    const std::string key = progress::AdSlotKey(c.screen);
    if (c.storedOutOfRange)
      GetLog().Warning("Stored rotation " + key + " = " + std::to_string(c.stored) + " is outside the " +
                       std::to_string(c.candidates) + " candidates of screen " + std::to_string(c.screen) +
                       "; starting again at 0");
    // With three candidates and a stored 0, successive rebuilds show and save 1, 2, 0, 1. The
    // saved value is a place among the current candidates, so it may point to another banner once
    // the set of installed apps changes.
    if (c.screen <= 5 && keep[c.screen - 1]) prefs.SetInt(key, c.position);
  }
  return true;
}

// Replaces both backscreen lists with a new selection in random order. An empty selection also
// returns true, and the family then becomes ready without banners.
bool IAS_Manager::ChooseBackscreenBanners() {
  crosspromo::BackscreenSelection chosen =
      crosspromo::SelectBackscreenBanners(backscreenFeed_.slots, InstalledApps, Backscreen_AdLimit);
  // Each pass over the feed names the screen of every slot it meets.
  for (int pass = 0; pass < (chosen.reran ? 2 : 1); ++pass) {
    if (pass == 1) {
      DebugLog("Less than " + std::to_string(Backscreen_AdLimit) + " games in slot installed (Backscreen)");
      DebugLog("Fetching backscreen banners..(This is a re-run to include apps already installed)");
    }
    for (const Slot& s : backscreenFeed_.slots) GetLog().Info(std::to_string(s.screen));
  }
  Backscreen_BannerURLs = std::move(chosen.adurls);
  Backscreen_BannerImageURLs = std::move(chosen.imgurls);
  // Shuffle, in step.
  const int count = static_cast<int>(Backscreen_BannerURLs.size());
  // A Fisher-Yates shuffle: place i swaps with a random place from i on, so four banners take
  // three steps. Both lists get the same swap, which keeps a link beside its image. The whole list
  // is mixed before FetchBanners applies the limit, so with six links and a limit of four the four
  // that get pictures vary.
  for (int i = 0; i < count - 1; ++i) {
    const int j = GetRuntime().GetRandom().Range(i, count);
    std::swap(Backscreen_BannerURLs[static_cast<std::size_t>(i)], Backscreen_BannerURLs[static_cast<std::size_t>(j)]);
    std::swap(Backscreen_BannerImageURLs[static_cast<std::size_t>(i)], Backscreen_BannerImageURLs[static_cast<std::size_t>(j)]);
  }
  return true;
}

// Local addresses are not counted as offline, so a bundled feed loads without a connection.
bool IAS_Manager::Offline(const std::string& url) const {
  return crosspromo::IsNetworkAddress(url) && !GetRuntime().App().InternetReachable();
}

// pictureFrame_ is shared by both families. BeginImage and FinishImage set it before they read or
// decode, so a failed attempt uses up the frame's turn as well.
bool IAS_Manager::PictureDoneThisFrame() const { return pictureFrame_ == GetRuntime().GetTime().FrameCount(); }

// Tries the cheapest source first: texture in memory, known failure, cache file, download already
// running, new download. On true `out` is final, possibly the placeholder; on false the caller
// must wait for `pending` and then call FinishImage with the same url.
bool IAS_Manager::BeginImage(const std::string& url, bool main, Texture& out, std::shared_ptr<lk::WebDownload>& pending) {
  const std::string tag = main ? "(Main)" : "(Backscreen)";
  const crosspromo::ImageAddress a = SplitImageAddress(url);
  if (!NeedToDownload(a.base, a.timestamp)) {
    out = CachedTextures[a.base];
    return true;
  }
  // Failures are remembered by the full address, version included, so "banner7.png?1634" is still
  // tried after "banner7.png?1633" has failed.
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
  // An empty cache path means there is no cache folder; the test comes first so that no file is
  // looked up relative to an empty path.
  if (!cache.empty() && UseCaching && lk::PlainFileExists(cache, name.file)) {
    DebugLog(main ? "A local file was found and caching is enabled! (Main)" : "A local file was found and caching is enabled!");
    std::vector<std::uint8_t> bytes;
    std::string error;
    std::optional<lk::Bitmap> image;
    pictureFrame_ = GetRuntime().GetTime().FrameCount();
    // A file that cannot be read and one that cannot be decoded both leave `image` empty and end
    // in the deletion below, with the cause in `error`.
    if (lk::ReadPlainFile(cache, name.file, bytes, maxCacheFileBytes, error)) image = services_->images->Decode(bytes, error);
    if (image) {
      ++cacheLoads;
      DebugLog("IAS Image " + tag + " SettingLastWriteTime!");
      // CleanOldCacheData measures age from the last write, so renewing the time on use keeps
      // images that are still shown. If that fails the image is used all the same.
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
    // A failed deletion does not stop the flow: the image is still requested below.
    if (std::string failed; !lk::DeleteEntry(cache, name.file, failed))
      GetLog().Warning("Cross-promotion cache file " + (cache / name.file).string() + " cannot be deleted: " + failed);
  }
  DebugLog(main ? "Re-downloading (main) banner from URL: " + url : "Re-downloading banner from URL: " + url);
  // Both families may ask for the same image in the same frame: one fetch serves them.
  if (auto it = inflight_.find(url); it != inflight_.end()) {
    // inflight_ does not own the downloads, the waiting sequences do. If lock() finds the download
    // gone, the entry is stale and a new one is started and stored over it.
    if (auto shared = it->second.lock()) {
      pending = std::move(shared);
      return false;
    }
  }
  // Offline: the image stays blank this time; the network may be back for the next rebuild.
  if (Offline(url)) {
    DebugLog("IAS Image " + tag + " not downloaded: offline");
    out = blank_;
    return true;
  }
  ++downloads;
  ++imageDownloads;
  pending = services_->web->Get(url);
  inflight_[url] = pending;
  return false;
}

// Turns a finished download into a texture, in memory and in the cache folder. When both families
// wait on one download each calls this; the first does the work and the second finds the outcome
// in failedImages_ or CachedURLs.
IAS_Manager::Texture IAS_Manager::FinishImage(const std::string& url, bool main, const lk::WebDownload& d) {
  const std::string tag = main ? "(Main)" : "(Backscreen)";
  const crosspromo::ImageAddress a = SplitImageAddress(url);
  // Erased before the outcome is known, so that a later request for this address does not join a
  // download that has ended.
  inflight_.erase(url);
  // The other family's wait on a shared fetch already did the work.
  if (failedImages_.count(url)) return blank_;
  if (auto it = CachedURLs.find(a.base); it != CachedURLs.end() && it->second == a.timestamp) return CachedTextures[a.base];
  std::string error;
  pictureFrame_ = GetRuntime().GetTime().FrameCount();
  // Decoding comes before the cache write, so bytes that are no readable image do not reach the
  // folder.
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
    // The downloaded bytes are stored as received, not encoded again. A failed write costs a new
    // download in a later run, while this run goes on with the texture in memory.
    if (!lk::WriteFileReplacing(cache, name.file, d.Bytes(), werr))
      GetLog().Warning("Cross-promotion cache file not written: " + werr);
  }
  Texture t = std::make_shared<lk::Bitmap>(std::move(*image));
  SetCachedTexture(a.base, a.timestamp, t);
  return t;
}

// True unless this base address is in memory with exactly this version. The test is for a
// difference, not for a newer number: with 1633 in memory, both 1700 and 1600 ask for a new image.
// URL is the address without its "?" part, the key that SetCachedTexture uses.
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

// Both maps must change together: BeginImage and FinishImage check CachedURLs and then read
// CachedTextures without a further test. A new version replaces the old texture here, while banner
// lists that still share the old one keep it alive.
void IAS_Manager::SetCachedTexture(const std::string& URL, std::int32_t TimeStamp, Texture DLTexture) {
  CachedTextures[URL] = std::move(DLTexture);
  CachedURLs[URL] = TimeStamp;
}

// Runs at the end of each successful rebuild. The fresh list of installed apps serves the next
// choice, not the one just made. The clean-up waits for both families, by which time the cached
// images in use have had their file times renewed.
void IAS_Manager::OnIASComplete() {
  UpdateInstalledPackages();
  if (Main_IASReady && Backscreen_IASReady && !CacheCleanedThisSession) CleanOldCacheData();
}

void IAS_Manager::CleanOldCacheData() {
  // Set before the early returns, so a missing or empty folder also counts as done and
  // OnIASComplete does not call again.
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
  // The age limit is given in seconds as a floating-point number and converted to the clock's own
  // unit, so it can be compared with the difference of two time points.
  const auto maxAge = std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(cacheMaxAgeSeconds));
  int removed = 0;
  for (const lk::FolderEntry& e : entries) {
    // With a limit of 100 seconds, a file written 99 seconds ago stays and one written 100 seconds
    // ago goes. A write time in the future gives a negative age and the file is kept.
    if (!e.regularFile || !crosspromo::IsCacheFileName(e.name) || now - e.lastWrite < maxAge) continue;
    std::string error;
    if (lk::DeleteEntry(cache, e.name, error))
      ++removed;
    else
      GetLog().Warning("Cross-promotion clean-up: " + error);
  }
  if (removed > 0) GetLog().Info("Cross-promotion clean-up removed " + std::to_string(removed) + " old banner images");
}

// Moves the main banners on to their next rotation positions. A call during a rebuild is counted
// but otherwise ignored. The flag must drop before the lists are cleared and the sequence starts,
// so that a second call cannot start another sequence on the same lists.
void IAS_Manager::ResetMainBanners() {
  ++mainBannerResets;
  if (!Main_IASReady) return;
  DebugLog("Resetting main banners");
  Main_IASReady = false;
  Main_BannerURLs.clear();
  Main_BannerImageURLs.clear();
  Main_BannerTextures.clear();
  StartSequence(FetchBanners(true));
}

// Builds the backscreen set again from the loaded feed, which brings a new shuffle and takes
// account of apps installed since. Guarded by its flag in the same way as ResetMainBanners.
void IAS_Manager::ResetBackscreenBanners() {
  if (!Backscreen_IASReady) return;
  DebugLog("Resetting backscreen banners");
  Backscreen_IASReady = false;
  Backscreen_BannerURLs.clear();
  Backscreen_BannerImageURLs.clear();
  Backscreen_BannerTextures.clear();
  StartSequence(FetchBanners(false));
}

// bannerIndex counts from 1. Outside the list the result is null, which a handler takes as "try
// again next frame"; a banner without a picture returns the placeholder instead, which the handler
// accepts as loaded.
IAS_Manager::Texture IAS_Manager::GetAdTexture(int bannerIndex, bool isBackscreen) {
  GetLog().Info("GetAdTexture requested! bannerIndex:" + std::to_string(bannerIndex) + ", isBackscreen:" + Flag(isBackscreen));
  GetLog().Info("COUNT IS>>>>>>>>>>>>>>" + std::to_string(Backscreen_BannerTextures.size()));
  const auto& list = isBackscreen ? Backscreen_BannerTextures : Main_BannerTextures;
  if (bannerIndex < 1 || static_cast<std::size_t>(bannerIndex) > list.size()) return nullptr;
  return list[static_cast<std::size_t>(bannerIndex - 1)];
}

// Returns an empty string for an index outside the list and for a main screen without a candidate;
// the click handler then opens nothing.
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
  // The check belongs here because the sequence uses services_ without testing it.
  if (services_) StartSequence(ProcessRequestSequence(URL));
}

// Requests the address and drops both the answer and any error. URL is taken by value so that the
// text lives in the coroutine's frame; a reference could dangle once ProcessRequest has returned.
lk::Task IAS_Manager::ProcessRequestSequence(std::string URL) {
  if (Offline(URL)) co_return;
  std::shared_ptr<lk::WebDownload> d = services_->web->Get(URL);
  co_await AwaitDownload(d.get());
}

bool IAS_Manager::OpenLink(const std::string& link) { return GetRuntime().App().OpenURL(link); }

// Rebuilds InstalledApps from two package lists, one per name prefix. The old entries go first, so
// if both lists are empty no app counts as installed.
void IAS_Manager::UpdateInstalledPackages() {
  InstalledApps.clear();
  const std::string a = JarLoader::GetPackageList(GetRuntime(), "com.kestrelplay.");
  const std::string b = JarLoader::GetPackageList(GetRuntime(), "com.quillon.");
  if (a.empty() && b.empty()) return;
  // "app.a, app.b," is trimmed, loses its last character and is split into "app.a" and "app.b".
  // The list has to end in a comma, because the last character is removed without a look at it:
  // "app.a,app.b" would give "app.a" and "app.".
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
    // min() turns "no comma found" into the end of the text. The last piece then sets start to
    // size + 1, which ends the loop; an empty text takes one turn and adds no name.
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
