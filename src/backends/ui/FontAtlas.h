// The UI's one texture of coverage: glyphs of the regular and bold DejaVu Sans faces, rasterised
// with stb_truetype on first use at the whole pixel size they are drawn at, and a few built-in
// sprites (a white texel, "circle", "ring", "rounded" and its outline "rounded frame"; the
// rounded ones are nine-sliced). Fonts are trusted local files only.
//
// Lifecycle: the atlas starts at 1024x1024; when a glyph no longer fits it is cleared and grows
// (to 4096 at most, then it is only cleared), its version changes and Rebuilt() says that
// texture coordinates handed out before are stale, so the caller lays its texts out again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backends/ui/UiGeometry.h"

namespace lk {

class Log;

enum class FontFace { Regular, Bold };

class FontAtlas {
 public:
  /// A glyph's bitmap box relative to the pen on the baseline (y down) at its raster size, and
  /// where it lies in the atlas. Empty glyphs (spaces) have no box.
  struct Glyph {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  ///< [px]
    UvBox uv;
    bool empty = true;
  };
  struct VMetrics {
    float ascent = 0, descent = 0, lineGap = 0;  ///< descent is negative [px]
  };
  /// A built-in sprite: its atlas region and, for nine-slice sprites, the border fraction.
  struct Sprite {
    UvBox uv;
    float border = 0.0f;  ///< 0: stretched; else fraction of each side kept at the corner radius
  };

  static constexpr int kMaxRasterPx = 256;

  FontAtlas();
  ~FontAtlas();
  FontAtlas(const FontAtlas&) = delete;
  FontAtlas& operator=(const FontAtlas&) = delete;

  /// Loads a face from a local TrueType file; false (and an error line) when missing or unreadable.
  bool LoadFace(FontFace face, const std::filesystem::path& file, Log& log);
  /// True when `face` can draw (a missing bold face falls back to the regular one).
  bool HasFace(FontFace face) const;

  /// Line metrics for an em size of `px` pixels. [px]
  VMetrics Metrics(FontFace face, float px) const;
  /// Advance from codepoint `cp` to `next` (kerning included; `next` 0 for none) at `px`. [px]
  float Advance(FontFace face, char32_t cp, char32_t next, float px);
  /// The glyph of `cp` rasterised at `rasterPx` pixels per em (on first use). [Limit: 1..kMaxRasterPx]
  const Glyph& GetGlyph(FontFace face, char32_t cp, int rasterPx);

  /// Region of a white texel (plain rectangles use it so they batch with text).
  UvBox White() const { return white_; }
  /// The built-in sprite `name`, or nullptr.
  const Sprite* FindSprite(std::string_view name) const;

  /// Size of the atlas texture. [texels]
  int Width() const { return size_; }
  int Height() const { return size_; }
  /// One byte of coverage per texel, top row first.
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
  /// Changes whenever the pixels change (a glyph added, the atlas cleared).
  std::uint64_t Version() const { return version_; }
  /// True when the atlas was cleared since the last ClearRebuilt (texture coordinates went stale).
  bool Rebuilt() const { return rebuilt_; }
  /// Starts watching for the next rebuild.
  void ClearRebuilt() { rebuilt_ = false; }

 private:
  struct FaceData;
  struct Metric {
    int glyph;
    float advance;  // font units
  };

  FaceData* Resolve(FontFace face) const;
  const Metric& MetricOf(FaceData& f, char32_t cp);
  void Reset(int size);
  bool Pack(int w, int h, int& x, int& y);
  void AddSprites();

  std::unique_ptr<FaceData> faces_[2];
  int size_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t version_ = 0;
  bool rebuilt_ = false;
  int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
  UvBox white_;
  Sprite circle_, ring_, rounded_, roundedFrame_;
  std::unordered_map<std::uint64_t, Glyph> glyphs_;
};

}  // namespace lk
