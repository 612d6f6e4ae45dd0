/*
 * Reads and writes PNG through libpng and turns its jumping errors into a bool and a message. The
 * public functions own the libpng structs, the buffers and the error string; WriteImage and
 * ReadImage do the work that may jump. The structs are destroyed before the outcome is looked at,
 * so success and failure release them alike. Reads decode into a local picture and move it out
 * only on success, leaving the caller's image untouched otherwise.
 */
#include "backends/render/PngFile.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace lk {

namespace {

// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors by longjmp; the message is kept for the caller before jumping.
void OnPngError(png_structp png, png_const_charp message) {
  // Copied now, because the text may sit in a stack frame that the jump discards.
  if (auto* out = static_cast<std::string*>(png_get_error_ptr(png))) *out = message;
  png_longjmp(png, 1);
}
// Warnings are dropped and decoding goes on.
void OnPngWarning(png_structp, png_const_charp) {}

// A read cursor over borrowed bytes, which must outlive the decoding. `at` never passes `size`.
struct ByteSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void ReadFromBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<ByteSource*>(png_get_io_ptr(png));
  // Written as a subtraction, which cannot wrap while at <= size; at + n could. png_error does not
  // return, so the copy runs only when all n bytes are there.
  if (src->size - src->at < n) png_error(png, "file ends early");
  std::memcpy(out, src->data + src->at, n);
  src->at += n;
}

// libpng leaves its calls by longjmp, so each setjmp below sits in a function of its own that
// holds no C++ object whose registers a jump could clobber; the callers make the messages.
// (GCC never inlines a function that calls setjmp, so the split stays.)
enum class PngStep { Done, Damaged, TooLarge };

bool WriteImage(png_structp png, png_infop info, std::FILE* file, png_uint_32 w, png_uint_32 h, png_bytepp rows) {
  // setjmp gives 0 on the first pass; a later libpng error lands here again with a nonzero value.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  // Screenshots are written while the game runs: fast compression over small files.
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

/// Reads the header and, within the limits, the picture as 8-bit RGBA into `out`; the source is set.
PngStep ReadImage(png_structp png, png_infop info, png_uint_32 maxWidth, png_uint_32 maxHeight, std::size_t maxPixels,
                  ImageRgba& out, std::vector<png_bytep>& rows, png_uint_32& w, png_uint_32& h) {
  // w, h, out and rows are references to the caller's objects, so what was stored before a jump is
  // kept and their destructors still run there.
  if (setjmp(png_jmpbuf(png))) return PngStep::Damaged;
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  // Checked before any buffer is sized. The cast widens the product where size_t has 64 bits:
  // 70000 x 70000 is 4.9 billion, more than 32 bits hold.
  if (w == 0 || h == 0 || w > maxWidth || h > maxHeight || static_cast<std::size_t>(w) * h > maxPixels)
    return PngStep::TooLarge;
  // Whatever the stored form, decode to 8-bit RGBA.
  png_set_expand(png);
  // Together with the expansion of palettes, low bit depths and transparency above, these give
  // four bytes per pixel, which the buffer size below relies on. The 0xff alpha is added only
  // where the picture has none.
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow the transforms and precede the rows: it works out the row layout that they
  // produce.
  png_read_update_info(png, info);
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  rows.resize(h);
  // Row pointers are taken after the resize, since another one could move the pixels. At width 2,
  // row 1 starts at byte 8.
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = &out.rgba[static_cast<std::size_t>(y) * w * 4];
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file that breaks off after its last row also counts as
  // damaged.
  png_read_end(png, nullptr);
  return PngStep::Done;
}

std::string SizeRefused(png_uint_32 w, png_uint_32 h) {
  return "picture of " + std::to_string(w) + "x" + std::to_string(h) + " pixels refused";
}

}  // namespace

