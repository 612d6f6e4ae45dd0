// What the UI hands to the renderer every frame: textured, coloured quads in window pixels, in
// drawing order, and the textures they use. GL-free so the UI can be built and tested headless.
//
// Conventions for the renderer:
// - Positions are window pixels, origin at the top-left corner, y down (SDL's mouse coordinates).
// - Each quad is two triangles, corners 0-1-2 and 0-2-3; rotated widgets and radial fills make
//   quads of any shape (a fill's fan uses quads whose last two corners coincide), so draw without
//   face culling and without depth, with straight (non-premultiplied) alpha blending:
//   src * a + dst * (1 - a).
// - Colour multiplies the texture sample. Texture v = 0 is the first row of the pixel data.
// - Textures: id 0 is a 1x1 white texel, id 1 the font and sprite atlas, ids from 2 up are raw
//   images. One-channel textures hold coverage: sample as (1, 1, 1, r) (GL_R8, read so in the
//   shader). Four-channel textures are RGBA. Upload a texture again when its version
//   changes; drop GL textures whose id is no longer listed. Linear filtering, clamp to edge.
// - The list stays valid until the next Build; `pixels` point into UI-owned memory.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Color.h"

namespace lk {

/// Texture ids of the draw list.
inline constexpr std::uint32_t kUiWhiteTexture = 0;
inline constexpr std::uint32_t kUiAtlasTexture = 1;
inline constexpr std::uint32_t kUiFirstRawTexture = 2;

struct UiVertex {
  float x = 0.0f, y = 0.0f;  ///< window pixels, origin top-left, y down
  float u = 0.0f, v = 0.0f;  ///< texture coordinates [0..1]
};

struct UiQuad {
  UiVertex corner[4];  ///< drawn as triangles 0-1-2 and 0-2-3
  Color color;         ///< multiplies the texture; straight alpha
  std::uint32_t texture = kUiWhiteTexture;
  bool solid = false;  ///< the texture reads white over the whole quad: it is its colour alone
};

struct UiTexture {
  std::uint32_t id = 0;
  int width = 0, height = 0;
  int channels = 1;                       ///< 1: coverage, 4: RGBA
  const std::uint8_t* pixels = nullptr;   ///< width * height * channels bytes, top row first
  std::uint64_t version = 0;              ///< changes whenever the pixels change
};

struct UiDrawList {
  int width = 0, height = 0;       ///< window size the list was built for [px]
  std::vector<UiQuad> quads;       ///< back to front
  std::vector<UiTexture> textures; ///< every texture a quad may use this frame
};

/// An axis-aligned rectangle in window pixels, origin top-left, y down.
struct PixelRect {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  bool Contains(float px, float py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  float CenterX() const { return x + width * 0.5f; }
  float CenterY() const { return y + height * 0.5f; }
};

}  // namespace lk
