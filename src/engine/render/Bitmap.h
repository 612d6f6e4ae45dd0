// Decoded pictures (banner images) and the decoder service that makes them from file bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lk {

/// An 8-bit RGBA picture, top row first.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  ///< width * height * 4 bytes
  /// A picture of `w` x `h` of one colour.
  static Bitmap Blank(int w, int h, std::uint8_t r = 0, std::uint8_t g = 0, std::uint8_t b = 0, std::uint8_t a = 0) {
    // A negative size is an empty picture, not a wrapped-around huge one.
    Bitmap out{std::max(w, 0), std::max(h, 0), {}};
    out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
      out.rgba[i] = r;
      out.rgba[i + 1] = g;
      out.rgba[i + 2] = b;
      out.rgba[i + 3] = a;
    }
    return out;
  }
};

/// What a decoder accepts; the size is read and checked before anything is decoded.
struct ImageLimits {
  /// [px] [Limit: >= 1]
  int maxWidth = 2048;
  int maxHeight = 2048;
  /// Largest width x height (banners are far smaller; this keeps a decode short). [px]
  std::size_t maxPixels = 2048u * 1024u;
};

class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  /// Decodes a PNG or JPEG file's bytes; nothing (with `error` set) for any other format, a
  /// damaged file or a picture over the limits.
  [[nodiscard]] virtual std::optional<Bitmap> Decode(std::span<const std::uint8_t> bytes, std::string& error) const = 0;
};

}  // namespace lk
