// Small helpers that build UI widgets as scene objects: anchored rectangles with texts, images,
// panels, rounded boxes, bars, dialogs and buttons bound to named operations. Sizes and offsets
// are reference pixels of the 1280x720 canvas.
#pragma once

#include <string>

#include "engine/scene/Scene.h"
#include "engine/ui/UI.h"

namespace content {

/// Anchors and offsets of a widget (see lk::UIRect).
struct Rect {
  lk::Vector2 anchorMin{0.5f, 0.5f};
  lk::Vector2 anchorMax{0.5f, 0.5f};
  lk::Vector2 offsetMin{-50, -50};
  lk::Vector2 offsetMax{50, 50};

  /// A box of `w` x `h` reference pixels centred at `(cx, cy)` relative to the anchor point `(ax, ay)`.
  static Rect At(float ax, float ay, float cx, float cy, float w, float h) {
    return {{ax, ay}, {ax, ay}, {cx - w / 2, cy - h / 2}, {cx + w / 2, cy + h / 2}};
  }
  /// Stretched over the whole parent.
  static Rect Fill() { return {{0, 0}, {1, 1}, {0, 0}, {0, 0}}; }
  /// Height of an `At` box. [reference px]
  float Height() const { return offsetMax.y - offsetMin.y; }
};

class UiBuilder {
 public:
  /// Default face of a click button: police blue.
  static constexpr lk::Color kButtonColor{0.13f, 0.36f, 0.78f, 1.0f};
  /// Face of the on-screen driving buttons: dark glass over the road.
  static constexpr lk::Color kHoldColor{0.04f, 0.06f, 0.1f, 0.5f};

  explicit UiBuilder(lk::Scene& scene) : scene_(&scene) {}

  /// An empty rectangle (a group of widgets).
  lk::SceneObject& Group(const std::string& name, lk::SceneObject* parent, Rect r);
  /// A group with a flat coloured background.
  lk::SceneObject& PanelObject(const std::string& name, lk::SceneObject* parent, Rect r, lk::Color color);
  /// A group with a rounded coloured background.
  lk::SceneObject& Box(const std::string& name, lk::SceneObject* parent, Rect r, lk::Color color);
  lk::Text& Label(const std::string& name, lk::SceneObject* parent, Rect r, std::string text, float size = 28,
                  lk::Color color = lk::Color::White());
  lk::Image& Picture(const std::string& name, lk::SceneObject* parent, Rect r, lk::Color color,
                     lk::FillMethod fill = lk::FillMethod::None, std::string sprite = {});
  /// A gauge: a track named `backName` and over it the fill image `fillName`, which it returns.
  lk::Image& Bar(const std::string& backName, const std::string& fillName, lk::SceneObject* parent, Rect r,
                 lk::Color back, lk::Color fill);
  /// A button with a rounded face and a bold caption; `op`/`arg` bound to its click when `op` is set.
  lk::Button& ButtonObject(const std::string& name, lk::SceneObject* parent, Rect r, std::string caption,
                           lk::Behaviour* target = nullptr, std::string op = {}, lk::OpArg arg = {},
                           lk::Color color = kButtonColor);
  /// A hold button (round when square): `op` called with `down` on press and with `up` on
  /// release. Not reachable by menu focus: it is driven by touch or by the driving keys.
  lk::Button& HoldButton(const std::string& name, lk::SceneObject* parent, Rect r, std::string caption,
                         lk::Behaviour& target, std::string op, lk::OpArg down, lk::OpArg up);
  /// A modal window: a full-screen dimmed backdrop named `name` (what shows and hides the
  /// dialog, and what keeps pointers off the screen under it) whose child 0 is a rounded box
  /// `w` x `h` named `name` + " Box" in the middle of the screen.
  lk::SceneObject& Dialog(const std::string& name, lk::SceneObject* parent, float w, float h, lk::Color box);

 private:
  lk::SceneObject& Make(const std::string& name, lk::SceneObject* parent, Rect r);
  lk::Scene* scene_;
};

}  // namespace content
