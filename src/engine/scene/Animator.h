// A small animator: named bool and float parameters that animation code reads, and the
// inverse-kinematics goals its pass sets.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/scene/Component.h"

namespace lk {

class Animator final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "Animator"; }
  void SetBool(std::string_view name, bool value) { bools_[std::string(name)] = value; }
  /// The parameter, or false when never set.
  bool GetBool(std::string_view name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
  }
  void SetFloat(std::string_view name, float value) { floats_[std::string(name)] = value; }
  /// The parameter, or 0 when never set.
  float GetFloat(std::string_view name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.0f : it->second;
  }
  /// Playback speed multiplier.
  float speed = 1.0f;

 private:
  std::map<std::string, bool, std::less<>> bools_;
  std::map<std::string, float, std::less<>> floats_;
};

}  // namespace lk
