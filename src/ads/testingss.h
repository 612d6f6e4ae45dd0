// The analytics start-up check: asks the analytics service to check its dependencies, then
// switches collection on whatever the check says.
#pragma once

#include <cstdint>

#include "engine/scene/Component.h"

class testingss final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "testingss"; }
  /// The service's default application, once the check succeeded (0 before).
  std::uintptr_t App() const { return app; }

 protected:
  void Start() override;

 private:
  std::uintptr_t app = 0;
};
