/*
 * Compiles two shader stages, links them and keeps the resulting program with a cache of its
 * uniform locations. Build works on new GL objects and takes them over only after a successful
 * link, so a failed rebuild leaves the previous program usable. Failures come back as text made of
 * the program's name, the stage and the driver's log.
 */
#include "backends/render/GlProgram.h"

#include <epoxy/gl.h>

#include <vector>

namespace lk {

namespace {

// GL's length includes the terminating zero, so 1 already means an empty log.
std::string InfoLog(GLuint object, bool program) {
  GLint length = 0;
  if (program)
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) return "(no log)";
  std::vector<char> text(static_cast<std::size_t>(length));
  if (program)
    glGetProgramInfoLog(object, length, nullptr, text.data());
  else
    glGetShaderInfoLog(object, length, nullptr, text.data());
  return std::string(text.data());
}

// Returns 0 on failure, with the shader deleted and the log in error; otherwise the caller owns
// the shader.
GLuint Compile(GLenum stage, const std::string& prologue, std::string_view defines, const char* source,
               std::string& error) {
  GLuint s = glCreateShader(stage);
  // The defines are a view that may lack a terminator, so their length is passed explicitly; -1
  // marks the source as zero-terminated. The prologue comes first because GLSL wants #version
  // ahead of other code.
  const char* parts[3] = {prologue.c_str(), defines.empty() ? "" : defines.data(), source};
  const GLint lengths[3] = {static_cast<GLint>(prologue.size()), static_cast<GLint>(defines.size()), -1};
  glShaderSource(s, 3, parts, lengths);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    error = InfoLog(s, false);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

std::string GlslPrologue() {
  // An ES context (and WebGL2, which is one) takes GLSL ES 3.00, where a fragment shader has no
  // default float precision; highp keeps world positions and depths as exact as on the desktop.
  if (!epoxy_is_desktop_gl())
    return "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision mediump sampler2D;\n";
  return "#version 330 core\n";
}

GlProgram::~GlProgram() {
  if (id_) glDeleteProgram(id_);
}

bool GlProgram::Build(std::string_view name, const char* vertexSource, const char* fragmentSource, std::string& error,
                      std::string_view defines) {
  std::string log;
  const std::string prologue = GlslPrologue();
  GLuint vs = Compile(GL_VERTEX_SHADER, prologue, defines, vertexSource, log);
  if (!vs) {
    error = std::string(name) + " vertex shader: " + log;
    return false;
  }
  GLuint fs = Compile(GL_FRAGMENT_SHADER, prologue, defines, fragmentSource, log);
  if (!fs) {
    glDeleteShader(vs);
    error = std::string(name) + " fragment shader: " + log;
    return false;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // GL only marks attached shaders for deletion, so they last until the program itself is deleted.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    error = std::string(name) + " program: " + InfoLog(p, true);
    glDeleteProgram(p);
    return false;
  }
  if (id_) glDeleteProgram(id_);
  id_ = p;
  // Locations belong to one linked program; old ones could address the wrong uniform in the new
  // one.
  uniforms_.clear();
  return true;
}

void GlProgram::Use() const { glUseProgram(id_); }

int GlProgram::Uniform(const char* name) {
  auto it = uniforms_.find(name);
  if (it != uniforms_.end()) return it->second;
  const int loc = glGetUniformLocation(id_, name);
  // A result of -1 is cached too, so an absent uniform costs one driver query.
  uniforms_.emplace(name, loc);
  return loc;
}

}  // namespace lk
