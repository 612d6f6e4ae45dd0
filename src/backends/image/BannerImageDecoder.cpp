/*
 * Answers a repeated picture from a most-recently-used list, and otherwise picks a decoder by the
 * file's leading bytes and keeps a copy of the result. The mutex guards the list, its byte total
 * and the hit count, but is released while decoding, so a slow decode does not block other
 * threads.
 */
#include "backends/image/BannerImageDecoder.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "backends/render/PngFile.h"

namespace lk {

std::optional<Bitmap> BannerImageDecoder::Decode(std::span<const std::uint8_t> bytes, std::string& error) const {
  const std::size_t hash =
      std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->hash == hash && std::equal(it->file.begin(), it->file.end(), bytes.begin(), bytes.end())) {
        // Relinks the node without copying it, so front() below is this match.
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
  // The new entry fits the budget by itself, so this stops before reaching it: with 4 MiB pictures
  // eight stay, and a ninth drops the least recently used.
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
