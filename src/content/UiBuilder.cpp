#include "content/UiBuilder.h"

namespace content {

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

lk::Button& UiBuilder::ButtonObject(const std::string& name, lk::SceneObject* parent, Rect r, std::string caption,
                                    lk::Behaviour* target, std::string op, lk::OpArg arg, lk::Color color) {
  lk::SceneObject& o = Make(name, parent, r);
  o.AddComponent<lk::Image>().color = color;
  auto& b = o.AddComponent<lk::Button>();
  if (target && !op.empty()) b.onClick.push_back({lk::Ref<lk::Behaviour>(target), std::move(op), std::move(arg)});
  if (!caption.empty()) Label(name + " caption", &o, Rect::Fill(), std::move(caption), 26);
  return b;
}

lk::Button& UiBuilder::HoldButton(const std::string& name, lk::SceneObject* parent, Rect r, std::string caption,
                                  lk::Behaviour& target, std::string op, lk::OpArg down, lk::OpArg up) {
  lk::Button& b = ButtonObject(name, parent, r, std::move(caption), nullptr, {}, {}, {0.1f, 0.1f, 0.12f, 0.55f});
  b.onPress.push_back({lk::Ref<lk::Behaviour>(&target), op, std::move(down)});
  b.onRelease.push_back({lk::Ref<lk::Behaviour>(&target), std::move(op), std::move(up)});
  return b;
}

}  // namespace content
