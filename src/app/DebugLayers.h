// The debug overlay of windowed runs: one layer at a time drawn over the picture as lines, each
// from a system's own data. The layers, in the order F3 cycles them (then off again):
//   "physics"  collider shapes: static green, on a rigid body orange, triggers cyan
//   "lanes"    the traffic lanes' curves (blue), the intersections' connector lanes (yellow) and
//              the joints from a lane's end to the lanes that may follow it (magenta)
//   "navmesh"  the navigation mesh's polygon edges (teal)
//   "bands"    each traffic car's distance band: 0 red, 1 orange, 2 yellow, 3 grey, none white
//   "camera"   the chase camera's line of sight: pivot to camera (green) and its trace on the
//              ground, the part a wall took back (red)
//   "wheels"   each wheel collider's ground ray (yellow), its contact (red cross), the wheel
//              (white circle)
// Drawing only reads: showing a layer never changes the simulation. The overlay is off at the
// start of a run (or shows the layer named by --debug-layer) and is not among the settings.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/render/DebugLines.h"
#include "engine/scene/Runtime.h"

namespace lk::app {

enum class DebugLayer { Physics, Lanes, NavMesh, Bands, Camera, Wheels };

/// The layers' names, in cycle order.
const std::vector<std::string_view>& DebugLayerNames();
/// The layer named `name`, if any.
std::optional<DebugLayer> DebugLayerByName(std::string_view name);
std::string_view DebugLayerName(DebugLayer layer);

/// Appends layer `layer` of what `rt` runs now to `out`.
void DrawDebugLayer(const Runtime& rt, DebugLayer layer, DebugLines& out);

/// Which layer the overlay shows.
class DebugOverlay {
 public:
  std::optional<DebugLayer> shown;
  /// The next layer; after the last, off; from off, the first.
  void Cycle();
  /// This frame's lines of the shown layer (none while off).
  const DebugLines& Collect(const Runtime& rt);

 private:
  DebugLines lines_;
};

}  // namespace lk::app
