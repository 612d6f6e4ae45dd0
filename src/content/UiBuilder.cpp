/*
 * Builds UI widgets out of scene objects. Every widget starts in Make, which creates the object,
 * puts it on the UI layer and copies the rectangle into it; the calling method then adds the
 * visible or clickable component. Bars, dialogs and hold buttons are put together from the simpler
 * widgets. The builder keeps nothing but the scene pointer, so calls depend on each other only
 * through the parent passed in.
 */
#include "content/UiBuilder.h"

#include <algorithm>

namespace content {

namespace {

constexpr lk::Color kBackdrop{0.0f, 0.01f, 0.03f, 0.62f};

// Caption size that sits well in a button this tall. [reference px]
float CaptionSize(float height) { return std::clamp(height * 0.4f, 16.0f, 34.0f); }

}  // namespace

lk::SceneObject& UiBuilder::Make(const std::string& name, lk::SceneObject* parent, Rect r) {
  lk::SceneObject& o = scene_->CreateObject(name, parent);
  o.SetLayer(5);  // "UI"
  auto& rect = o.AddComponent<lk::UIRect>();
  rect.anchorMin = r.anchorMin;
  rect.anchorMax = r.anchorMax;
  rect.offsetMin = r.offsetMin;
  rect.offsetMax = r.offsetMax;
  return o;
}

lk::SceneObject& UiBuilder::Group(const std::string& name, lk::SceneObject* parent, Rect r) { return Make(name, parent, r); }

lk::SceneObject& UiBuilder::PanelObject(const std::string& name, lk::SceneObject* parent, Rect r, lk::Color color) {
  lk::SceneObject& o = Make(name, parent, r);
  o.AddComponent<lk::Panel>().color = color;
  return o;
}

lk::SceneObject& UiBuilder::Box(const std::string& name, lk::SceneObject* parent, Rect r, lk::Color color) {
  return Picture(name, parent, r, color, lk::FillMethod::None, "rounded").GetObject();
}

lk::Text& UiBuilder::Label(const std::string& name, lk::SceneObject* parent, Rect r, std::string text, float size,
                           lk::Color color) {
  auto& t = Make(name, parent, r).AddComponent<lk::Text>();
  t.text = std::move(text);
  t.fontSize = size;
  t.color = color;
  return t;
}

lk::Image& UiBuilder::Picture(const std::string& name, lk::SceneObject* parent, Rect r, lk::Color color,
                              lk::FillMethod fill, std::string sprite) {
  auto& i = Make(name, parent, r).AddComponent<lk::Image>();
  i.color = color;
  i.fill = fill;
  i.sprite = std::move(sprite);
  return i;
}

lk::Image& UiBuilder::Bar(const std::string& backName, const std::string& fillName, lk::SceneObject* parent, Rect r,
                          lk::Color back, lk::Color fill) {
  // Track and fill are siblings with the same rectangle, so only their creation order tells which
  // one lies over the other.
  Picture(backName, parent, r, back);
  return Picture(fillName, parent, r, fill, lk::FillMethod::Horizontal);
}

lk::Button& UiBuilder::ButtonObject(const std::string& name, lk::SceneObject* parent, Rect r, std::string caption,
                                    lk::Behaviour* target, std::string op, lk::OpArg arg, lk::Color color) {
  lk::SceneObject& o = Make(name, parent, r);
  auto& face = o.AddComponent<lk::Image>();
  face.color = color;
  face.sprite = "rounded";
  auto& b = o.AddComponent<lk::Button>();
  // A null target or an empty op leaves the click unbound; HoldButton relies on this.
  if (target && !op.empty()) b.onClick.push_back({lk::Ref<lk::Behaviour>(target), std::move(op), std::move(arg)});
  // The caption is a child stretched over the face, with its size taken from the offsets: a height
  // of 60 gives 24, while 100 would give 40 and is held at 34.
  if (!caption.empty()) Label(name + " caption", &o, Rect::Fill(), std::move(caption), CaptionSize(r.Height())).bold = true;
  return b;
}

lk::Button& UiBuilder::HoldButton(const std::string& name, lk::SceneObject* parent, Rect r, std::string caption,
                                  lk::Behaviour& target, std::string op, lk::OpArg down, lk::OpArg up) {
  lk::Button& b = ButtonObject(name, parent, r, std::move(caption), nullptr, {}, {}, kHoldColor);
  const float w = r.offsetMax.x - r.offsetMin.x;
  // The comparison is exact: 120 x 120 becomes a circle, 120 x 121 stays rounded.
  if (auto* face = b.GetComponent<lk::Image>(); face && w == r.Height()) face->sprite = "circle";
  b.navigable = false;
  // The press binding copies op because the release binding below moves it away; swapping the two
  // would leave the press without its name.
  b.onPress.push_back({lk::Ref<lk::Behaviour>(&target), op, std::move(down)});
  b.onRelease.push_back({lk::Ref<lk::Behaviour>(&target), std::move(op), std::move(up)});
  return b;
}

lk::SceneObject& UiBuilder::Dialog(const std::string& name, lk::SceneObject* parent, float w, float h, lk::Color box) {
  lk::SceneObject& backdrop = PanelObject(name, parent, Rect::Fill(), kBackdrop);
  // The box has to be the first child made here, since callers find it as child 0. For 600 x 400
  // its offsets run from (-300, -200) to (300, 200) around the centre.
  Box(name + " Box", &backdrop, Rect::At(0.5f, 0.5f, 0, 0, w, h), box);
  return backdrop;
}

}  // namespace content
