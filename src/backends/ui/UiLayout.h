// Layout of the shown UI: every active UIRect of the active and persistent scenes placed in the
// window, in drawing order (parents before children, siblings in order, the persistent scene's
// widgets over the active scene's), with the components each one draws.
//
// Offsets are reference pixels of a 1280x720 canvas scaled by min(width / 1280, height / 720), so
// the whole canvas stays on screen and a 1920x1080 window shows it 1.5 times larger; anchors are
// fractions of the parent rectangle, the root being the window. A widget's local rotation about
// z and its local x/y scale turn it about its pivot, and its children with it. The node list
// holds raw component pointers: use it right after Compute, before game code runs again.
#pragma once

#include <string_view>
#include <vector>

#include "backends/ui/UiDrawList.h"
#include "backends/ui/UiGeometry.h"
#include "engine/ui/UI.h"

namespace lk {

class Runtime;
class SceneObject;

struct UiNode {
  SceneObject* object = nullptr;
  UiBox box;          ///< canvas space of the parent's frame [px]
  Affine2 toWindow;   ///< the node's frame (its rotation and scale included) to window pixels
  int parent = -1;    ///< index of the nearest laid-out ancestor; -1 under the window
  // Components that draw or take pointers: enabled ones only, else null.
  Panel* panel = nullptr;
  Image* image = nullptr;
  RawImage* rawImage = nullptr;
  Text* text = nullptr;
  Button* button = nullptr;

  /// Catches pointers (texts do not, so a caption never hides its button).
  bool RaycastTarget() const { return panel || image || rawImage || button; }
};

class UiLayout {
 public:
  static constexpr float kReferenceWidth = 1280.0f;
  static constexpr float kReferenceHeight = 720.0f;

  /// Window pixels per reference pixel for a window of this size; 0 for an empty window.
  static float ScaleFor(int width, int height);

  /// Lays out every shown widget for a `width` x `height` window. [px]
  void Compute(Runtime& runtime, int width, int height);
  /// The laid-out widgets of the last Compute, in drawing order.
  const std::vector<UiNode>& Nodes() const { return nodes_; }
  /// Window pixels per reference pixel of the last Compute.
  float Scale() const { return scale_; }

  /// Bounding box of node `index` in window pixels. [Limit: 0 <= index < Nodes().size()]
  PixelRect Bounds(int index) const;
  /// Index of the first node whose object is named `name`, or -1.
  int Find(std::string_view name) const;
  /// Index of the node of `object`, or -1.
  int IndexOf(const SceneObject* object) const;
  /// The topmost node under a window point that catches pointers, or -1. [px]
  int HitTest(float x, float y) const;
  /// The button that a pointer at a window point would press: the nearest button at or above
  /// the topmost pointer-catching node, when it is interactable; else nullptr. [px]
  Button* ButtonAt(float x, float y) const;

 private:
  void Visit(SceneObject& object, int parent, UiBox parentBox, const Affine2& parentToWindow);

  std::vector<UiNode> nodes_;
  float scale_ = 1.0f;
};

}  // namespace lk
