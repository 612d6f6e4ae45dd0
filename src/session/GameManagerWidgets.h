// Small helpers the session controller's files share: reading a progress key with its default,
// and writing texts, gauges and child objects that a scene may have left unset.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/services/PreferenceStore.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/UI.h"
#include "progress/ProgressKeys.h"

namespace session {

inline std::int32_t Get(lk::PreferenceStore& p, const progress::Key& k) { return p.GetInt(k.name, k.defaultValue); }

inline std::string Percent(float gauge) {
  return std::to_string(static_cast<long>(std::lround(gauge * 100.0f))) + "%";
}

inline void SetText(const lk::Ref<lk::Text>& t, std::string s) {
  if (t) t->text = std::move(s);
}
inline void SetFill(const lk::Ref<lk::Image>& i, float v) {
  if (i) i->SetFillAmount(v);
}
inline float FillOf(const lk::Ref<lk::Image>& i) { return i ? i->FillAmount() : 0.0f; }

inline void SetChildShown(const lk::Ref<lk::SceneObject>& parent, int index, bool shown) {
  if (parent && index < parent->transform.ChildCount()) parent->Child(index).SetActive(shown);
}

}  // namespace session
