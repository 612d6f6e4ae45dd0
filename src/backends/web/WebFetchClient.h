// Web downloads in a page, through the browser's fetch (emscripten_fetch): the browser moves
// every transfer on between frames, and each finishes on the main thread in the next frame's
// BeginFrame, as the desktop client's do. The same limits: a total timeout, a byte cap counted as
// the body arrives, and a stall limit checked once a frame. The browser follows redirects itself
// (only to http or https, and only as far as its own limit). file addresses are read from the
// page's files (the bundled feed is packed with the page). A server elsewhere must allow
// cross-origin reads (CORS), or the browser refuses the body.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/scene/Runtime.h"
#include "engine/services/Web.h"

namespace lk {

class WebFetchClient final : public WebClient, public RuntimeSystem {
 public:
  WebFetchClient(Log& log, WebLimits limits = {}, Runtime* rt = nullptr);
  ~WebFetchClient() override;
  WebFetchClient(const WebFetchClient&) = delete;
  WebFetchClient& operator=(const WebFetchClient&) = delete;

  std::shared_ptr<WebDownload> Get(std::string_view url) override;
  std::size_t Started() const override { return started_; }

  /// Finishes the transfers that are over and gives up on those past a limit.
  void Pump();
  std::size_t Running() const { return transfers_.size(); }

  void BeginFrame(double) override { Pump(); }

  struct Transfer;

 private:
  Log* log_;
  WebLimits limits_;
  Runtime* rt_;
  std::vector<std::unique_ptr<Transfer>> transfers_;
  std::size_t started_ = 0;
};

}  // namespace lk
