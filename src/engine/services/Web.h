// Web download: an address fetched in the background and completed on the main thread. The
// client is driven once per frame by the engine; a download never blocks a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/Bitmap.h"

namespace lk {

/// Limits every download obeys; the library's defaults are no limits, so each is set.
struct WebLimits {
  /// Longest wait for the connection. [s] [Limit: > 0]
  double connectTimeout = 10.0;
  /// A download slower than `stallBytesPerSecond` for this long is abandoned. [s] [Limit: > 0]
  double stallTime = 10.0;
  /// [bytes/s] [Limit: >= 1]
  long stallBytesPerSecond = 16;
  /// Longest whole download, redirects included. [s] [Limit: > 0]
  double totalTimeout = 30.0;
  /// Largest body accepted, counted as it arrives. [bytes] [Limit: >= 1]
  std::size_t maxBytes = 8u << 20;
  /// Redirects followed (only to http or https). [Limit: >= 0]
  int maxRedirects = 3;
};

/// One download. Filled by the client; read by game code once `Done()` is true.
class WebDownload {
 public:
  explicit WebDownload(std::string url) : url_(std::move(url)) {}
  const std::string& Url() const { return url_; }
  /// The download has finished, with or without an error.
  bool Done() const { return done_; }
  /// Empty on success, else what went wrong.
  const std::string& Error() const { return error_; }
  /// The body as text (the bytes as they came).
  std::string_view Text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
  /// The body as bytes.
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  /// The body decoded as a picture; nothing, with `error` set, after a failed download or for a
  /// body that is not a picture the decoder accepts.
  [[nodiscard]] std::optional<Bitmap> Image(const ImageDecoder& decoder, std::string& error) const {
    if (!error_.empty()) {
      error = error_;
      return std::nullopt;
    }
    return decoder.Decode(bytes_, error);
  }

  // -- for clients --
  std::vector<std::uint8_t>& MutableBytes() { return bytes_; }
  /// Marks the download finished; `error` empty on success. A failed download keeps no body.
  void Finish(std::string error) {
    error_ = std::move(error);
    if (!error_.empty()) bytes_.clear();
    done_ = true;
  }

 private:
  std::string url_;
  std::vector<std::uint8_t> bytes_;
  std::string error_;
  bool done_ = false;
};

class WebClient {
 public:
  virtual ~WebClient() = default;
  /// Starts downloading `url` (http, https or file); anything else finishes at once with an
  /// error. Dropping every reference to the download cancels it.
  virtual std::shared_ptr<WebDownload> Get(std::string_view url) = 0;
  /// Downloads started so far (refused addresses included).
  virtual std::size_t Started() const = 0;
};

/// True when `url` starts with one of the schemes a download may use: http, https, file.
bool IsDownloadableAddress(std::string_view url);

}  // namespace lk
