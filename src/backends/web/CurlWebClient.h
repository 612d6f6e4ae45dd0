// Web downloads on libcurl's multi interface, driven once per frame (BeginFrame): transfers move
// on without ever blocking, and each finishes on the main thread. Every limit is set explicitly
// (the library's defaults are none): connect, stall and total timeouts, a byte cap counted as the
// body arrives, a redirect limit, and only http, https and file addresses, where a redirect may
// lead only to http or https.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/scene/Runtime.h"
#include "engine/services/Web.h"

namespace lk {

class CurlWebClient final : public WebClient, public RuntimeSystem {
 public:
  /// Hooks itself into `rt`'s frame when given one; `log` must outlive the client.
  CurlWebClient(Log& log, WebLimits limits = {}, Runtime* rt = nullptr);
  ~CurlWebClient() override;
  CurlWebClient(const CurlWebClient&) = delete;
  CurlWebClient& operator=(const CurlWebClient&) = delete;

  std::shared_ptr<WebDownload> Get(std::string_view url) override;
  std::size_t Started() const override { return started_; }

  /// Moves every transfer on without waiting and finishes those that are over.
  void Pump();
  /// Transfers still running.
  std::size_t Running() const { return transfers_.size(); }
  const WebLimits& Limits() const { return limits_; }

  void BeginFrame(double) override { Pump(); }

  /// One running transfer (its body callback needs it).
  struct Transfer;

 private:
  void Finish(Transfer& t, int code);

  Log* log_;
  WebLimits limits_;
  Runtime* rt_;
  void* multi_ = nullptr;
  std::vector<std::unique_ptr<Transfer>> transfers_;
  std::size_t started_ = 0;
};

}  // namespace lk
