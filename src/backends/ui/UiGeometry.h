// Geometry of UI widgets: the 2D affine map from a widget's canvas space to window pixels, and
// the quads of rectangles, fills and nine-slice sprites.
//
// Canvas space is the layout's: pixels of the window with y up and the origin at the bottom-left
// corner (so anchors read naturally); the root affine flips y into window pixels.
#pragma once

#include <vector>

#include "backends/ui/UiDrawList.h"
#include "engine/ui/UI.h"

namespace lk {

/// Rectangle in canvas space: x0 <= x1, y0 <= y1, y up. [px]
struct UiBox {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  float Width() const { return x1 - x0; }
  float Height() const { return y1 - y0; }
  float CenterX() const { return (x0 + x1) * 0.5f; }
  float CenterY() const { return (y0 + y1) * 0.5f; }
};

/// A region of a texture: u0,v0 is the texel at the box's top-left corner.
struct UvBox {
  float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
};

/// x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine2 {
  float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f;

  static Affine2 Translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  /// Canvas space (y up) to window pixels (y down) of a window `height` pixels tall.
  static Affine2 FlipY(float height) { return {1, 0, 0, -1, 0, height}; }
  /// Rotation counter-clockwise by `degrees` and scale (sx, sy) about the point (px, py).
  static Affine2 RotateScaleAbout(float px, float py, float degrees, float sx, float sy);

  /// The map that applies `o` first, then this one.
  Affine2 operator*(const Affine2& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
            a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  /// The image of point (x, y) (texture coordinates left at 0).
  UiVertex Apply(float x, float y) const { return {a * x + c * y + tx, b * x + d * y + ty, 0, 0}; }
  /// Area factor of the map (negative when it flips).
  float Determinant() const { return a * d - b * c; }
  /// The inverse map; the identity for a singular map (a widget scaled to zero).
  Affine2 Inverse() const;
  /// True when the map only moves and flips (no rotation or scale): texts snap to whole pixels.
  bool IsTranslationOnly() const;
};

/// Appends a quad covering `box` with texture region `uv`.
void AppendBox(std::vector<UiQuad>& out, const Affine2& m, UiBox box, UvBox uv, Color color, std::uint32_t texture);
/// Appends the visible part of an image filled to `amount` [Limit: 0..1, clamped]: Horizontal
/// from the left, Vertical from the bottom, Radial360 clockwise from twelve o'clock (a fan that
/// reaches the rectangle's edges, with a vertex at every corner it passes). None draws all of it.
void AppendFill(std::vector<UiQuad>& out, const Affine2& m, UiBox box, UvBox uv, Color color, std::uint32_t texture,
                FillMethod method, float amount);
/// Appends a nine-slice sprite: the corners of `uv` (`border` of its width and height on each
/// side) keep `radius` pixels, the middle stretches. [radius: px, limited to half the box]
void AppendNineSlice(std::vector<UiQuad>& out, const Affine2& m, UiBox box, UvBox uv, float border, float radius,
                     Color color, std::uint32_t texture);

/// Folds each large solid rectangle drawn right over another that holds it (a panel on a
/// full-screen dimmer) into one layer: the outer one loses the inner's area, which gets the colour
/// the two blends make. The picture stays the same (to rounding) and those pixels blend once.
/// Only axis-aligned solid quads of at least `minArea` square pixels take part. Returns the quads
/// folded away.
int FoldStackedPanels(std::vector<UiQuad>& quads, float minArea);

}  // namespace lk
