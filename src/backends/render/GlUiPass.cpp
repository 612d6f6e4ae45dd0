/*
 * Turns a UI draw list into triangles and draws them in list order, merging neighbouring quads
 * that share a texture. Init has to succeed, with a GL context current, before Draw is called.
 * Draw first brings the texture cache in line with the list through Sync, then refills one vertex
 * buffer and asks TextureFor what to bind for each run. The cache, the white fallback and the
 * buffer live across frames, so the destructor needs the context too.
 */
#include "backends/render/GlUiPass.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <vector>

#include "backends/render/Matrix4.h"

namespace lk {

namespace {

// Locations 0 to 2 must match the attribute indices that Init sets up.
const char* kUiVertex = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uProjection;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uProjection * vec4(aPos, 0.0, 1.0);
}
)";

// One-channel textures hold coverage: sampled as (1, 1, 1, r), picked per draw by uCoverage (0 or
// 1), since WebGL2 has no texture swizzle.
const char* kUiFragment = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTexture;
uniform float uCoverage;
out vec4 fragColor;
void main() {
  vec4 t = texture(uTexture, vUv);
  fragColor = mix(t, vec4(1.0, 1.0, 1.0, t.r), uCoverage) * vColor;
}
)";

}  // namespace

GlUiPass::~GlUiPass() {
  // When Init failed at the program, the map is empty and the names below are still 0, so nothing
  // is deleted.
  for (auto& [id, t] : textures_) glDeleteTextures(1, &t.gl);
  if (white_) glDeleteTextures(1, &white_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
}

bool GlUiPass::Init(std::string& error) {
  if (!program_.Build("ui", kUiVertex, kUiFragment, error)) return false;
  uProjection_ = program_.Uniform("uProjection");
  uTexture_ = program_.Uniform("uTexture");
  uCoverage_ = program_.Uniform("uCoverage");
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // Eight floats make 32 bytes: position at 0, uv at 8, colour at 16.
  const auto stride = static_cast<GLsizei>(sizeof(Vertex));
  glEnableVertexAttribArray(0);
  // The pointer call records the buffer bound at that moment in the VAO, so vbo_ has to be bound
  // first. Draw later replaces the buffer's storage but not its name, and this layout stays valid.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, u)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, r)));
  glBindVertexArray(0);

  // Texture 0 is always there, even before the UI lists anything.
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // The default minifying filter wants mipmaps; with one level only, the texture would be
  // incomplete and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return true;
}

// Mark and sweep: clears every mark, marks and uploads what the list holds, then deletes what
// stayed unmarked.
void GlUiPass::Sync(const std::vector<UiTexture>& textures) {
  for (auto& [id, t] : textures_) t.listed = false;
  for (const UiTexture& src : textures) {
    // A skipped entry is not marked, so an older texture under its id is swept below and its quads
    // draw with the white one.
    if (!src.pixels || src.width <= 0 || src.height <= 0 || (src.channels != 1 && src.channels != 4)) continue;
    Texture& t = textures_[src.id];
    t.listed = true;
    // A new entry has gl 0 and therefore always uploads.
    if (t.gl && t.version == src.version && t.width == src.width && t.height == src.height &&
        t.channels == src.channels)
      continue;
    if (!t.gl) glGenTextures(1, &t.gl);
    glBindTexture(GL_TEXTURE_2D, t.gl);
    // Rows are tightly packed. With the default alignment of 4, a one-channel picture 5 pixels
    // wide would be read in steps of 8 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (src.channels == 1) {
      // Coverage: the shader reads it as white with the coverage as alpha, so the quad's colour tints it.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, src.width, src.height, 0, GL_RED, GL_UNSIGNED_BYTE, src.pixels);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, src.width, src.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, src.pixels);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    t.version = src.version;
    t.width = src.width;
    t.height = src.height;
    t.channels = src.channels;
  }
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (!it->second.listed) {
      // The GL name goes first, as erasing the entry loses it.
      glDeleteTextures(1, &it->second.gl);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

GlUiPass::Bound GlUiPass::TextureFor(std::uint32_t id) {
  // find, not operator[], so an unknown id leaves no empty entry in the cache.
  auto it = textures_.find(id);
  if (it != textures_.end()) return {it->second.gl, it->second.channels == 1};
  return {white_, false};  // texture 0, or a texture the UI forgot to list
}

int GlUiPass::Draw(const UiDrawList& list, int width, int height, std::size_t skip) {
  // An empty list returns before Sync, so cached textures survive it.
  if (list.quads.empty() || width <= 0 || height <= 0) return 0;
  Sync(list.textures);
  if (skip >= list.quads.size()) return 0;

  vertices_.clear();
  vertices_.reserve((list.quads.size() - skip) * 6);
  // Two triangles, 0-1-2 and 0-2-3, share the diagonal, so corners must run around the quad's
  // outline.
  for (std::size_t i = skip; i < list.quads.size(); ++i)
    for (int k : {0, 1, 2, 0, 2, 3}) {
      const UiQuad& q = list.quads[i];
      const UiVertex& c = q.corner[k];
      vertices_.push_back({c.x, c.y, c.u, c.v, q.color.r, q.color.g, q.color.b, q.color.a});
    }

  glDisable(GL_DEPTH_TEST);
  // The projection flips y and with it the winding.
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  // Alpha has its own factors to keep an opaque target opaque: 0.5 over 1 gives 0.5 + 0.5 = 1,
  // where GL_SRC_ALPHA would give 0.25 + 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  program_.Use();
  // Pixels of the list's own size map onto the framebuffer (the two differ on dense screens).
  const float w = list.width > 0 ? static_cast<float>(list.width) : static_cast<float>(width);
  const float h = list.height > 0 ? static_cast<float>(list.height) : static_cast<float>(height);
  // Bottom is h and top is 0, so y runs down: in a list 600 high, y = 0 lands at +1 and y = 600 at
  // -1.
  const Matrix4 projection = Matrix4::Ortho(0, w, h, 0);
  glUniformMatrix4fv(uProjection_, 1, GL_FALSE, projection.m);
  glUniform1i(uTexture_, 0);
  glActiveTexture(GL_TEXTURE0);

  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  const std::size_t bytes = vertices_.size() * sizeof(Vertex);
  // Doubling leaves room to grow: 100 quads take 600 * 32 = 19200 bytes and reserve 38400, enough
  // for 200.
  if (bytes > capacity_) capacity_ = bytes * 2;
  // A fresh store each frame (orphaning), so the driver need not wait for last frame's draws.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices_.data());

  int calls = 0;
  std::size_t first = skip;
  // Mirrors the uniform's value, so it is set again only when the kind of texture changes.
  bool coverage = false;
  glUniform1f(uCoverage_, 0.0f);
  // Only neighbours merge, since reordering would change which quad blends over which. Textures 5,
  // 5, 0, 5 take three calls.
  while (first < list.quads.size()) {
    std::size_t last = first + 1;
    while (last < list.quads.size() && list.quads[last].texture == list.quads[first].texture) ++last;
    const Bound t = TextureFor(list.quads[first].texture);
    glBindTexture(GL_TEXTURE_2D, t.gl);
    if (t.coverage != coverage) {
      coverage = t.coverage;
      glUniform1f(uCoverage_, coverage ? 1.0f : 0.0f);
    }
    // The buffer starts at quad `skip`: with skip 2, quads 3 and 4 start at vertex 6 and count 12.
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>((first - skip) * 6), static_cast<GLsizei>((last - first) * 6));
    ++calls;
    first = last;
  }
  glBindVertexArray(0);
  // Depth test and culling stay off; a pass that needs them must enable them itself.
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  return calls;
}

}  // namespace lk
