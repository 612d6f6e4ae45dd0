/*
 * Builds the UI's quads from canvas-space boxes: shapes are split into boxes or triangles, each
 * corner is carried through an Affine2 together with its texture coordinate, and the result is
 * appended in drawing order. Straight fills and nine-slices go through AppendBox, while a partial
 * radial fill emits triangles. FoldStackedPanels works on finished quads instead, merging
 * neighbouring solid rectangles so that the area they share is blended once with the same
 * resulting colour.
 */
#include "backends/ui/UiGeometry.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Mathf.h"

namespace lk {

namespace {

// Texture coordinate of canvas point (x, y) inside `box` mapped onto `uv` (v0 at the top edge).
UiVertex Textured(const Affine2& m, UiBox box, UvBox uv, float x, float y) {
  UiVertex v = m.Apply(x, y);
  const float fx = box.Width() > 0 ? (x - box.x0) / box.Width() : 0.0f;
  const float fy = box.Height() > 0 ? (box.y1 - y) / box.Height() : 0.0f;
  v.u = uv.u0 + (uv.u1 - uv.u0) * fx;
  v.v = uv.v0 + (uv.v1 - uv.v0) * fy;
  return v;
}

void AppendTriangle(std::vector<UiQuad>& out, UiVertex p0, UiVertex p1, UiVertex p2, Color color, std::uint32_t texture) {
  UiQuad q;
  q.corner[0] = p0;
  q.corner[1] = p1;
  q.corner[2] = p2;
  // The repeated corner leaves the quad's second triangle, 0-2-3, without area.
  q.corner[3] = p2;
  q.color = color;
  q.texture = texture;
  out.push_back(q);
}

}  // namespace

// Scales first, then rotates; the translation is chosen so that the pivot maps to itself. Ninety
// degrees about (10, 0) at scale 1 gives tx = 10 and ty = -10, and moves (11, 0) to (10, 1).
Affine2 Affine2::RotateScaleAbout(float px, float py, float degrees, float sx, float sy) {
  const float rad = degrees * kDeg2Rad;
  const float cs = std::cos(rad), sn = std::sin(rad);
  Affine2 m{cs * sx, sn * sx, -sn * sy, cs * sy, 0, 0};
  m.tx = px - (m.a * px + m.c * py);
  m.ty = py - (m.b * px + m.d * py);
  return m;
}

Affine2 Affine2::Inverse() const {
  const float det = Determinant();
  // A transform that flattens the plane has no inverse; the answer is then a default Affine2.
  if (std::fabs(det) < 1e-12f) return {};
  const float id = 1.0f / det;
  Affine2 r{d * id, -b * id, -c * id, a * id, 0, 0};
  r.tx = -(r.a * tx + r.c * ty);
  r.ty = -(r.b * tx + r.d * ty);
  return r;
}

// Compares magnitudes, so a and d of -1 pass as well: mirrored and half-turned transforms count,
// other rotations and scales do not.
bool Affine2::IsTranslationOnly() const {
  constexpr float kEps = 1e-5f;
  return std::fabs(std::fabs(a) - 1.0f) < kEps && std::fabs(b) < kEps && std::fabs(c) < kEps &&
         std::fabs(std::fabs(d) - 1.0f) < kEps;
}

void AppendBox(std::vector<UiQuad>& out, const Affine2& m, UiBox box, UvBox uv, Color color, std::uint32_t texture) {
  UiQuad q;
  q.corner[0] = Textured(m, box, uv, box.x0, box.y1);
  q.corner[1] = Textured(m, box, uv, box.x1, box.y1);
  q.corner[2] = Textured(m, box, uv, box.x1, box.y0);
  q.corner[3] = Textured(m, box, uv, box.x0, box.y0);
  q.color = color;
  q.texture = texture;
  out.push_back(q);
}

void AppendFill(std::vector<UiQuad>& out, const Affine2& m, UiBox box, UvBox uv, Color color, std::uint32_t texture,
                FillMethod method, float amount) {
  if (method == FillMethod::None) {
    AppendBox(out, m, box, uv, color, texture);
    return;
  }
  if (!(amount > 0.0f)) return;  // also NaN
  amount = std::min(amount, 1.0f);
  switch (method) {
    case FillMethod::Horizontal: {
      UiBox part = box;
      part.x1 = box.x0 + box.Width() * amount;
      UvBox puv = uv;
      puv.u1 = uv.u0 + (uv.u1 - uv.u0) * amount;
      AppendBox(out, m, part, puv, color, texture);
      return;
    }
    case FillMethod::Vertical: {
      UiBox part = box;
      part.y1 = box.y0 + box.Height() * amount;
      UvBox puv = uv;
      // Fills from the bottom, where v1 lies, so v0 moves: a quarter of 0..1 shows 0.75..1.
      puv.v0 = uv.v1 - (uv.v1 - uv.v0) * amount;
      AppendBox(out, m, part, puv, color, texture);
      return;
    }
    case FillMethod::Radial360: {
      if (amount >= 1.0f) {
        AppendBox(out, m, box, uv, color, texture);
        return;
      }
      // Angles clockwise from twelve o'clock, measured on the box normalised to a square, so the
      // edges between two corners are straight and a vertex at each corner makes the fan exact.
      const float cx = box.CenterX(), cy = box.CenterY();
      const float hw = box.Width() * 0.5f, hh = box.Height() * 0.5f;
      auto edgePoint = [&](float deg) {
        const float rad = deg * kDeg2Rad;
        const float sx = std::sin(rad), sy = std::cos(rad);
        // Stretches the direction until it meets the square's edge: at 45 degrees both parts are
        // 0.707, k is 1.414 and the point is the corner.
        const float k = 1.0f / std::max(std::fabs(sx), std::fabs(sy));
        return Textured(m, box, uv, cx + sx * k * hw, cy + sy * k * hh);
      };
      const float end = 360.0f * amount;
      const UiVertex centre = Textured(m, box, uv, cx, cy);
      UiVertex prev = edgePoint(0.0f);
      // Visits those corners at 45, 135, 225 and 315 degrees that lie before the end. Half a turn
      // stops at 180 and takes three triangles: 0-45, 45-135 and 135-180.
      for (float corner = 45.0f; corner < end; corner += 90.0f) {
        UiVertex p = edgePoint(corner);
        AppendTriangle(out, centre, prev, p, color, texture);
        prev = p;
      }
      AppendTriangle(out, centre, prev, edgePoint(end), color, texture);
      return;
    }
    case FillMethod::None: break;
  }
}

void AppendNineSlice(std::vector<UiQuad>& out, const Affine2& m, UiBox box, UvBox uv, float border, float radius,
                     Color color, std::uint32_t texture) {
  // Opposite corners can meet but not overlap: a 100 x 40 box asked for radius 30 gets 20, its
  // middle row vanishes and six quads remain. Box sides must not be negative, as std::clamp needs
  // ordered limits.
  radius = std::clamp(radius, 0.0f, std::min(box.Width(), box.Height()) * 0.5f);
  const float xs[4] = {box.x0, box.x0 + radius, box.x1 - radius, box.x1};
  const float ys[4] = {box.y1, box.y1 - radius, box.y0 + radius, box.y0};  // top to bottom
  const float du = (uv.u1 - uv.u0) * border, dv = (uv.v1 - uv.v0) * border;
  const float us[4] = {uv.u0, uv.u0 + du, uv.u1 - du, uv.u1};
  const float vs[4] = {uv.v0, uv.v0 + dv, uv.v1 - dv, uv.v1};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      UiBox cell{xs[col], ys[row + 1], xs[col + 1], ys[row]};
      if (cell.Width() <= 0.0f || cell.Height() <= 0.0f) continue;
      AppendBox(out, m, cell, {us[col], vs[row], us[col + 1], vs[row + 1]}, color, texture);
    }
}

