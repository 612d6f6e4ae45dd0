// The desktop build's JPEG decode on libjpeg (the browser build has its own on stb_image).
#include "backends/image/BannerImageDecoder.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>


namespace lk {

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}
void OnJpegMessage(j_common_ptr, int) {}

enum class JpegStep { Done, Damaged, TooLarge };

// The libjpeg calls, in a function of their own: its error handler leaves by longjmp, so nothing
// in here may hold a C++ object whose registers a jump could clobber; the caller makes the
// messages. (GCC never inlines a function that calls setjmp, so the split stays.)
JpegStep ReadJpeg(jpeg_decompress_struct& cinfo, JpegError& jerr, std::span<const std::uint8_t> bytes,
                  const ImageLimits& limits, Bitmap& result) {
  if (setjmp(jerr.jump)) return JpegStep::Damaged;
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = 64L << 20;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  const JDIMENSION w = cinfo.image_width, h = cinfo.image_height;
  if (w == 0 || h == 0 || w > static_cast<JDIMENSION>(limits.maxWidth) || h > static_cast<JDIMENSION>(limits.maxHeight) ||
      static_cast<std::size_t>(w) * h > limits.maxPixels)
    return JpegStep::TooLarge;
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  result.width = static_cast<int>(cinfo.output_width);
  result.height = static_cast<int>(cinfo.output_height);
  result.rgba.resize(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &result.rgba[static_cast<std::size_t>(cinfo.output_scanline) * cinfo.output_width * 4];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return JpegStep::Done;
}

}  // namespace

bool DecodeJpeg(std::span<const std::uint8_t> bytes, Bitmap& out, std::string& error, const ImageLimits& limits) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
    error = "not a JPEG file";
    return false;
  }
  jpeg_decompress_struct cinfo{};
  JpegError jerr{};
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = OnJpegError;
  jerr.mgr.emit_message = OnJpegMessage;
  Bitmap result;
  const JpegStep step = ReadJpeg(cinfo, jerr, bytes, limits, result);
  const JDIMENSION w = cinfo.image_width, h = cinfo.image_height;
  jpeg_destroy_decompress(&cinfo);
  if (step == JpegStep::Damaged) {
    error = std::string("damaged JPEG: ") + jerr.message;
    return false;
  }
  if (step == JpegStep::TooLarge) {
    error = "picture of " + std::to_string(w) + "x" + std::to_string(h) + " pixels refused";
    return false;
  }
  out = std::move(result);
  return true;
}

}  // namespace lk