bool WritePng(const std::filesystem::path& path, const ImageRgba& image, std::string& error) {
  // The exact byte count keeps every row pointer built below inside the vector. It is tested
  // before fopen, which empties an existing file.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    error = "bad picture size " + std::to_string(image.width) + "x" + std::to_string(image.height);
    return false;
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot write " + path.string();
    return false;
  }
  // libpng keeps this address for OnPngError, so the string must outlive the struct.
  std::string pngError;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info covers both failures; destroying accepts a null png.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory for " + path.string();
    return false;
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  // libpng's row type is not const, hence the cast; writing leaves the pixels as they are.
  for (int y = 0; y < image.height; ++y)
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.At(0, y));
  const bool written = WriteImage(png, info, file.get(), static_cast<png_uint_32>(image.width),
                                  static_cast<png_uint_32>(image.height), rows.data());
  png_destroy_write_struct(&png, &info);
  if (!written) {
    error = path.string() + ": " + pngError;
    return false;
  }
  // Bytes may still wait in the stdio buffer, and FileCloser ignores what fclose returns, so a
  // full disk has to be noticed here.
  if (std::fflush(file.get()) != 0) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool ReadPng(const std::filesystem::path& path, ImageRgba& image, std::string& error, std::size_t maxPixels) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open " + path.string();
    return false;
  }
  png_byte sig[8];
  if (std::fread(sig, 1, 8, file.get()) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    error = path.string() + " is not a PNG file";
    return false;
  }
  std::string pngError;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory for " + path.string();
    return false;
  }
  ImageRgba out;
  std::vector<png_bytep> rows;
  png_init_io(png, file.get());
  // The signature was already consumed by fread; libpng must not look for it again.
  png_set_sig_bytes(png, 8);
  png_uint_32 w = 0, h = 0;
  // Sides are bounded only by PNG's own maximum, which leaves maxPixels to decide. An 8192x8192
  // picture just meets the default.
  const PngStep step = ReadImage(png, info, PNG_UINT_31_MAX, PNG_UINT_31_MAX, maxPixels, out, rows, w, h);
  png_destroy_read_struct(&png, &info, nullptr);
  if (step == PngStep::Damaged) {
    error = path.string() + ": " + pngError;
    return false;
  }
  if (step == PngStep::TooLarge) {
    error = path.string() + ": " + SizeRefused(w, h);
    return false;
  }
  image = std::move(out);
  return true;
}

bool DecodePng(std::span<const std::uint8_t> bytes, ImageRgba& image, std::string& error, int maxWidth,
               int maxHeight, std::size_t maxPixels) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  // The size sits at a fixed place in the first chunk: checked before libpng sees anything.
  auto be32 = [&](std::size_t at) {
    // Big-endian: 00 00 01 00 reads as 256. The casts keep a first byte of 0x80 or more from
    // shifting into an int's sign bit.
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  // Signature 8 bytes, chunk length 4, "IHDR" at 12, width at 16, height at 20, hence the 24.
  // Input of another shape goes on to libpng, which reports it as damaged.
  if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    const std::uint32_t w = be32(16), h = be32(20);
    // The limits are compared as unsigned, so callers must pass none below zero.
    if (w == 0 || h == 0 || w > static_cast<std::uint32_t>(maxWidth) || h > static_cast<std::uint32_t>(maxHeight) ||
        static_cast<std::size_t>(w) * h > maxPixels) {
      error = SizeRefused(w, h);
      return false;
    }
  }
  std::string pngError;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory";
    return false;
  }
  // Starts at 8, matching the signature bytes declared to libpng below.
  ByteSource src{bytes.data(), bytes.size(), 8};
  ImageRgba out;
  std::vector<png_bytep> rows;
  png_set_read_fn(png, &src, ReadFromBytes);
  png_set_sig_bytes(png, 8);
  // libpng's own ceiling, so even ancillary chunks cannot ask for more.
  png_set_user_limits(png, static_cast<png_uint_32>(maxWidth), static_cast<png_uint_32>(maxHeight));
  // 8 MiB for one chunk.
  png_set_chunk_malloc_max(png, 8u << 20);
  png_uint_32 w = 0, h = 0;
  // Repeats the size check on what libpng parsed.
  const PngStep step = ReadImage(png, info, static_cast<png_uint_32>(maxWidth), static_cast<png_uint_32>(maxHeight),
                                 maxPixels, out, rows, w, h);
  png_destroy_read_struct(&png, &info, nullptr);
  if (step == PngStep::Damaged) {
    error = "damaged PNG: " + pngError;
    return false;
  }
  if (step == PngStep::TooLarge) {
    error = SizeRefused(w, h);
    return false;
  }
  image = std::move(out);
  return true;
}

}  // namespace lk
