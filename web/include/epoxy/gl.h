// The browser build draws with WebGL 2, which is OpenGL ES 3.0: its header in place of the desktop
// loader's. Names only desktop GL has are given here so the shared renderer compiles; calls that
// WebGL lacks are guarded where they are made.
#pragma once
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <cstring>
#include <string>
#include <vector>

// WebGL 2 has no texture swizzle; the parameter is refused there (GL_INVALID_ENUM), so callers
// guard their use of it. The desktop value keeps the name compiling.
#ifndef GL_TEXTURE_SWIZZLE_RGBA
#define GL_TEXTURE_SWIZZLE_RGBA 0x8E46
#endif

namespace larkspan_web_gl {

// Shaders written for desktop GL 3.3 core run as GLSL ES 3.00 with high precision: the two
// differ, for these shaders, only in the version line and the default precisions. A source that
// already names another version is passed as it is.
inline void ShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  static const char kDesktop[] = "#version 330 core";
  if (count < 1 || !strings || !strings[0] || std::strncmp(strings[0], kDesktop, sizeof kDesktop - 1) != 0) {
    glShaderSource(shader, count, strings, lengths);
    return;
  }
  std::vector<std::string> parts(static_cast<std::size_t>(count));
  std::vector<const GLchar*> pointers(static_cast<std::size_t>(count));
  for (GLsizei i = 0; i < count; ++i) {
    const auto n = static_cast<std::size_t>(i);
    parts[n] = lengths && lengths[i] >= 0 ? std::string(strings[i], static_cast<std::size_t>(lengths[i]))
                                          : std::string(strings[i]);
  }
  parts[0] = "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;" +
             parts[0].substr(sizeof kDesktop - 1);
  for (std::size_t i = 0; i < parts.size(); ++i) pointers[i] = parts[i].c_str();
  glShaderSource(shader, count, pointers.data(), nullptr);
}

}  // namespace larkspan_web_gl

#define glShaderSource larkspan_web_gl::ShaderSource
