#include "pursuit/PursuitHud.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Mathf.h"
#include "engine/render/Camera.h"
#include "pursuit/PursuitManager.h"
#include "traffic/TrafficRecycler.h"

using lk::Vector3;

namespace {
using Box = PursuitHud::Box;

// The 1280 x 720 reference canvas. A window of another shape shows a larger canvas with the
// edge-anchored widgets farther out, so a place clear of them here is clear there as well.
constexpr float kCanvasW = 1280.0f, kCanvasH = 720.0f;

// A rect placed in its parent's box, turned to scale about its pivot (the HUD scale setting).
Box Place(const lk::UIRect& r, const lk::Transform& t, const Box& parent) {
  const float w = parent.x1 - parent.x0, h = parent.y1 - parent.y0;
  Box b{parent.x0 + r.anchorMin.x * w + r.offsetMin.x, parent.y0 + r.anchorMin.y * h + r.offsetMin.y,
        parent.x0 + r.anchorMax.x * w + r.offsetMax.x, parent.y0 + r.anchorMax.y * h + r.offsetMax.y};
  const Vector3 s = t.LocalScale();
  const float px = b.x0 + (b.x1 - b.x0) * r.pivot.x, py = b.y0 + (b.y1 - b.y0) * r.pivot.y;
  return {px + (b.x0 - px) * s.x, py + (b.y0 - py) * s.y, px + (b.x1 - px) * s.x, py + (b.y1 - py) * s.y};
}

bool Draws(const lk::SceneObject& o) {
  if (o.GetComponent<lk::Button>() || o.GetComponent<lk::Image>() || o.GetComponent<lk::RawImage>() || o.GetComponent<lk::Panel>())
    return true;
  const auto* text = o.GetComponent<lk::Text>();
  return text && !text->text.empty();
}

// Every shown widget under `o`: a group stretched over its parent is looked into, a widget placed
// at a point counts whole (its own children inside it or about it).
void Gather(const lk::SceneObject& o, const Box& box, const lk::SceneObject* skip, std::vector<Box>& out) {
  for (const lk::Transform* child : o.transform.Children()) {
    const lk::SceneObject& c = child->Object();
    if (&c == skip || !c.ActiveSelf()) continue;
    const auto* rect = c.GetComponent<lk::UIRect>();
    if (!rect) continue;
    const Box b = Place(*rect, *child, box);
    if (rect->anchorMin.x != rect->anchorMax.x || rect->anchorMin.y != rect->anchorMax.y) {
      if (Draws(c)) out.push_back(b);
      Gather(c, b, skip, out);
    } else if (Draws(c)) {
      out.push_back(b);
    } else {
      std::vector<Box> inner;
      Gather(c, b, skip, inner);
      out.insert(out.end(), inner.begin(), inner.end());
    }
  }
}

bool Overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
}  // namespace

std::vector<Box> PursuitHud::WidgetBoxes() const {
  std::vector<Box> out;
  const lk::Transform* hud = GetObject().transform.Parent();
  if (!hud) return out;
  // The HUD's own box stretches over the whole canvas; a full-screen group draws nothing to avoid.
  Gather(hud->Object(), Box{-kCanvasW * 0.5f, -kCanvasH * 0.5f, kCanvasW * 0.5f, kCanvasH * 0.5f}, Pointer.Get(), out);
  std::erase_if(out, [](const Box& b) { return b.x1 - b.x0 >= kCanvasW * 0.9f && b.y1 - b.y0 >= kCanvasH * 0.9f; });
  return out;
}

