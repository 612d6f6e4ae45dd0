// Decoder of downloaded pictures: PNG through libpng, JPEG through libjpeg-turbo. The size is
// read from the header and checked against the limits before decoding (a small file can declare
// a picture that would take gigabytes); every other format is refused.
//
// The last pictures decoded are kept with their file bytes: every scene load reads the same
// banner files from the cache again, and a kept picture is a copy, not a decode (0.6 ms for a
// banner). Only byte-for-byte equal files match; failures are never kept. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "engine/render/Bitmap.h"

namespace lk {

class BannerImageDecoder final : public ImageDecoder {
 public:
  explicit BannerImageDecoder(ImageLimits limits = {}) : limits_(limits) {}
  [[nodiscard]] std::optional<Bitmap> Decode(std::span<const std::uint8_t> bytes, std::string& error) const override;

  /// Decodes answered from the kept pictures so far.
  std::size_t KeptHits() const;

  /// Most pixels' bytes the kept pictures may hold (the oldest go first).
  static constexpr std::size_t kKeptBytes = 32u << 20;

 private:
  struct Kept {
    std::size_t hash;
    std::vector<std::uint8_t> file;
    Bitmap picture;
  };
  [[nodiscard]] std::optional<Bitmap> DecodeNew(std::span<const std::uint8_t> bytes, std::string& error) const;

  ImageLimits limits_;
  mutable std::mutex mutex_;
  mutable std::list<Kept> kept_;  // most recently used first
  mutable std::size_t keptBytes_ = 0;
  mutable std::size_t hits_ = 0;
};

/// Decodes JPEG bytes as RGBA within `limits`; false with `error` set otherwise.
[[nodiscard]] bool DecodeJpeg(std::span<const std::uint8_t> bytes, Bitmap& out, std::string& error, const ImageLimits& limits);

}  // namespace lk
