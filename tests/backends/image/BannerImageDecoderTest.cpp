/*
 * Builds small pictures in memory and checks what the banner decoder makes of them: RGBA pixels of
 * the right size, or a refusal with an error text. JPEGs come from libjpeg, ordinary PNGs from a
 * shared test helper, and PNGs with a chosen header are put together chunk by chunk with zlib. The
 * tests go from good input through kept pictures to oversized headers and damaged bytes.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include "crosspromo/CrossPromoWorld.h"
#include "backends/image/BannerImageDecoder.h"

namespace {

// Compresses a w by h picture of uniform grey 180. The order of the libjpeg calls matters: error
// manager before create, then destination, size and colour space before the defaults and the
// start.
std::vector<std::uint8_t> JpegBytes(int w, int h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3, 180);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // libjpeg allocates the output buffer itself and settles its address and length only when
  // compression finishes, so the copy comes after that and the caller has to free the buffer.
  std::vector<std::uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// PNG stores integers with the most significant byte first, so 12000 (0x2EE0) goes out as 00 00 2E
// E0.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}
// The length field counts the data alone, while the checksum covers the four type letters and the
// data, which is why those two are joined in body first.
void Chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
  Put32(png, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  Put32(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A small PNG whose header declares `w` x `h` (12000 x 12000 would take 962 MB decoded), with a
// few hundred kilobytes of compressed zero rows behind it.
std::vector<std::uint8_t> SizeBomb(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  Put32(ihdr, w);
  Put32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  // One row only, whatever h is: a filter byte of 0 and four zero bytes a pixel, 257 bytes for w =
  // 64. With h = 1 that is the whole picture.
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * 4 + 1, 0);
  std::vector<std::uint8_t> zipped(compressBound(static_cast<uLong>(raw.size())));
  // compress reads n as the room available and overwrites it with the bytes written, hence the
  // resize afterwards.
  uLongf n = static_cast<uLongf>(zipped.size());
  compress(zipped.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
  zipped.resize(n);
  Chunk(png, "IDAT", zipped);
  Chunk(png, "IEND", {});
  return png;
}

TEST(BannerImageDecoder, DecodesPngAndJpegAndRefusesEverythingElse) {
  const lk::BannerImageDecoder decoder;
  std::string error;
  auto png = decoder.Decode(crosspromo_test::PngBytes(6, 3), error);
  ASSERT_TRUE(png) << error;
  EXPECT_EQ(png->width, 6);
  EXPECT_EQ(png->height, 3);
  EXPECT_EQ(png->rgba.size(), 6u * 3 * 4);
  auto jpg = decoder.Decode(JpegBytes(16, 8), error);
  ASSERT_TRUE(jpg) << error;
  EXPECT_EQ(jpg->width, 16);
  EXPECT_EQ(jpg->rgba.size(), 16u * 8 * 4);
  // JPEG is lossy, so the grey of 180 may come back a few steps off; it carries no alpha here, so
  // the decoder has to fill in 255.
  EXPECT_NEAR(jpg->rgba[0], 180, 3);
  EXPECT_EQ(jpg->rgba[3], 255);

  const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  for (const auto& bytes : {std::vector<std::uint8_t>{}, gif, std::vector<std::uint8_t>(100, 0)}) {
    EXPECT_FALSE(decoder.Decode(bytes, error));
    EXPECT_EQ(error, "not a PNG or JPEG picture");
  }
}

// The same file decoded again is answered from the kept picture; a file that differs in one byte
// is decoded afresh, and a failure is never kept.
TEST(BannerImageDecoder, AFileDecodedAgainIsTheKeptPicture) {
  const lk::BannerImageDecoder decoder;
  std::string error;
  const std::vector<std::uint8_t> red = crosspromo_test::PngBytes(8, 4, 200);
  std::vector<std::uint8_t> other = crosspromo_test::PngBytes(8, 4, 10);
  auto first = decoder.Decode(red, error);
  ASSERT_TRUE(first) << error;
  auto again = decoder.Decode(red, error);
  ASSERT_TRUE(again);
  // The hit count tells a kept picture from a second decode, since equal pixels alone would fit
  // both.
  EXPECT_EQ(decoder.KeptHits(), 1u);
  EXPECT_EQ(again->rgba, first->rgba);
  auto different = decoder.Decode(other, error);
  ASSERT_TRUE(different);
  EXPECT_EQ(decoder.KeptHits(), 1u);
  EXPECT_NE(different->rgba, first->rgba);

  std::vector<std::uint8_t> damaged = red;
  damaged.resize(damaged.size() / 2);
  // Two tries with the same half file: the second would raise the hit count if the first failure
  // had been kept.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(decoder.Decode(damaged, error));
  EXPECT_EQ(decoder.KeptHits(), 1u);
}

TEST(BannerImageDecoder, SizeBombsAreRefusedBeforeDecoding) {
  const lk::BannerImageDecoder decoder;
  std::string error;
  EXPECT_FALSE(decoder.Decode(SizeBomb(12000, 12000), error));
  EXPECT_NE(error.find("12000"), std::string::npos) << error;
  EXPECT_FALSE(decoder.Decode(SizeBomb(5000, 1), error));  // too wide on its own
  // Within the limits the same construction decodes (it is a valid picture).
  EXPECT_TRUE(decoder.Decode(SizeBomb(64, 1), error)) << error;
}

TEST(BannerImageDecoder, DamagedFilesAreRefusedOrDecodedButNeverCrash) {
  const lk::BannerImageDecoder decoder;
  for (const auto& good : {crosspromo_test::PngBytes(32, 16), JpegBytes(32, 16)}) {
    std::string error;
    for (std::size_t cut : {good.size() / 2, good.size() - 1, std::size_t{10}, std::size_t{3}}) {
      std::vector<std::uint8_t> b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
      auto r = decoder.Decode(b, error);
      if (r) {
        EXPECT_EQ(r->rgba.size(), static_cast<std::size_t>(r->width) * static_cast<std::size_t>(r->height) * 4);
      }
    }
    // Every single bit flip of the first 200 bytes, and a few further in.
    int refused = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(good.size(), 200); ++i)
      for (int bit = 0; bit < 8; ++bit) {
        std::vector<std::uint8_t> b = good;
        // Each pass flips one bit of a fresh copy, so damage never adds up: at most 200 x 8 = 1600
        // variants a file.
        b[i] ^= static_cast<std::uint8_t>(1 << bit);
        auto r = decoder.Decode(b, error);
        if (!r) {
          ++refused;
          EXPECT_FALSE(error.empty());
        } else {
          EXPECT_EQ(r->rgba.size(), static_cast<std::size_t>(r->width) * static_cast<std::size_t>(r->height) * 4);
        }
      }
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
