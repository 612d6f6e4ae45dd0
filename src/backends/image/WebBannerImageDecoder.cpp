// The browser build's picture decoder: PNG and JPEG through stb_image (no libpng or libjpeg in a
// page), with the same checks as the desktop one: the size is read from the header and checked
// against the limits before any pixel is decoded, and other formats are refused.
#include "backends/image/BannerImageDecoder.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "backends/render/PngFile.h"

// Declarations only; the implementation is compiled once, in WebPngFile.cpp.
#include <stb/stb_image.h>

namespace lk {

bool DecodeJpeg(std::span<const std::uint8_t> bytes, Bitmap& out, std::string& error, const ImageLimits& limits) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
    error = "not a JPEG file";
    return false;
  }
  ImageRgba img;
  if (!DecodePng(bytes, img, error, limits.maxWidth, limits.maxHeight, limits.maxPixels)) {
    if (error.rfind("picture of", 0) != 0) error = "damaged JPEG: " + error;
    return false;
  }
  out = Bitmap{img.width, img.height, std::move(img.rgba)};
  return true;
}

std::optional<Bitmap> BannerImageDecoder::Decode(std::span<const std::uint8_t> bytes, std::string& error) const {
  const std::size_t hash =
      std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->hash == hash && std::equal(it->file.begin(), it->file.end(), bytes.begin(), bytes.end())) {
        kept_.splice(kept_.begin(), kept_, it);
        ++hits_;
        return kept_.front().picture;
      }
  }
  std::optional<Bitmap> picture = DecodeNew(bytes, error);
  if (!picture || picture->rgba.size() > kKeptBytes) return picture;
  std::lock_guard lock(mutex_);
  kept_.push_front({hash, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), *picture});
  keptBytes_ += picture->rgba.size();
  while (keptBytes_ > kKeptBytes) {
    keptBytes_ -= kept_.back().picture.rgba.size();
    kept_.pop_back();
  }
  return picture;
}

std::size_t BannerImageDecoder::KeptHits() const {
  std::lock_guard lock(mutex_);
  return hits_;
}

std::optional<Bitmap> BannerImageDecoder::DecodeNew(std::span<const std::uint8_t> bytes, std::string& error) const {
  if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') {
    ImageRgba img;
    if (!DecodePng(bytes, img, error, limits_.maxWidth, limits_.maxHeight, limits_.maxPixels)) return std::nullopt;
    return Bitmap{img.width, img.height, std::move(img.rgba)};
  }
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    Bitmap out;
    if (!DecodeJpeg(bytes, out, error, limits_)) return std::nullopt;
    return out;
  }
  error = "not a PNG or JPEG picture";
  return std::nullopt;
}

}  // namespace lk
