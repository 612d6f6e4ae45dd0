// Lays a UI text out in its rectangle: UTF-8 decoded, wrapped at spaces to the rectangle's width
// (a word longer than the width overflows), broken at '\n', each line aligned left, centred or
// right, the block centred vertically; glyph boxes come out in canvas space (y up).
#pragma once

#include <string_view>
#include <vector>

#include "backends/ui/FontAtlas.h"
#include "engine/ui/UI.h"

namespace lk {

struct TextStyle {
  FontFace face = FontFace::Regular;
  float px = 28.0f;              ///< em size as drawn [px]
  int rasterPx = 28;             ///< em size the glyphs are rasterised at [px]
  TextAlign align = TextAlign::Center;
  bool snap = true;              ///< start lines and baselines on whole pixels
};

struct PlacedGlyph {
  UiBox box;  ///< canvas space [px]
  UvBox uv;
};

class TextLayout {
 public:
  /// Lays `text` out in `box`, replacing `out`; returns the ink-free extent of the lines (the
  /// union of their advance boxes), empty for an empty text.
  UiBox Layout(FontAtlas& atlas, const TextStyle& style, std::string_view text, UiBox box, std::vector<PlacedGlyph>& out);

  /// Decodes UTF-8; a malformed sequence becomes U+FFFD.
  static void Decode(std::string_view text, std::vector<char32_t>& out);

 private:
  struct Line {
    std::size_t begin, end;  // codepoint range, trailing spaces excluded
    float width;
  };
  std::vector<char32_t> codepoints_;
  std::vector<float> advances_;
  std::vector<Line> lines_;
};

}  // namespace lk
