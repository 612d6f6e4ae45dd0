// libFuzzer target: downloaded picture bytes through the banner decoder (size read and checked
// first, PNG and JPEG only).
#include <cstdint>
#include <cstdlib>

#include "backends/image/BannerImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lk::BannerImageDecoder decoder;
  std::string error;
  auto image = decoder.Decode({data, size}, error);
  if (image && image->rgba.size() != static_cast<std::size_t>(image->width) * image->height * 4) std::abort();
  if (!image && error.empty()) std::abort();
  return 0;
}
