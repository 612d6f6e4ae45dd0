/*
 * Turns world-space segments into screen-space quads on the CPU and draws them in a single call.
 * Init has to succeed first: it builds the program and records the vertex layout, and Draw returns
 * at once while there is no vertex array. Draw projects both ends of a line, cuts off the part
 * behind the near limit, widens the rest in pixel units and streams the triangles through one
 * reused buffer.
 */
#include "backends/render/GlDebugPass.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstddef>

namespace lk {

namespace {

// No version line: Build puts the one for this GL before it.
const char* kVertex = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec4 aColor;
out vec4 vColor;
void main() {
  vColor = aColor;
  gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

const char* kFragment = R"(
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

struct Clip {
  float x, y, w;
};

// Rows 0, 1 and 3 only: clip z is not needed, since the vertex shader writes a constant depth.
Clip ToClip(const Matrix4& vp, Vector3 p) {
  return {vp.At(0, 0) * p.x + vp.At(0, 1) * p.y + vp.At(0, 2) * p.z + vp.At(0, 3),
          vp.At(1, 0) * p.x + vp.At(1, 1) * p.y + vp.At(1, 2) * p.z + vp.At(1, 3),
          vp.At(3, 0) * p.x + vp.At(3, 1) * p.y + vp.At(3, 2) * p.z + vp.At(3, 3)};
}

}  // namespace

GlDebugPass::~GlDebugPass() {
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
}

bool GlDebugPass::Init(std::string& error) {
  if (!program_.Build("debug lines", kVertex, kFragment, error)) return false;
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  const GLsizei stride = sizeof(Vertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, r)));
  glBindVertexArray(0);
  return true;
}

void GlDebugPass::Draw(const DebugLines& lines, const Matrix4& viewProjection, int w, int h) {
  if (!vao_ || lines.Count() == 0 || w <= 0 || h <= 0) return;
  constexpr float kNear = 1e-3f;
  // Device units span 2 across w pixels, so half the line width is width / w: 2 px on a target 800
  // px wide give 0.0025 to each side.
  const float halfX = width / static_cast<float>(w), halfY = width / static_cast<float>(h);
  vertices_.clear();
  for (const DebugLine& l : lines.Lines()) {
    Clip a = ToClip(viewProjection, l.a), b = ToClip(viewProjection, l.b);
    if (!(a.w > kNear) && !(b.w > kNear)) continue;  // behind the camera (or not finite)
    // The part in front of the near plane only: a point behind it would flip across the screen.
    if (!(a.w > kNear) || !(b.w > kNear)) {
      Clip& behind = a.w > kNear ? b : a;
      const Clip& front = a.w > kNear ? a : b;
      // Fraction of the way from front to behind at which w equals kNear: w of 2 and -1 give 1.999
      // / 3, about 0.67.
      const float t = (front.w - kNear) / (front.w - behind.w);
      behind = {front.x + (behind.x - front.x) * t, front.y + (behind.y - front.y) * t, kNear};
    }
    const float ax = a.x / a.w, ay = a.y / a.w, bx = b.x / b.w, by = b.y / b.w;
    // Across the line in pixels, then back to normalised device units.
    float nx = -(by - ay) * static_cast<float>(h), ny = (bx - ax) * static_cast<float>(w);
    const float len = std::sqrt(nx * nx + ny * ny);
    // A line seen end-on has no direction to widen across; it is dropped, as is one whose length
    // is not finite.
    if (!(len > 0.0f) || !std::isfinite(len)) continue;
    nx = nx / len * halfX;
    ny = ny / len * halfY;
    const Color& c = l.color;
    const Vertex v0{ax + nx, ay + ny, c.r, c.g, c.b, c.a}, v1{ax - nx, ay - ny, c.r, c.g, c.b, c.a};
    const Vertex v2{bx + nx, by + ny, c.r, c.g, c.b, c.a}, v3{bx - nx, by - ny, c.r, c.g, c.b, c.a};
    vertices_.insert(vertices_.end(), {v0, v1, v2, v2, v1, v3});
  }
  if (vertices_.empty()) return;
  program_.Use();
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  const std::size_t bytes = vertices_.size() * sizeof(Vertex);
  // Only a batch that no longer fits allocates again, at twice its size, so a slowly growing
  // overlay rarely needs a new store.
  if (bytes > capacity_) {
    capacity_ = bytes * 2;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices_.data());
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
  // Leaves blending off and culling on for whatever draws next; the depth test stays off.
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glBindVertexArray(0);
}

}  // namespace lk
