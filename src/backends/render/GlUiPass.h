// The 2D pass: draws a UiDrawList (window pixels, top-left origin) over the 3D picture, with
// straight alpha blending, no depth and no culling, one draw call per run of quads that share a
// texture. Keeps a GL texture per listed texture id, uploading again when its version changes and
// dropping textures no longer listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "backends/render/GlProgram.h"
#include "backends/ui/UiDrawList.h"

namespace lk {

class GlUiPass {
 public:
  GlUiPass() = default;
  ~GlUiPass();
  GlUiPass(const GlUiPass&) = delete;
  GlUiPass& operator=(const GlUiPass&) = delete;

  /// Builds the program and buffers. False with `error` set.
  [[nodiscard]] bool Init(std::string& error);
  /// Draws `list` into a framebuffer of `width` x `height` pixels, from its quad `first` on (the
  /// ones before were drawn another way); returns the draw calls made.
  int Draw(const UiDrawList& list, int width, int height, std::size_t first = 0);

 private:
  struct Texture {
    std::uint32_t gl = 0;
    std::uint64_t version = 0;
    int width = 0, height = 0, channels = 0;
    bool listed = false;
  };
  struct Vertex {
    float x, y, u, v;
    float r, g, b, a;
  };
  struct Bound {
    std::uint32_t gl = 0;
    bool coverage = false;  ///< one channel: sampled as (1, 1, 1, r)
  };
  Bound TextureFor(std::uint32_t id);
  void Sync(const std::vector<UiTexture>& textures);

  GlProgram program_;
  int uProjection_ = -1, uTexture_ = -1, uCoverage_ = -1;
  std::uint32_t vao_ = 0, vbo_ = 0, white_ = 0;
  std::size_t capacity_ = 0;
  std::unordered_map<std::uint32_t, Texture> textures_;
  std::vector<Vertex> vertices_;
};

}  // namespace lk