namespace {

struct Rect {
  float x0, y0, x1, y1;
  float Area() const { return (x1 - x0) * (y1 - y0); }
};

// The rectangle of an axis-aligned quad, corners in either winding.
bool AxisRect(const UiQuad& q, Rect& r) {
  r = {q.corner[0].x, q.corner[0].y, q.corner[0].x, q.corner[0].y};
  for (const UiVertex& c : q.corner) {
    r.x0 = std::min(r.x0, c.x), r.y0 = std::min(r.y0, c.y), r.x1 = std::max(r.x1, c.x), r.y1 = std::max(r.y1, c.y);
  }
  for (const UiVertex& c : q.corner)
    if ((c.x != r.x0 && c.x != r.x1) || (c.y != r.y0 && c.y != r.y1)) return false;
  // Two corners on each vertical edge: a rectangle, not a fan that shares an edge's ends.
  int left = 0;
  for (const UiVertex& c : q.corner) left += c.x == r.x0 ? 1 : 0;
  return left == 2 && r.x1 > r.x0 && r.y1 > r.y0;
}

UiQuad Piece(const UiQuad& like, Rect r, Color color) {
  UiQuad q = like;
  // The texture reads white anywhere in the quad: every corner samples the middle of its region.
  const float u = (like.corner[0].u + like.corner[2].u) * 0.5f, v = (like.corner[0].v + like.corner[2].v) * 0.5f;
  q.corner[0] = {r.x0, r.y0, u, v};
  q.corner[1] = {r.x1, r.y0, u, v};
  q.corner[2] = {r.x1, r.y1, u, v};
  q.corner[3] = {r.x0, r.y1, u, v};
  q.color = color;
  return q;
}

}  // namespace

