// Decoder of downloaded pictures: PNG through libpng, JPEG through libjpeg-turbo. The size is
// read from the header and checked against the limits before decoding (a small file can declare
// a picture that would take gigabytes); every other format is refused.
#pragma once

#include "platform/Bitmap.h"

namespace lk {

class BannerImageDecoder final : public ImageDecoder {
 public:
  explicit BannerImageDecoder(ImageLimits limits = {}) : limits_(limits) {}
  std::optional<Bitmap> Decode(std::span<const std::uint8_t> bytes, std::string& error) const override;

 private:
  ImageLimits limits_;
};

/// Decodes JPEG bytes as RGBA within `limits`; false with `error` set otherwise.
bool DecodeJpeg(std::span<const std::uint8_t> bytes, Bitmap& out, std::string& error, const ImageLimits& limits);

}  // namespace lk
