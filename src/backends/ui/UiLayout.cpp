/*
 * Walks the active and persistent scenes from their root objects and turns shown widgets into
 * nodes: a box in canvas pixels plus a map to window pixels. Compute starts the walk and Visit
 * recurses, appending a node before its children, so list order is drawing order. The queries read
 * the list left by the last Compute; HitTest runs it backwards to find what lies on top, and
 * ButtonAt climbs parent indices from there.
 */
#include "backends/ui/UiLayout.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

namespace lk {

namespace {

template <class T>
T* Enabled(const SceneObject& o) {
  T* c = o.GetComponent<T>();
  return c && c->Enabled() ? c : nullptr;
}

}  // namespace

// The smaller ratio wins: 1600x720 gives min(1.25, 1) = 1, so extra width reaches widgets through
// their anchors alone.
float UiLayout::ScaleFor(int width, int height) {
  if (width <= 0 || height <= 0) return 0.0f;
  return std::min(static_cast<float>(width) / kReferenceWidth, static_cast<float>(height) / kReferenceHeight);
}

void UiLayout::Compute(Runtime& runtime, int width, int height) {
  nodes_.clear();
  scale_ = ScaleFor(width, height);
  if (scale_ <= 0.0f) return;
  const UiBox window{0, 0, static_cast<float>(width), static_cast<float>(height)};
  const Affine2 flip = Affine2::FlipY(static_cast<float>(height));
  for (Scene* scene : {runtime.ActiveScene(), &runtime.PersistentScene()}) {
    if (!scene) continue;
    for (const auto& o : scene->Objects())
      if (!o->transform.Parent()) Visit(*o, -1, window, flip);
  }
}

// An inactive object hides its whole subtree, while a missing or disabled UIRect drops out alone,
// its own rotation and scale ignored.
void UiLayout::Visit(SceneObject& object, int parent, UiBox parentBox, const Affine2& parentToWindow) {
  if (!object.ActiveInHierarchy() || object.IsDestroyRequested()) return;
  const UIRect* rect = Enabled<UIRect>(object);
  if (!rect) {
    // Not a widget: its children lay out against the same parent rectangle.
    for (Transform* c : object.transform.Children()) Visit(c->Object(), parent, parentBox, parentToWindow);
    return;
  }
  UiNode n;
  n.object = &object;
  n.parent = parent;
  const float pw = parentBox.Width(), ph = parentBox.Height();
  // With anchors at 0.5 and x offsets of -100 and 100, a 1920x1080 window (scale 1.5) gives 960 -
  // 150 = 810 to 960 + 150 = 1110. The max below keeps crossed edges from making a negative size.
  n.box.x0 = parentBox.x0 + rect->anchorMin.x * pw + rect->offsetMin.x * scale_;
  n.box.y0 = parentBox.y0 + rect->anchorMin.y * ph + rect->offsetMin.y * scale_;
  n.box.x1 = std::max(n.box.x0, parentBox.x0 + rect->anchorMax.x * pw + rect->offsetMax.x * scale_);
  n.box.y1 = std::max(n.box.y0, parentBox.y0 + rect->anchorMax.y * ph + rect->offsetMax.y * scale_);

  n.toWindow = parentToWindow;
  const Quaternion q = object.transform.LocalRotation();
  const Vector3 s = object.transform.LocalScale();
  if (!(q == Quaternion::Identity()) || s.x != 1.0f || s.y != 1.0f) {
    // The screen-plane part of the rotation: where it turns the x axis.
    const Vector3 xAxis = q * Vector3::Right();
    const float degrees = std::atan2(xAxis.y, xAxis.x) * kRad2Deg;
    const float px = n.box.x0 + rect->pivot.x * n.box.Width();
    const float py = n.box.y0 + rect->pivot.y * n.box.Height();
    // The local turn applies first, in canvas space, then the parent's map; swapping the factors
    // would turn about a point in window pixels.
    n.toWindow = parentToWindow * Affine2::RotateScaleAbout(px, py, degrees, s.x, s.y);
  }
  n.panel = Enabled<Panel>(object);
  n.image = Enabled<Image>(object);
  n.rawImage = Enabled<RawImage>(object);
  n.text = Enabled<Text>(object);
  n.button = Enabled<Button>(object);
  const int self = static_cast<int>(nodes_.size());
  nodes_.push_back(n);
  const UiBox box = n.box;
  const Affine2 toWindow = n.toWindow;
  for (Transform* c : object.transform.Children()) Visit(c->Object(), self, box, toWindow);
}

PixelRect UiLayout::Bounds(int index) const {
  const UiNode& n = nodes_.at(static_cast<std::size_t>(index));
  const UiVertex p[4] = {n.toWindow.Apply(n.box.x0, n.box.y0), n.toWindow.Apply(n.box.x1, n.box.y0),
                         n.toWindow.Apply(n.box.x1, n.box.y1), n.toWindow.Apply(n.box.x0, n.box.y1)};
  // Flips and rotations reorder the corners, so all four are compared: in a 720 px window, canvas
  // y 10..60 becomes 710..660, returned as y 660, height 50.
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const UiVertex& v : p) {
    x0 = std::min(x0, v.x);
    x1 = std::max(x1, v.x);
    y0 = std::min(y0, v.y);
    y1 = std::max(y1, v.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

int UiLayout::Find(std::string_view name) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].object->Name() == name) return static_cast<int>(i);
  return -1;
}

int UiLayout::IndexOf(const SceneObject* object) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].object == object) return static_cast<int>(i);
  return -1;
}

int UiLayout::HitTest(float x, float y) const {
  for (int i = static_cast<int>(nodes_.size()) - 1; i >= 0; --i) {
    const UiNode& n = nodes_[static_cast<std::size_t>(i)];
    // Inverse gives the identity for a singular map, which would test the raw window point against
    // the canvas box, so such nodes are skipped first.
    if (!n.RaycastTarget() || std::fabs(n.toWindow.Determinant()) < 1e-12f) continue;  // scaled to nothing
    const UiVertex local = n.toWindow.Inverse().Apply(x, y);
    if (local.x >= n.box.x0 && local.x < n.box.x1 && local.y >= n.box.y0 && local.y < n.box.y1) return i;
  }
  return -1;
}

Button* UiLayout::ButtonAt(float x, float y) const {
  // The hit may be an icon inside a button, hence the climb. The first button met decides, even a
  // disabled one.
  for (int i = HitTest(x, y); i >= 0; i = nodes_[static_cast<std::size_t>(i)].parent) {
    Button* b = nodes_[static_cast<std::size_t>(i)].button;
    // A greyed-out button still covers what lies under it.
    if (b) return b->interactable ? b : nullptr;
  }
  return nullptr;
}

}  // namespace lk
