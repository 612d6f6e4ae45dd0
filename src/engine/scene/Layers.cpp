/*
 * Translates layer names to indices and back through one table built at compile time, and builds
 * masks from the same lookup.
 */
#include "engine/scene/Layers.h"

#include <array>

namespace lk {

namespace {
constexpr std::array<std::string_view, kLayerCount> kNames = [] {
  std::array<std::string_view, kLayerCount> n{};
  n[layer::kDefault] = "Default";
  n[layer::kTransparentFX] = "TransparentFX";
  n[layer::kIgnoreRaycast] = "Ignore Raycast";
  n[layer::kWater] = "Water";
  n[layer::kUI] = "UI";
  n[layer::kPlayer] = "Player";
  n[layer::kTraffic] = "Traffic";
  n[layer::kRoad] = "Road";
  n[layer::kProps] = "Props";
  n[layer::kRider] = "Rider";
  return n;
}();
}  // namespace

int LayerMask::NameToLayer(std::string_view name) {
  // Unnamed slots hold an empty name too, so without this check an empty name would match slot 3.
  if (name.empty()) return -1;
  for (int i = 0; i < kLayerCount; ++i)
    if (kNames[static_cast<std::size_t>(i)] == name) return i;
  return -1;
}

std::string_view LayerMask::LayerToName(int layer) {
  return layer >= 0 && layer < kLayerCount ? kNames[static_cast<std::size_t>(layer)] : std::string_view();
}

LayerMask LayerMask::GetMask(std::initializer_list<std::string_view> names) {
  LayerMask m;
  // An unknown name gives -1, which Of turns into an empty mask; "Water" and "UI" give 16 | 32 =
  // 48.
  for (std::string_view n : names) m.value |= Of(NameToLayer(n)).value;
  return m;
}

}  // namespace lk
