/*
 * Turns UTF-8 text into positioned glyph quads in three passes: codepoints with their advances,
 * then line ranges, then placement. The member vectors are scratch space that the next Layout call
 * overwrites. GetGlyph may rebuild the atlas midway and so outdate coordinates already placed,
 * which is why a caller has to look at Rebuilt() afterwards.
 */
#include "backends/ui/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lk {

void TextLayout::Decode(std::string_view text, std::vector<char32_t>& out) {
  out.clear();
  constexpr char32_t kReplacement = 0xFFFD;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // The mask keeps 5, 4 or 3 payload bits for one, two or three continuation bytes. For C3 A9,
    // C3 & 0x1F is 3, and (3 << 6) | 0x29 gives U+00E9.
    char32_t cp = extra == 0 ? c : static_cast<char32_t>(c & (0x3F >> extra));  // lead byte's payload, >= 0
    std::size_t j = 1;
    for (; j <= static_cast<std::size_t>(extra); ++j) {
      if (i + j >= text.size() || (static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) break;
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
    }
    if (j <= static_cast<std::size_t>(extra) || cp > 0x10FFFF) {
      out.push_back(kReplacement);
      // Resumes at the byte that broke the sequence, so C3 41 gives U+FFFD and then 'A'.
      i += j;
      continue;
    }
    out.push_back(cp);
    i += j;
  }
}

UiBox TextLayout::Layout(FontAtlas& atlas, const TextStyle& style, std::string_view text, UiBox box,
                         std::vector<PlacedGlyph>& out) {
  out.clear();
  lines_.clear();
  Decode(text, codepoints_);
  if (codepoints_.empty() || !atlas.HasFace(style.face) || style.px <= 0.0f) return {};

  const std::size_t n = codepoints_.size();
  advances_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t next = i + 1 < n ? codepoints_[i + 1] : 0;
    advances_[i] = codepoints_[i] == '\n' ? 0.0f : atlas.Advance(style.face, codepoints_[i], next, style.px);
  }

  // Greedy wrap: break at the last space before the line outgrows the box.
  const float maxWidth = box.Width();
  std::size_t begin = 0;
  // begin may equal n: that is how a text ending in a newline gets its empty last line.
  while (begin <= n) {
    float width = 0.0f;
    std::size_t end = begin, lastSpace = SIZE_MAX;
    bool hard = false;
    for (; end < n; ++end) {
      const char32_t cp = codepoints_[end];
      if (cp == '\n') {
        hard = true;
        break;
      }
      if (cp == ' ') lastSpace = end;
      // Spaces may hang past the edge; only another character forces the break. With advances of
      // 10 and a width of 35, "ab cd" overflows at 'c' (30 + 10), so the line ends at the space.
      if (width + advances_[end] > maxWidth && cp != ' ' && lastSpace != SIZE_MAX && lastSpace > begin) {
        end = lastSpace;
        break;
      }
      width += advances_[end];
    }
    std::size_t trimmed = end;
    while (trimmed > begin && codepoints_[trimmed - 1] == ' ') --trimmed;
    float w = 0.0f;
    for (std::size_t i = begin; i < trimmed; ++i) w += advances_[i];
    lines_.push_back({begin, trimmed, w});
    if (end >= n) break;
    begin = end + 1;
    // A soft break swallows the spaces that follow it.
    if (!hard)
      while (begin < n && codepoints_[begin] == ' ') ++begin;
    if (begin >= n && !hard) break;
  }

  const FontAtlas::VMetrics vm = atlas.Metrics(style.face, style.px);
  const float lineHeight = vm.ascent - vm.descent + vm.lineGap;
  const float blockHeight = static_cast<float>(lines_.size()) * lineHeight - vm.lineGap;
  // y points up, so the first baseline lies one ascent below the block's top. With ascent 26,
  // descent -6, no gap and two lines around y = 100, the top is 132 and the baselines are 106 and
  // 74.
  float baseline = box.CenterY() + blockHeight * 0.5f - vm.ascent;
  const float k = style.px / static_cast<float>(style.rasterPx);
  UiBox extent{box.x1, baseline + vm.ascent, box.x0, baseline + vm.ascent};
  for (const Line& line : lines_) {
    float x = style.align == TextAlign::Left    ? box.x0
              : style.align == TextAlign::Right ? box.x1 - line.width
                                                : box.CenterX() - line.width * 0.5f;
    float y = baseline;
    if (style.snap) {
      x = std::round(x);
      y = std::round(y);
    }
    extent.x0 = std::min(extent.x0, x);
    extent.x1 = std::max(extent.x1, x + line.width);
    extent.y0 = y + vm.descent;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const FontAtlas::Glyph& g = atlas.GetGlyph(style.face, codepoints_[i], style.rasterPx);
      // Glyph boxes have y down, hence g.y1 gives the lower edge here.
      if (!g.empty) out.push_back({{x + g.x0 * k, y - g.y1 * k, x + g.x1 * k, y - g.y0 * k}, g.uv});
      x += advances_[i];
    }
    baseline -= lineHeight;
  }
  if (extent.x1 < extent.x0) extent.x1 = extent.x0;
  return extent;
}

}  // namespace lk
