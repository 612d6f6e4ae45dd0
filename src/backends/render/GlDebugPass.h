// The debug overlay's pass: world-space lines (engine/render/DebugLines.h) drawn over the 3D
// picture, without depth test so that shapes inside or behind others still show. Each line is a
// screen-space quad two pixels wide (core GL draws no wide lines), clipped at the near plane.
//
// All calls need the window's GL context current on the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backends/render/GlProgram.h"
#include "backends/render/Matrix4.h"
#include "engine/render/DebugLines.h"

namespace lk {

class GlDebugPass {
 public:
  GlDebugPass() = default;
  ~GlDebugPass();
  GlDebugPass(const GlDebugPass&) = delete;
  GlDebugPass& operator=(const GlDebugPass&) = delete;

  /// Builds the program and buffers in the current context. False with `error` set.
  [[nodiscard]] bool Init(std::string& error);
  /// Draws `lines` as seen through `viewProjection` on a `width` x `height` framebuffer. [px]
  void Draw(const DebugLines& lines, const Matrix4& viewProjection, int width, int height);
  /// Line width on screen. [px]
  float width = 2.0f;

 private:
  struct Vertex {
    float x, y;
    float r, g, b, a;
  };
  GlProgram program_;
  std::uint32_t vao_ = 0, vbo_ = 0;
  std::size_t capacity_ = 0;
  std::vector<Vertex> vertices_;
};

}  // namespace lk
