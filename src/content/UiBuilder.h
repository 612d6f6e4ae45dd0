// Small helpers that build UI widgets as scene objects: anchored rectangles with texts, images,
// panels and buttons bound to named operations.
#pragma once

#include <string>

#include "platform/Scene.h"
#include "platform/UI.h"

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
};

class UiBuilder {
 public:
  explicit UiBuilder(lk::Scene& scene) : scene_(&scene) {}

  /// An empty rectangle (a group of widgets).
  lk::SceneObject& Group(const std::string& name, lk::SceneObject* parent, Rect r);
  /// A group with a coloured background.
  lk::SceneObject& PanelObject(const std::string& name, lk::SceneObject* parent, Rect r, lk::Color color);
  lk::Text& Label(const std::string& name, lk::SceneObject* parent, Rect r, std::string text, float size = 28,
                  lk::Color color = lk::Color::White());
  lk::Image& Picture(const std::string& name, lk::SceneObject* parent, Rect r, lk::Color color,
                     lk::FillMethod fill = lk::FillMethod::None, std::string sprite = {});
  /// A button with a background and a caption; `op`/`arg` bound to its click when `op` is set.
  lk::Button& ButtonObject(const std::string& name, lk::SceneObject* parent, Rect r, std::string caption,
                           lk::Behaviour* target = nullptr, std::string op = {}, lk::OpArg arg = {},
                           lk::Color color = {0.16f, 0.32f, 0.62f, 0.95f});
  /// A hold button: `op` called with `down` on press and with `up` on release.
  lk::Button& HoldButton(const std::string& name, lk::SceneObject* parent, Rect r, std::string caption,
                         lk::Behaviour& target, std::string op, lk::OpArg down, lk::OpArg up);

 private:
  lk::SceneObject& Make(const std::string& name, lk::SceneObject* parent, Rect r);
  lk::Scene* scene_;
};

}  // namespace content