// Looks only at direct neighbours in drawing order, so no quad drawn between the two can change
// the result. The inner one must lie within the outer, and both must reach minArea.
int FoldStackedPanels(std::vector<UiQuad>& quads, float minArea) {
  int folded = 0;
  std::size_t i = 0;
  while (i + 1 < quads.size()) {
    const UiQuad& outer = quads[i];
    const UiQuad& inner = quads[i + 1];
    Rect a{}, b{};
    if (!outer.solid || !inner.solid || outer.texture != inner.texture || !AxisRect(outer, a) || !AxisRect(inner, b) ||
        a.Area() < minArea || b.Area() < minArea || b.x0 < a.x0 || b.y0 < a.y0 || b.x1 > a.x1 || b.y1 > a.y1) {
      ++i;
      continue;
    }
    // src * a + dst * (1 - a), twice, is one blend with these.
    const Color c1 = outer.color, c2 = inner.color;
    // Two layers of alpha 0.5 give 0.75; with red 1 below and 0 above, mix gives 0.25 / 0.75 =
    // 0.333. Over a red of 1 that leaves 0.25 + 0.25 = 0.5, as two blends would.
    const float alpha = 1.0f - (1.0f - c1.a) * (1.0f - c2.a);
    // mix divides by alpha, so a pair that is fully transparent is left as it is.
    if (!(alpha > 0.0f)) {
      ++i;
      continue;
    }
    auto mix = [&](float x, float y) { return (y * c2.a + x * c1.a * (1.0f - c2.a)) / alpha; };
    const Color both{mix(c1.r, c2.r), mix(c1.g, c2.g), mix(c1.b, c2.b), alpha};
    std::vector<UiQuad> pieces;
    // The first two strips span the outer width, the side strips only the inner height, so they
    // meet without overlapping; a shared edge adds none.
    if (b.y0 > a.y0) pieces.push_back(Piece(outer, {a.x0, a.y0, a.x1, b.y0}, c1));
    if (b.y1 < a.y1) pieces.push_back(Piece(outer, {a.x0, b.y1, a.x1, a.y1}, c1));
    if (b.x0 > a.x0) pieces.push_back(Piece(outer, {a.x0, b.y0, b.x0, b.y1}, c1));
    if (b.x1 < a.x1) pieces.push_back(Piece(outer, {b.x1, b.y0, a.x1, b.y1}, c1));
    pieces.push_back(Piece(inner, b, both));
    // The pieces do not overlap, so their order is free; the last holds what comes next.
    quads.erase(quads.begin() + static_cast<std::ptrdiff_t>(i), quads.begin() + static_cast<std::ptrdiff_t>(i + 2));
    quads.insert(quads.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(), pieces.end());
    // Of three nested panels, the first fold leaves up to five pieces and i at 4, so the third is
    // compared with the folded centre.
    i += pieces.size() - 1;  // the folded layer may hold the next panel too
    ++folded;
  }
  return folded;
}

}  // namespace lk
