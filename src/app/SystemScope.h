// Hooks an engine system into the runtime for one scope. The runtime calls its systems while it
// tears the scenes down, so a system must leave before it is destroyed.
#pragma once

#include "engine/scene/Runtime.h"

namespace lk::app {

class SystemScope {
 public:
  SystemScope(Runtime& rt, RuntimeSystem& system) : rt_(&rt), system_(&system) { rt.AddSystem(system); }
  ~SystemScope() { rt_->RemoveSystem(*system_); }
  SystemScope(const SystemScope&) = delete;
  SystemScope& operator=(const SystemScope&) = delete;

 private:
  Runtime* rt_;
  RuntimeSystem* system_;
};

}  // namespace lk::app
