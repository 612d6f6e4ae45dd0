// Pictures in the browser build through stb_image and stb_image_write (no libpng in a page).
// DecodePng reads the size from the header first, as the desktop one does, so a small file that
// declares a huge picture is refused before any pixel is decoded; it also takes JPEG, which the
// banner decoder has already told apart by its first bytes.
#include "backends/render/PngFile.h"

#include <cstdio>
#include <limits>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// Must come before the include to take effect; stb_image refuses a side above 16777216.
#define STBI_MAX_DIMENSIONS (1 << 24)
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace lk {

namespace {

std::string SizeRefused(int w, int h) {
  return "picture of " + std::to_string(w) + "x" + std::to_string(h) + " pixels refused";
}

// Output callback for stb_image_write: `context` is the vector that WritePng passes in. The bytes
// are copied, as `data` belongs to the encoder.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

// Encodes wholly in memory before opening the file, so a failed encoding leaves an existing file
// alone.
bool WritePng(const std::filesystem::path& path, const ImageRgba& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    error = "empty or inconsistent picture";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  // The last argument is the row stride: rows are packed, four bytes per pixel.
  if (!stbi_write_png_to_func(AppendBytes, &bytes, image.width, image.height, 4, image.rgba.data(), image.width * 4)) {
    error = "PNG encoding failed";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot create " + path.string();
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closed even after a short write, and its result counts, because buffered bytes may fail only
  // now.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool ReadPng(const std::filesystem::path& path, ImageRgba& image, std::string& error, std::size_t maxPixels) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = "cannot open " + path.string();
    return false;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(file);
  // DecodePng below would take a JPEG as well; the first two bytes keep one out here, as a JPEG
  // starts with ff d8.
  if (bytes.size() < 8 || bytes[0] != 0x89 || bytes[1] != 'P') {
    error = path.string() + " is not a PNG file";
    return false;
  }
  // No side limit of its own, so maxPixels is the bound that counts.
  return DecodePng(bytes, image, error, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), maxPixels);
}

bool DecodePng(std::span<const std::uint8_t> bytes, ImageRgba& image, std::string& error, int maxWidth,
               int maxHeight, std::size_t maxPixels) {
  // stb_image takes the length as an int, so a larger size must not reach the cast.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    error = "no picture";
    return false;
  }
  const int length = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  // Parses the header only; no pixel buffer exists yet.
  if (!stbi_info_from_memory(bytes.data(), length, &w, &h, &channels)) {
    error = std::string("damaged picture: ") + stbi_failure_reason();
    return false;
  }
  // Widened before multiplying: 50000 x 50000 is 2.5 billion, beyond a 32-bit int.
  if (w <= 0 || h <= 0 || w > maxWidth || h > maxHeight ||
      static_cast<std::size_t>(w) * static_cast<std::size_t>(h) > maxPixels) {
    error = SizeRefused(w, h);
    return false;
  }
  // The 4 asks for RGBA whatever is stored. `channels` still receives the file's own count, 3 for
  // a colour JPEG, so the copy below must not use it.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &w, &h, &channels, 4);
  if (!pixels) {
    error = std::string("damaged picture: ") + stbi_failure_reason();
    return false;
  }
  // The caller's picture is changed only from here on, after decoding has succeeded.
  image.width = w;
  image.height = h;
  image.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  // The pixels were copied above; stb_image's buffer is released with its own function.
  stbi_image_free(pixels);
  return true;
}

}  // namespace lk
