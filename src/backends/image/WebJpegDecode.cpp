// The browser build's JPEG decode through stb_image (no libjpeg in a page), with the same checks
// as the desktop one: the size is read from the header and checked against the limits before any
// pixel is decoded. The rest of the decoder is shared (BannerImageDecoder.cpp).
#include "backends/image/BannerImageDecoder.h"

#include "backends/render/PngFile.h"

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

}  // namespace lk
