// UI widget model: rectangles anchored to their parent, texts, images with fill, raw images,
// panels and buttons bound to named operations. Drawing and pointer hit-testing live in
// engine/ui (UiSystem); here widgets are components with state that game code and tests read and write.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Color.h"
#include "engine/scene/Component.h"
#include "engine/core/Object.h"

namespace lk {

struct Vector2 {
  float x = 0.0f, y = 0.0f;
  constexpr bool operator==(const Vector2&) const = default;
};

/// Placement of a widget inside its parent rectangle (or the screen). Anchors are fractions of
/// the parent (0,0 bottom-left, 1,1 top-right); `offsetMin`/`offsetMax` are in reference pixels
/// of a 1280x720 canvas, added to the anchored corners.
class UIRect final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "UIRect"; }
  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 offsetMin{-50.0f, -50.0f};
  Vector2 offsetMax{50.0f, 50.0f};
  /// Point that rotation and scale turn about, as a fraction of the rectangle (0,0 bottom-left).
  Vector2 pivot{0.5f, 0.5f};
};

/// A flat coloured background behind a group of widgets.
class Panel final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "Panel"; }
  Color color{0.0f, 0.0f, 0.0f, 0.6f};
};

enum class TextAlign { Left, Center, Right };

class Text final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "Text"; }
  std::string text;
  Color color = Color::White();
  /// Glyph height in reference pixels.
  float fontSize = 28.0f;
  TextAlign align = TextAlign::Center;
  /// Drawn in the bold face.
  bool bold = false;
};

/// How an image shows its fill amount: Horizontal grows from the left edge, Vertical from the
/// bottom, Radial360 sweeps clockwise from twelve o'clock around the centre.
enum class FillMethod { None, Horizontal, Vertical, Radial360 };

class Image final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "Image"; }
  Color color = Color::White();
  FillMethod fill = FillMethod::None;
  /// Name of the sprite to draw ("" draws a plain rectangle).
  std::string sprite;

  /// Fill amount. [Limit: 0..1, clamped]
  float FillAmount() const { return fillAmount_; }
  void SetFillAmount(float v);

 private:
  float fillAmount_ = 1.0f;
};

/// An image whose pixels come from code or the network (banners, screenshots).
class RawImage final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "RawImage"; }
  Color color = Color::White();
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;  ///< width * height * 4 bytes, top row first
  /// Bump after changing `rgba` in place, so the renderer uploads the pixels again.
  unsigned version = 0;
};

/// One operation bound to a button event: the target behaviour, the operation and its argument.
struct OperationBinding {
  Ref<Behaviour> target;
  std::string operation;
  OpArg arg;
};

class Button final : public Behaviour {
 public:
  std::string_view ClassName() const override { return "Button"; }
  bool interactable = true;
  /// Reachable by keyboard and controller focus (the ride HUD's buttons are not).
  bool navigable = true;
  std::vector<OperationBinding> onClick;    ///< pointer released over the button
  std::vector<OperationBinding> onPress;    ///< pointer went down on the button
  std::vector<OperationBinding> onRelease;  ///< pointer went up after a press

  /// Fires the click bindings (when interactable and shown).
  void Click();
  void Press();
  void Release();
  /// Held between Press and Release.
  bool Held() const { return held_; }

 private:
  void Fire(std::vector<OperationBinding>& bindings);
  bool held_ = false;
};

}  // namespace lk
