#include "pursuit/PursuitHud.h"

#include <cmath>
#include <string>

#include "engine/core/Mathf.h"
#include "engine/render/Camera.h"
#include "pursuit/PursuitManager.h"
#include "traffic/TrafficRecycler.h"

using lk::Vector3;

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
  pointerShown_ = false;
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
      pointerAngle_ = std::atan2(x, z) * lk::kRad2Deg;
      pointerShown_ = true;
    }
  }
  if (lk::SceneObject* ptr = Pointer.Get()) {
    ptr->SetActive(pointerShown_);
    if (pointerShown_) {
      const float a = pointerAngle_ * lk::kDeg2Rad;
      if (auto* rect = ptr->GetComponent<lk::UIRect>()) {
        const float cx = std::sin(a) * EdgeX, cy = std::cos(a) * EdgeY;
        const float w = (rect->offsetMax.x - rect->offsetMin.x) * 0.5f, h = (rect->offsetMax.y - rect->offsetMin.y) * 0.5f;
        rect->offsetMin = {cx - w, cy - h};
        rect->offsetMax = {cx + w, cy + h};
      }
      if (lk::SceneObject* arrow = PointerArrow.Get()) arrow->transform.SetLocalRotation(lk::Quaternion::Euler(0.0f, 0.0f, -pointerAngle_));
      if (lk::Text* t = PointerText.Get()) t->text = std::to_string(static_cast<int>(std::lround(p->SuspectDistance()))) + " m";
    }
  }
}
