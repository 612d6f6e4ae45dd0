/*
 * Rasterises glyphs on first request into one square coverage texture and answers text
 * measurements from the font's tables. Both paths pick the face with Resolve and look codepoints
 * up through MetricOf; GetGlyph then finds room with Pack and draws into the pixel buffer. The
 * buffer, the shelf cursor and the glyph cache describe the same picture, so Reset renews them
 * together and redraws the sprites before any glyph. A successful LoadFace resets too, which makes
 * earlier glyph references and texture coordinates stale.
 */
#include "backends/ui/FontAtlas.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include "engine/core/Log.h"

namespace lk {

namespace {

constexpr int kStartSize = 1024;
constexpr int kMaxSize = 4096;
// Font files are trusted local files; the cap only stops a wrong path from reading a huge file.
constexpr std::uintmax_t kMaxFontBytes = 64u << 20;

// Puts the codepoint into bits 0 to 23, the raster size from bit 24 up and the bold flag into bit
// 40. GetGlyph clamps the size to 256, so it cannot run into the flag: a regular 'A' (65) at 28 px
// gives (28 << 24) | 65.
std::uint64_t GlyphKey(FontFace face, char32_t cp, int rasterPx) {
  return (static_cast<std::uint64_t>(face == FontFace::Bold) << 40) | (static_cast<std::uint64_t>(rasterPx) << 24) |
         static_cast<std::uint64_t>(cp & 0xFFFFFFu);
}

}  // namespace

// Metrics and kerning are kept in unscaled font units, so one entry serves every pixel size and
// outlives an atlas reset.
struct FontAtlas::FaceData {
  // Must stay in place as long as info is used, which points into this buffer instead of holding a
  // copy.
  std::vector<unsigned char> bytes;
  stbtt_fontinfo info{};
  float unitScale = 0.0f;  // pixels per font unit at an em of 1 px
  int ascent = 0, descent = 0, lineGap = 0;
  std::unordered_map<char32_t, Metric> metrics;
  std::unordered_map<std::uint64_t, int> kerning;
};

FontAtlas::FontAtlas() {
  Reset(kStartSize);
  rebuilt_ = false;
}

// Defined here because destroying the unique_ptr members needs the complete FaceData, which the
// header only declares.
FontAtlas::~FontAtlas() = default;

bool FontAtlas::LoadFace(FontFace face, const std::filesystem::path& file, Log& log) {
  auto& slot = faces_[face == FontFace::Bold ? 1 : 0];
  // The old face goes first, so a failed load leaves the slot empty; for Bold, Resolve then falls
  // back to the regular face.
  slot.reset();
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(file, ec);
  if (ec || bytes == 0 || bytes > kMaxFontBytes) {
    log.Error("UI font " + file.string() + " is missing or unreadable" + (ec ? ": " + ec.message() : std::string()));
    return false;
  }
  auto data = std::make_unique<FaceData>();
  data->bytes.resize(static_cast<std::size_t>(bytes));
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(data->bytes.data()), static_cast<std::streamsize>(bytes))) {
    log.Error("UI font " + file.string() + " could not be read");
    return false;
  }
  const int offset = stbtt_GetFontOffsetForIndex(data->bytes.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&data->info, data->bytes.data(), offset)) {
    log.Error("UI font " + file.string() + " is not a TrueType font");
    return false;
  }
  data->unitScale = stbtt_ScaleForMappingEmToPixels(&data->info, 1.0f);
  stbtt_GetFontVMetrics(&data->info, &data->ascent, &data->descent, &data->lineGap);
  slot = std::move(data);
  // Glyphs cached for this face came from the file it replaces.
  Reset(size_);
  return true;
}

bool FontAtlas::HasFace(FontFace face) const { return Resolve(face) != nullptr; }

// The fallback runs one way: a missing bold face yields the regular one, but a missing regular
// face yields null even when bold is loaded.
FontAtlas::FaceData* FontAtlas::Resolve(FontFace face) const {
  if (face == FontFace::Bold && faces_[1]) return faces_[1].get();
  return faces_[0].get();
}

