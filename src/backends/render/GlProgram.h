// A linked GL shader program and its uniform locations, looked up once by name.
// Needs a current GL context for every call, the destructor included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lk {

class GlProgram {
 public:
  GlProgram() = default;
  ~GlProgram();
  GlProgram(const GlProgram&) = delete;
  GlProgram& operator=(const GlProgram&) = delete;

  /// Compiles and links the two stages. False with `error` naming the stage and the driver's log.
  [[nodiscard]] bool Build(std::string_view name, const char* vertexSource, const char* fragmentSource, std::string& error);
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