void PursuitHud::ShowPointer(float angle, float distance) {
  pointerShown_ = true;
  pointerAngle_ = angle;
  lk::SceneObject* ptr = Pointer.Get();
  if (!ptr) return;
  ptr->SetActive(true);
  const float a = angle * lk::kDeg2Rad;
  if (auto* rect = ptr->GetComponent<lk::UIRect>()) {
    const Vector3 s = ptr->transform.LocalScale();
    const float w = (rect->offsetMax.x - rect->offsetMin.x) * 0.5f, h = (rect->offsetMax.y - rect->offsetMin.y) * 0.5f;
    const float hw = w * std::fabs(s.x) + Clearance, hh = h * std::fabs(s.y) + Clearance;
    const std::vector<Box> boxes = WidgetBoxes();
    const auto clear = [&](float x, float y) {
      const Box mine{x - hw, y - hh, x + hw, y + hh};
      return std::none_of(boxes.begin(), boxes.end(), [&](const Box& b) { return Overlap(mine, b); });
    };
    // From the edge inwards toward the suspect to the first place clear of all; where widgets
    // crowd that line (the pedals under the bike), a line a little to one side, then nearer the
    // centre still.
    float cx = std::sin(a) * EdgeX * 0.2f, cy = std::cos(a) * EdgeY * 0.2f;
    bool placed = false;
    for (float inner : {0.45f, 0.1f}) {
      for (int turn = 0; turn <= 8 && !placed; ++turn) {
        const float b = a + static_cast<float>((turn + 1) / 2) * (turn % 2 ? 5.0f : -5.0f) * lk::kDeg2Rad;
        if (inner < 0.45f && turn > 0) break;
        for (float k = 1.0f; k >= inner && !placed; k -= 0.02f) {
          const float x = std::sin(b) * EdgeX * k, y = std::cos(b) * EdgeY * k;
          if (clear(x, y)) {
            cx = x;
            cy = y;
            placed = true;
          }
        }
      }
    }
    rect->offsetMin = {cx - w, cy - h};
    rect->offsetMax = {cx + w, cy + h};
  }
  if (lk::SceneObject* arrow = PointerArrow.Get()) arrow->transform.SetLocalRotation(lk::Quaternion::Euler(0.0f, 0.0f, -angle));
  if (lk::Text* t = PointerText.Get()) t->text = std::to_string(static_cast<int>(std::lround(distance))) + " m";
}

void PursuitHud::Update() {
  const PursuitManager* p = PursuitManager::Instance.Get();
  std::string text;
  if (p && p->MessageLeft() > 0.0f) {
    text = p->Message();
  } else if (p && p->Active()) {
    const int percent = static_cast<int>(std::lround(p->ArrestProgress() * 100.0f));
    text = "PURSUIT  " + std::to_string(static_cast<int>(std::lround(p->SuspectDistance()))) + " m" +
           (percent > 0 ? "  arrest " + std::to_string(percent) + "%" : "");
  }
  if (lk::Text* m = MessageText.Get()) {
    m->text = text;
    m->GetObject().SetActive(!text.empty());
  }
  bool show = false;
  float angle = 0.0f;
  const lk::SceneObject* cam = ViewCamera.Get();
  if (p && p->Active() && cam) {
    TrafficRecycler::View v;
    v.position = cam->transform.Position();
    v.rotation = cam->transform.Rotation();
    v.aspect = 16.0f / 9.0f;
    if (const auto* c = cam->GetComponent<lk::Camera>()) {
      v.fieldOfView = c->fieldOfView;
      v.farPlane = c->farClipPlane;
    }
    const Vector3 target = p->SuspectPosition();
    if (!TrafficRecycler::InFrustum(v, target, 1.0f) || Vector3::Distance(v.position, target) > 250.0f) {
      const Vector3 d = target - v.position;
      const float x = Vector3::Dot(d, v.rotation * Vector3::Right()), z = Vector3::Dot(d, v.rotation * Vector3::Forward());
      angle = std::atan2(x, z) * lk::kRad2Deg;
      show = true;
    }
  }
  if (show) {
    ShowPointer(angle, p->SuspectDistance());
  } else {
    pointerShown_ = false;
    if (lk::SceneObject* ptr = Pointer.Get()) ptr->SetActive(false);
  }
}
