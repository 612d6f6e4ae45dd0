// A runtime with the cross-promotion services installed: a fake web client that serves bodies
// from a table (one frame late, like a real download), the real JSON reader and image decoder,
// a fake installed-app lister and a temporary cache folder; plus a scene with one manager.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "crosspromo/IAS_Manager.h"
#include "backends/image/BannerImageDecoder.h"
#include "engine/services/Json.h"
#include "backends/render/PngFile.h"
#include "engine/services/NetServices.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace crosspromo_test {

namespace fs = std::filesystem;

inline constexpr double kFrame = 0.02;

// Get only queues a download; BeginFrame finishes whatever was queued since the last frame. The
// answer is looked up at that later moment, so a Serve or Fail made after the request but before
// the next frame still decides the result.
class FakeWeb final : public lk::WebClient, public lk::RuntimeSystem {
 public:
  struct Answer {
    std::vector<std::uint8_t> body;
    std::string error;
  };
  std::map<std::string, Answer> answers;
  std::map<std::string, int> fetches;

  std::shared_ptr<lk::WebDownload> Get(std::string_view url) override {
    ++started_;
    // Counts requests, not successes: an address that ends in an error is counted too, which is
    // what lets the tests bound repeated attempts.
    ++fetches[std::string(url)];
    auto d = std::make_shared<lk::WebDownload>(std::string(url));
    pending_.push_back(d);
    return d;
  }
  std::size_t Started() const override { return started_; }
  void BeginFrame(double) override {
    for (auto& d : pending_) {
      auto it = answers.find(d->Url());
      if (it == answers.end()) {
        // An address nobody served ends with an error instead of staying open, so the code waiting
        // for it goes on.
        d->Finish("HTTP 404");
      } else if (!it->second.error.empty()) {
        d->Finish(it->second.error);
      } else {
        // The body is copied, not moved, so the same address can be answered again. It is in place
        // before Finish marks the download as done.
        d->MutableBytes() = it->second.body;
        d->Finish("");
      }
    }
    pending_.clear();
  }
  // Serve and Fail replace the whole answer, so the last call for an address wins and no old error
  // or body is left over.
  void Serve(const std::string& url, std::string_view text) { answers[url] = {{text.begin(), text.end()}, {}}; }
  void Serve(const std::string& url, std::vector<std::uint8_t> bytes) { answers[url] = {std::move(bytes), {}}; }
  void Fail(const std::string& url, std::string error) { answers[url] = {{}, std::move(error)}; }

 private:
  std::vector<std::shared_ptr<lk::WebDownload>> pending_;
  std::size_t started_ = 0;
};

class FakeLister final : public lk::PackageLister {
 public:
  std::map<std::string, std::string> answers;  // search text -> answer
  // The search text must match a key exactly; any other search yields an empty list, as if nothing
  // were installed.
  std::string GetPackageList(std::string_view search) override {
    auto it = answers.find(std::string(search));
    return it == answers.end() ? std::string() : it->second;
  }
};

/// PNG bytes of a `w` x `h` picture of one colour.
inline std::vector<std::uint8_t> PngBytes(int w = 8, int h = 4, std::uint8_t red = 200) {
  lk::ImageRgba img{w, h, {}};
  // Everything starts at 255, so alpha stays opaque and the loop changes just the first byte of
  // each pixel. The default 8 x 4 picture is 128 bytes of (200, 255, 255, 255).
  img.rgba.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 255);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) img.rgba[i] = red;
  char tmpl[] = "/tmp/lk-png-XXXXXX";
  // mkstemp fills in the X characters, hence the writable array, and opens the file. The
  // descriptor is closed at once because WritePng works by path.
  const int fd = mkstemp(tmpl);
  close(fd);
  std::string error;
  if (!lk::WritePng(tmpl, img, error)) throw std::runtime_error("test picture not written: " + error);
  std::ifstream in(tmpl, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(tmpl);
  return bytes;
}

/// A feed of slots {slotid, adurl, imgurl}.
inline std::string Feed(const std::vector<std::array<std::string, 3>>& slots) {
  // The strings are pasted in without escaping. A caller whose text holds quotes, backslashes or
  // control characters must escape them first.
  std::string s = "{\"slots\":[";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i) s += ",";
    s += "{\"slotid\":\"" + slots[i][0] + "\",\"adurl\":\"" + slots[i][1] + "\",\"imgurl\":\"" + slots[i][2] + "\"}";
  }
  return s + "]}";
}

inline constexpr const char* kFeedUrl = "https://promo.test/ad/1.json";

class CrossPromoWorld {
 public:
  /// `setup` adjusts the manager before its first frame.
  explicit CrossPromoWorld(std::function<void(IAS_Manager&)> setup = {}, fs::path cache = {}) {
    // Without a given folder the cache sits one level below a private root, so tests can place
    // files beside it and see whether they are touched. A given folder stays the caller's: root is
    // empty and nothing is deleted at the end.
    if (cache.empty()) {
      char tmpl[] = "/tmp/lk-promo-XXXXXX";
      root = mkdtemp(tmpl);
      cache = root / "banners";
      fs::create_directories(cache);
      ownsRoot_ = true;
    }
    cacheDir = cache;
    auto& s = rt.PersistentScene().CreateObject("Net Services").AddComponent<lk::NetServices>();
    auto ownWeb = std::make_unique<FakeWeb>();
    // The plain pointer is taken before ownership moves to the service component; it stays usable
    // as long as that component lives.
    web = ownWeb.get();
    rt.AddSystem(*ownWeb);
    s.web = std::move(ownWeb);
    s.images = std::make_unique<lk::BannerImageDecoder>();
    s.json = std::make_unique<lk::StandardJsonReader>();
    auto ownLister = std::make_unique<FakeLister>();
    lister = ownLister.get();
    s.packages = std::move(ownLister);
    s.bannerCache = cacheDir;
    // Kept for later, because the manager it adjusts is created by the scene builder in Start.
    setup_ = std::move(setup);
  }
  ~CrossPromoWorld() {
    if (ownsRoot_) {
      // The error code overload keeps a failed removal from throwing out of the destructor.
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  }

  /// Builds the scene with one manager (and whatever `extra` adds) and runs `frames` frames.
  IAS_Manager& Start(int frames = 5, std::function<void(lk::Scene&)> extra = {}) {
    rt.RegisterScene("Test", [this, extra](lk::Scene& scene) {
      auto& m = scene.CreateObject("Cross Promotion").AddComponent<IAS_Manager>();
      // Both families use one address, so a normal start fetches it twice. The setup runs after
      // these defaults and may replace them.
      m.IAS_AdURL = m.IAS_AdURL_Backscreen = kFeedUrl;
      m.LoggingEnabled = true;
      if (setup_) setup_(m);
      if (extra) extra(scene);
    });
    rt.LoadSceneNow("Test");
    Step(frames);
    return *IAS_Manager::Instance;
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) rt.Frame(kFrame);
  }
  bool Logged(std::string_view fragment) { return rt.GetLog().ContainsFragment(fragment); }
  std::vector<std::string> CacheFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(cacheDir)) out.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to compare with a fixed list. Links
    // and subfolders are listed as well.
    std::sort(out.begin(), out.end());
    return out;
  }

  lk::Runtime rt;
  FakeWeb* web = nullptr;
  FakeLister* lister = nullptr;
  fs::path root, cacheDir;

 private:
  std::function<void(IAS_Manager&)> setup_;
  bool ownsRoot_ = false;
};

}  // namespace crosspromo_test
