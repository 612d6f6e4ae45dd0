// A linked GL shader program and its uniform locations, looked up once by name.
// Needs a current GL context for every call, the destructor included.
//
// Shader sources are written once for both dialects the game runs on, desktop GLSL 3.30 core and
// GLSL ES 3.00 (WebGL2), and carry no #version line: Build puts GlslPrologue() before them. So a
// source sticks to what both accept: explicit float literals (no int to float conversion),
// `layout(location = N)` only on vertex inputs, one fragment output, no texture swizzle state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lk {

/// The lines every shader starts with for the current context: "#version 330 core" on desktop
/// GL; "#version 300 es" and default precisions on GL ES (and WebGL2). The one place that picks.
std::string GlslPrologue();

class GlProgram {
 public:
  GlProgram() = default;
  ~GlProgram();
  GlProgram(const GlProgram&) = delete;
  GlProgram& operator=(const GlProgram&) = delete;

  /// Compiles and links the two stages, each as GlslPrologue(), then `defines` (lines such as
  /// "#define POINT_LIGHTS 2\n"), then its source. False with `error` naming the stage and the
  /// driver's log.
  [[nodiscard]] bool Build(std::string_view name, const char* vertexSource, const char* fragmentSource, std::string& error,
                           std::string_view defines = {});
  /// Makes this the current program.
  void Use() const;
  /// Location of uniform `name` (-1 when the driver dropped it); cached after the first call.
  int Uniform(const char* name);
  std::uint32_t Id() const { return id_; }

 private:
  std::uint32_t id_ = 0;
  std::unordered_map<std::string, int> uniforms_;
};

}  // namespace lk
