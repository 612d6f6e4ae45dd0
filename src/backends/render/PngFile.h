// PNG files through libpng: screenshots out, test pictures and local images in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace lk {

/// An 8-bit RGBA picture, top row first.
struct ImageRgba {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  ///< width * height * 4 bytes

  /// The pixel at column `x`, row `y` from the top. [Limit: inside the picture]
  const std::uint8_t* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4]; }
};

/// Writes `image` to `path` (parent folders must exist). False with `error` set on failure.
[[nodiscard]] bool WritePng(const std::filesystem::path& path, const ImageRgba& image, std::string& error);
/// Reads a PNG of any colour type as RGBA. Pictures over `maxPixels` are refused before decoding.
[[nodiscard]] bool ReadPng(const std::filesystem::path& path, ImageRgba& image, std::string& error,
             std::size_t maxPixels = 64u << 20);

/// Decodes PNG bytes (from the network: nothing is trusted) as RGBA. The size is read first;
/// pictures wider than `maxWidth`, higher than `maxHeight` or over `maxPixels` are refused before
/// any pixel is decoded. [px]
[[nodiscard]] bool DecodePng(std::span<const std::uint8_t> bytes, ImageRgba& image, std::string& error, int maxWidth,
               int maxHeight, std::size_t maxPixels);

}  // namespace lk