FontAtlas::VMetrics FontAtlas::Metrics(FontFace face, float px) const {
  const FaceData* f = Resolve(face);
  if (!f) return {};
  const float s = f->unitScale * px;
  return {static_cast<float>(f->ascent) * s, static_cast<float>(f->descent) * s, static_cast<float>(f->lineGap) * s};
}

const FontAtlas::Metric& FontAtlas::MetricOf(FaceData& f, char32_t cp) {
  auto it = f.metrics.find(cp);
  if (it != f.metrics.end()) return it->second;
  Metric m{stbtt_FindGlyphIndex(&f.info, static_cast<int>(cp)), 0.0f};
  int advance = 0, lsb = 0;
  stbtt_GetGlyphHMetrics(&f.info, m.glyph, &advance, &lsb);
  m.advance = static_cast<float>(advance);
  return f.metrics.emplace(cp, m).first->second;
}

float FontAtlas::Advance(FontFace face, char32_t cp, char32_t next, float px) {
  FaceData* f = Resolve(face);
  if (!f) return 0.0f;
  // This reference survives the second MetricOf call, since inserting into an unordered_map does
  // not move its elements.
  const Metric& m = MetricOf(*f, cp);
  float units = m.advance;
  if (next != 0) {
    const int g2 = MetricOf(*f, next).glyph;
    const std::uint64_t key = (static_cast<std::uint64_t>(m.glyph) << 32) | static_cast<std::uint32_t>(g2);
    auto it = f->kerning.find(key);
    if (it == f->kerning.end()) it = f->kerning.emplace(key, stbtt_GetGlyphKernAdvance(&f->info, m.glyph, g2)).first;
    units += static_cast<float>(it->second);
  }
  // With 2048 units per em, unitScale is 1/2048, so 1024 units at 28 px come to 14 px.
  return units * f->unitScale * px;
}

// The returned reference is good until the next Reset, which a later call can trigger by running
// out of room, so copy what is needed before asking for another glyph.
const FontAtlas::Glyph& FontAtlas::GetGlyph(FontFace face, char32_t cp, int rasterPx) {
  static const Glyph kNone;
  FaceData* f = Resolve(face);
  if (!f) return kNone;
  if (face == FontFace::Bold && !faces_[1]) face = FontFace::Regular;
  rasterPx = std::clamp(rasterPx, 1, kMaxRasterPx);
  const std::uint64_t key = GlyphKey(face, cp, rasterPx);
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;

  const int glyph = MetricOf(*f, cp).glyph;
  const float scale = f->unitScale * static_cast<float>(rasterPx);
  int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
  stbtt_GetGlyphBitmapBox(&f->info, glyph, scale, scale, &ix0, &iy0, &ix1, &iy1);
  const int w = ix1 - ix0, h = iy1 - iy0;
  Glyph g;
  if (w > 0 && h > 0) {
    int x = 0, y = 0;
    // The two extra texels each way leave a blank margin, so linear filtering does not pick up a
    // neighbour.
    if (!Pack(w + 2, h + 2, x, y)) {
      // Doubles the side, 1024 to 2048 to 4096, and from there only clears. A glyph that fails
      // even in the emptied atlas is cached as empty.
      Reset(std::min(size_ * 2, kMaxSize));
      if (!Pack(w + 2, h + 2, x, y)) return glyphs_.emplace(key, g).first->second;
    }
    stbtt_MakeGlyphBitmap(&f->info, pixels_.data() + static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(size_) + (x + 1),
                          w, h, size_, scale, scale, glyph);
    const float inv = 1.0f / static_cast<float>(size_);
    g = {static_cast<float>(ix0), static_cast<float>(iy0), static_cast<float>(ix1), static_cast<float>(iy1),
         {static_cast<float>(x + 1) * inv, static_cast<float>(y + 1) * inv, static_cast<float>(x + 1 + w) * inv,
          static_cast<float>(y + 1 + h) * inv},
         false};
    ++version_;
  }
  return glyphs_.emplace(key, g).first->second;
}

const FontAtlas::Sprite* FontAtlas::FindSprite(std::string_view name) const {
  if (name == "circle") return &circle_;
  if (name == "ring") return &ring_;
  if (name == "rounded") return &rounded_;
  if (name == "rounded frame") return &roundedFrame_;
  return nullptr;
}

