/*
 * Starts one browser fetch per http or https address and judges all of them in Pump. The browser's
 * callbacks only record a result in the Transfer (body or error, and the over flag); Pump later
 * hands it to the WebDownload, so callers see a download finish there and not inside a callback.
 * File addresses are read at once in Get but take the same route, entering the list already over.
 * Pump also compares the running fetches with the limits, using byte counts and times kept in each
 * Transfer.
 */
#include "backends/web/WebFetchClient.h"

#include <emscripten/fetch.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lk {

using Clock = std::chrono::steady_clock;

// The fetch's userData points here, so the object stays at one heap address while the vector of
// unique_ptrs changes. Once over is set, fetch is null and either body or error holds the result.
struct WebFetchClient::Transfer {
  std::shared_ptr<WebDownload> download;
  emscripten_fetch_t* fetch = nullptr;
  Clock::time_point started, lastProgress;
  std::uint64_t seenBytes = 0;
  bool over = false;          // the browser is done with it (fetch closed)
  std::string error;          // set when over with an error
  std::vector<std::uint8_t> body;
};

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file a file address names: file:///path or file://localhost/path, without its query or
// fragment (which a file has none of), %XX escapes decoded.
std::string FileAddressPath(std::string_view url) {
  std::string_view rest = url.substr(std::strlen("file://"));
  if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
  // Cut before decoding, so an escaped %3F still ends up as a '?' in the file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a space. An escape that is cut short or has other characters,
    // such as "%2" at the end or "%zz", is kept as written.
    if (rest[i] == '%' && i + 2 < rest.size() + 0 && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

void OnDone(emscripten_fetch_t* f, bool ok) {
  auto* t = static_cast<WebFetchClient::Transfer*>(f->userData);
  if (!t) {
    emscripten_fetch_close(f);
    return;
  }
  if (ok && f->status >= 200 && f->status < 300) {
    // Copied because closing the fetch below frees its data.
    t->body.assign(reinterpret_cast<const std::uint8_t*>(f->data),
                   reinterpret_cast<const std::uint8_t*>(f->data) + f->numBytes);
  } else if (t->error.empty()) {
    t->error = f->status == 0 ? std::string("network error (no answer, or a cross-origin read refused)")
                              : "HTTP " + std::to_string(f->status) + " " + f->statusText;
  }
  t->over = true;
  // Cleared along with the close, so that Pump and the destructor do not touch a freed fetch.
  t->fetch = nullptr;
  emscripten_fetch_close(f);
}

void OnSuccess(emscripten_fetch_t* f) { OnDone(f, true); }
void OnError(emscripten_fetch_t* f) { OnDone(f, false); }

}  // namespace

WebFetchClient::WebFetchClient(Log& log, WebLimits limits, Runtime* rt) : log_(&log), limits_(limits), rt_(rt) {
  if (rt_) rt_->AddSystem(*this);
}

WebFetchClient::~WebFetchClient() {
  if (rt_) rt_->RemoveSystem(*this);
  for (auto& t : transfers_) {
    if (t->fetch) {
      t->fetch->userData = nullptr;
      emscripten_fetch_close(t->fetch);
    }
    t->download->Finish("cancelled");
  }
}

std::shared_ptr<WebDownload> WebFetchClient::Get(std::string_view url) {
  ++started_;
  auto download = std::make_shared<WebDownload>(std::string(url));
  if (!IsDownloadableAddress(url) || url.find('\0') != std::string_view::npos) {
    log_->Warning("Web download refused: \"" + std::string(url) + "\" is not an http, https or file address");
    download->Finish("unsupported address");
    return download;
  }
  auto t = std::make_unique<Transfer>();
  t->download = download;
  // Both clocks start here, so a transfer that never gets a byte also counts as stalled from its
  // start.
  t->started = t->lastProgress = Clock::now();
  if (url.substr(0, 7) == "file://") {
    // The page's own files: read now, finished in the next frame like any other download.
    std::ifstream in(FileAddressPath(url), std::ios::binary);
    if (!in) {
      t->error = "cannot read " + FileAddressPath(url);
    } else {
      t->body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (t->body.size() > limits_.maxBytes) t->error = "body larger than " + std::to_string(limits_.maxBytes) + " bytes";
    }
    // A read error is only stored here; Pump logs it and finishes the download.
    t->over = true;
    transfers_.push_back(std::move(t));
    return download;
  }
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  // OnDone takes the whole body from the fetch's data, which is filled in only with this
  // attribute.
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  // At least 1 ms, since 0 would mean no timeout.
  attr.timeoutMSecs = static_cast<unsigned long>(std::max(1.0, limits_.totalTimeout * 1000.0));
  attr.onsuccess = OnSuccess;
  attr.onerror = OnError;
  attr.userData = t.get();
  t->fetch = emscripten_fetch(&attr, download->Url().c_str());
  if (!t->fetch) {
    download->Finish("could not start the download");
    return download;
  }
  transfers_.push_back(std::move(t));
  return download;
}

void WebFetchClient::Pump() {
  const auto now = Clock::now();
  for (std::size_t i = 0; i < transfers_.size();) {
    Transfer& t = *transfers_[i];
    // Downloads nobody holds any more are cancelled; so are those past a limit.
    bool drop = t.download.use_count() == 1;
    if (!drop && !t.over && t.fetch) {
      // The sum is what has arrived so far, wherever the current piece begins. The declared total
      // is 0 while the size is unknown and then never trips the cap.
      const std::uint64_t bytes = t.fetch->dataOffset + t.fetch->numBytes;
      const std::uint64_t declared = t.fetch->totalBytes;
      if (bytes > t.seenBytes) {
        t.seenBytes = bytes;
        t.lastProgress = now;
      }
      const double sinceStart = std::chrono::duration<double>(now - t.started).count();
      const double stalled = std::chrono::duration<double>(now - t.lastProgress).count();
      std::string error;
      // The first match names the error. With no bytes yet, a connection limit of 10 s and a stall
      // limit of 5 s, "stalled" comes first, just after 5 s; with a stall limit of 20 s, "no
      // answer" comes just after 10 s.
      if (t.seenBytes > limits_.maxBytes || declared > limits_.maxBytes)
        error = "body larger than " + std::to_string(limits_.maxBytes) + " bytes";
      else if (sinceStart > limits_.totalTimeout)
        error = "timed out";
      else if (t.seenBytes == 0 && sinceStart > limits_.connectTimeout)
        error = "no answer within the connection time";
      else if (stalled > limits_.stallTime)
        error = "stalled";
      if (!error.empty()) {
        t.fetch->userData = nullptr;
        emscripten_fetch_close(t.fetch);
        t.fetch = nullptr;
        // Marking it over lets the block below log and finish it in this same pass.
        t.over = true;
        t.error = error;
      }
    }
    if (!drop && t.over) {
      // Checked again because a body can complete between two frames without the running check
      // having seen its size.
      if (t.error.empty() && t.body.size() > limits_.maxBytes)
        t.error = "body larger than " + std::to_string(limits_.maxBytes) + " bytes";
      if (!t.error.empty()) log_->Warning("Web download of " + t.download->Url() + " failed: " + t.error);
      // The bytes go in before Finish, so they are in place once the download counts as finished;
      // a failed one gets none.
      if (t.error.empty()) t.download->MutableBytes() = std::move(t.body);
      t.download->Finish(t.error);
      drop = true;
    }
    if (drop) {
      if (t.fetch) {
        t.fetch->userData = nullptr;
        emscripten_fetch_close(t.fetch);
      }
      // The next transfer slides into slot i, so i stays as it is.
      transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

}  // namespace lk
