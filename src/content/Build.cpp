#include "content/Parts.h"

#include "engine/audio/ClipProvider.h"
#include "engine/render/MeshBuilder.h"
#include "engine/scene/SceneObject.h"

namespace content {

lk::AudioClipRef Clip(std::string name, float length) {
  if (lk::ClipProvider* provider = lk::InstalledClipProvider())
    if (auto made = provider->Clip(name)) return made;
  // A name with no recipe (or no provider installed) stays a silent clip of the length asked, so its
  // source still keeps time.
  auto c = std::make_shared<lk::AudioClip>();
  c->name = std::move(name);
  c->length = length;
  return c;
}

lk::SceneObject& Empty(lk::Scene& s, const std::string& name, lk::SceneObject* parent, lk::Vector3 pos) {
  lk::SceneObject& o = s.CreateObject(name, parent);
  o.transform.SetLocalPosition(pos);
  return o;
}

lk::MeshRenderer& Draw(lk::SceneObject& o, const lk::MeshBuilder& mb, const std::string& name, lk::Shading shading,
                       lk::Color emission) {
  auto& r = o.AddComponent<lk::MeshRenderer>();
  r.mesh = mb.Build(name);
  r.material = std::make_shared<lk::Material>();
  r.material->name = name;
  r.material->shading = shading;
  r.material->emission = emission;
  return r;
}

}  // namespace content