// The first call, from the constructor, finds size_ at 0 and so reports no rebuild. AddSprites
// comes last since it packs and draws with the new size, cursor and buffer.
void FontAtlas::Reset(int size) {
  if (size_ != 0) rebuilt_ = true;
  size_ = size;
  pixels_.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
  shelfX_ = shelfY_ = shelfH_ = 0;
  glyphs_.clear();
  ++version_;
  AddSprites();
}

// Fills shelves from left to right; a full shelf is closed and the next starts below its tallest
// entry. The sprites take widths 6, 130, 130, 36 and 36, so in a fresh atlas the first glyph lands
// at x = 338, y = 0.
bool FontAtlas::Pack(int w, int h, int& x, int& y) {
  if (w > size_ || h > size_) return false;
  if (shelfX_ + w > size_) {
    shelfY_ += shelfH_;
    shelfX_ = 0;
    shelfH_ = 0;
  }
  if (shelfY_ + h > size_) return false;
  x = shelfX_;
  y = shelfY_;
  shelfX_ += w;
  shelfH_ = std::max(shelfH_, h);
  return true;
}

void FontAtlas::AddSprites() {
  const float inv = 1.0f / static_cast<float>(size_);
  // Draws a sprite of n x n texels with a one-texel margin; `coverage` maps a texel centre to 0..1.
  auto add = [&](int n, auto coverage) {
    int x = 0, y = 0;
    Pack(n + 2, n + 2, x, y);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const float c = std::clamp(coverage(static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f), 0.0f, 1.0f);
        pixels_[static_cast<std::size_t>(y + 1 + j) * static_cast<std::size_t>(size_) + static_cast<std::size_t>(x + 1 + i)] =
            static_cast<std::uint8_t>(std::lround(c * 255.0f));
      }
    return UvBox{static_cast<float>(x + 1) * inv, static_cast<float>(y + 1) * inv, static_cast<float>(x + 1 + n) * inv,
                 static_cast<float>(y + 1 + n) * inv};
  };
  const UvBox block = add(4, [](float, float) { return 1.0f; });
  // The inner texels only, so linear filtering never reaches the margin.
  white_ = {block.u0 + inv, block.v0 + inv, block.u1 - inv, block.v1 - inv};

  constexpr int kDisc = 128;
  constexpr float kR = kDisc * 0.5f - 1.0f;
  auto dist = [](float px, float py) { return std::hypot(px - kDisc * 0.5f, py - kDisc * 0.5f); };
  // Coverage falls from 1 to 0 across one texel at the rim: with kR = 63, a distance of 62.5 gives
  // 1, 63 gives 0.5 and 63.5 gives 0.
  circle_ = {add(kDisc, [&](float px, float py) { return kR - dist(px, py) + 0.5f; }), 0.0f};
  constexpr float kRingWidth = 5.0f;
  ring_ = {add(kDisc, [&](float px, float py) {
             const float d = dist(px, py);
             return std::min(kR - d, d - (kR - kRingWidth)) + 0.5f;
           }),
           0.0f};
  // A rounded square for nine-slicing: quarter discs of kCorner texels around a 2-texel middle.
  constexpr int kCorner = 16;
  constexpr int kRounded = 2 * kCorner + 2;
  // Distance outside the rounded square's edge (negative inside).
  auto roundedEdge = [](float px, float py) {
    const float lo = kCorner, hi = kRounded - kCorner;
    const float dx = std::max({lo - px, 0.0f, px - hi}), dy = std::max({lo - py, 0.0f, py - hi});
    return std::hypot(dx, dy) - kCorner;
  };
  // A corner's share of the sprite's side, 16 / 34, which tells a nine-slice where to cut the
  // texture.
  constexpr float kBorder = static_cast<float>(kCorner) / kRounded;
  rounded_ = {add(kRounded, [&](float px, float py) { return 0.5f - roundedEdge(px, py); }), kBorder};
  constexpr float kFrameWidth = 4.0f;
  roundedFrame_ = {add(kRounded,
                       [&](float px, float py) {
                         const float d = roundedEdge(px, py);
                         return std::min(-d, d + kFrameWidth) + 0.5f;
                       }),
                   kBorder};
}

}  // namespace lk
