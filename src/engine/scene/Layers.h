// Scene layers (0..31) by name, and 32-bit layer masks for casts and the collision matrix.
//
// Layers the game uses: 0 "Default", 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water", 5 "UI",
// 8 "Player" (the ride bike), 9 "Traffic", 10 "Road", 11 "Props", 12 "Rider". Unnamed slots
// have the name "".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace lk {

inline constexpr int kLayerCount = 32;

namespace layer {
inline constexpr int kDefault = 0;
inline constexpr int kTransparentFX = 1;
inline constexpr int kIgnoreRaycast = 2;
inline constexpr int kWater = 4;
inline constexpr int kUI = 5;
inline constexpr int kPlayer = 8;
inline constexpr int kTraffic = 9;
inline constexpr int kRoad = 10;
inline constexpr int kProps = 11;
inline constexpr int kRider = 12;
}  // namespace layer

/// A set of layers, bit i for layer i.
struct LayerMask {
  std::uint32_t value = 0;

  constexpr LayerMask() = default;
  constexpr LayerMask(std::uint32_t bits) : value(bits) {}
  constexpr operator std::uint32_t() const { return value; }
  /// True when `layer` is in the set. [Limit: 0..31; others are never in]
  constexpr bool Contains(int layer) const { return layer >= 0 && layer < kLayerCount && ((value >> layer) & 1u) != 0; }

  /// The mask holding just `layer` (empty for an index outside 0..31).
  static constexpr LayerMask Of(int layer) { return layer >= 0 && layer < kLayerCount ? LayerMask(1u << layer) : LayerMask(); }
  /// Index of the layer called `name`, or -1 when no layer has that name.
  static int NameToLayer(std::string_view name);
  /// Name of layer `layer` ("" for an unnamed slot or an index outside 0..31).
  static std::string_view LayerToName(int layer);
  /// The mask of the named layers; unknown names add nothing.
  static LayerMask GetMask(std::initializer_list<std::string_view> names);
};

/// Every layer.
inline constexpr LayerMask kAllLayers{0xffffffffu};
/// What casts hit when the caller gives no mask: everything but "Ignore Raycast".
inline constexpr LayerMask kDefaultRaycastLayers{~(1u << layer::kIgnoreRaycast)};

}  // namespace lk
