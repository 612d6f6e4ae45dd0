/*
 * Turns each accepted address into a libcurl easy handle attached to one shared multi handle, and
 * reports the outcome through the WebDownload given to the caller. Get sets a transfer up but
 * moves no data; Pump does that, and during its perform call OnBody appends the arriving bytes.
 * Ended transfers are then read from libcurl's message queue, matched to their Transfer by the
 * private pointer and passed to Finish for the error text. An attached easy handle is detached and
 * cleaned up before its Transfer is freed.
 */
#include "backends/web/CurlWebClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace lk {

// libcurl keeps raw pointers to this object and its errorText, so it must not move: the vector
// holds it by unique_ptr, and growing or erasing shifts only the pointers.
struct CurlWebClient::Transfer {
  std::shared_ptr<WebDownload> download;
  CURL* easy = nullptr;
  std::size_t maxBytes = 0;
  bool overCap = false;
  char errorText[CURL_ERROR_SIZE] = {};
};

namespace {

// The body is counted as it arrives: a size header alone proves nothing (chunked bodies have
// none, and a lying one is not checked by the library).
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<CurlWebClient::Transfer*>(user);
  const std::size_t n = size * count;
  auto& bytes = t->download->MutableBytes();
  // With a cap of 1000 and 900 bytes held, a piece of 100 is kept and one of 101 is refused whole.
  if (bytes.size() + n > t->maxBytes) {
    t->overCap = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + n);
  return n;
}

// Rounds up and never gives 0, which libcurl would take as "no total timeout" or "default connect
// timeout": 2.5 s gives 2500, 0.0004 s gives 1.
long Millis(double seconds) { return static_cast<long>(std::max(1.0, std::ceil(seconds * 1000.0))); }

}  // namespace

CurlWebClient::CurlWebClient(Log& log, WebLimits limits, Runtime* rt) : log_(&log), limits_(limits), rt_(rt) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi_ = curl_multi_init();
  if (!multi_) log_->Error("Web downloads unavailable: curl_multi_init failed");
  // Without the threaded resolver a name lookup would run inside a frame.
  if (!(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_ASYNCHDNS))
    log_->Warning("libcurl has no asynchronous name lookups: a slow DNS server can hold up frames");
  if (rt_) rt_->AddSystem(*this);
}

CurlWebClient::~CurlWebClient() {
  if (rt_) rt_->RemoveSystem(*this);
  // Without a multi handle this list is empty, since Get returns before adding to it.
  for (auto& t : transfers_) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
    curl_easy_cleanup(t->easy);
    t->download->Finish("cancelled");
  }
  transfers_.clear();
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

std::shared_ptr<WebDownload> CurlWebClient::Get(std::string_view url) {
  ++started_;
  auto download = std::make_shared<WebDownload>(std::string(url));
  // A NUL would cut the C string given to libcurl, so the address fetched would differ from the
  // one checked.
  if (!IsDownloadableAddress(url) || url.find('\0') != std::string_view::npos) {
    log_->Warning("Web download refused: \"" + std::string(url) + "\" is not an http, https or file address");
    download->Finish("unsupported address");
    return download;
  }
  if (!multi_) {
    download->Finish("web downloads unavailable");
    return download;
  }
  auto t = std::make_unique<Transfer>();
  t->download = download;
  t->maxBytes = limits_.maxBytes;
  t->easy = curl_easy_init();
  if (!t->easy) {
    download->Finish("curl_easy_init failed");
    return download;
  }
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, download->Url().c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  // A negative value would mean unlimited redirects to libcurl; here it becomes 0, which follows
  // none.
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, limits_.maxRedirects)));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, Millis(limits_.connectTimeout));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, Millis(limits_.totalTimeout));
  // The stall check needs both this rate and the time below; a 0 in either turns it off, hence the
  // floors of 1.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, limits_.stallBytesPerSecond));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::lround(limits_.stallTime))));
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxBytes));
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "larkspan/" LARKSPAN_VERSION);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
    curl_easy_cleanup(e);
    download->Finish("could not start the download");
    return download;
  }
  transfers_.push_back(std::move(t));
  return download;
}

void CurlWebClient::Finish(Transfer& t, int code) {
  std::string error;
  // Tested first because the abort from OnBody also arrives as an error code, whose text would
  // only speak of a failed write.
  if (t.overCap) {
    error = "body larger than " + std::to_string(t.maxBytes) + " bytes";
  } else if (code != CURLE_OK) {
    error = curl_easy_strerror(static_cast<CURLcode>(code));
    if (t.errorText[0]) error += std::string(": ") + t.errorText;
  }
  if (!error.empty()) log_->Warning("Web download of " + t.download->Url() + " failed: " + error);
  t.download->Finish(std::move(error));
}

void CurlWebClient::Pump() {
  if (!multi_ || transfers_.empty()) return;
  auto* m = static_cast<CURLM*>(multi_);
  // Downloads nobody holds any more are cancelled.
  for (std::size_t i = 0; i < transfers_.size();) {
    // A count of 1 is the Transfer's own reference. Nobody is left to read a result, so Finish is
    // not called.
    if (transfers_[i]->download.use_count() == 1) {
      curl_multi_remove_handle(m, transfers_[i]->easy);
      curl_easy_cleanup(transfers_[i]->easy);
      transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  int running = 0;
  curl_multi_perform(m, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    // Copied now because msg is no longer valid once the handle is removed below.
    const int code = msg->data.result;
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const auto& p) { return p.get() == t; });
    if (it == transfers_.end()) continue;
    Finish(**it, code);
    curl_multi_remove_handle(m, (*it)->easy);
    curl_easy_cleanup((*it)->easy);
    transfers_.erase(it);
  }
}

}  // namespace lk
