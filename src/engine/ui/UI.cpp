#include "engine/ui/UI.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Mathf.h"
#include "engine/scene/SceneObject.h"

namespace lk {

// NaN passes through Clamp01 and would reach the renderer.
void Image::SetFillAmount(float v) { fillAmount_ = std::isnan(v) ? 0.0f : Clamp01(v); }

void Button::Fire(std::vector<OperationBinding>& bindings) {
  // Copy: an operation may rebuild the button's bindings or destroy the button.
  std::vector<OperationBinding> copy = bindings;
  for (auto& b : copy) {
    if (!b.target) {
      GetLog().Warning("Button \"" + GetObject().Name() + "\": target of \"" + b.operation + "\" is gone");
      continue;
    }
    b.target->Call(b.operation, b.arg);
  }
}

void Button::Click() {
  if (interactable && IsActiveAndEnabled()) Fire(onClick);
}

void Button::Press() {
  if (!interactable || !IsActiveAndEnabled()) return;
  held_ = true;
  Fire(onPress);
}

void Button::Release() {
  if (!held_) return;
  held_ = false;
  Fire(onRelease);
}

}  // namespace lk
