#include <string>

#include "bike/BikeControl.h"
#include "content/BikeModel.h"
#include "content/Parts.h"
#include "content/SirenParts.h"
#include "platform/Audio.h"
#include "platform/SceneObject.h"

namespace content {

using lk::SceneObject;

lk::TemplateRef BikeTemplate(int index) {
  auto t = std::make_shared<lk::Template>();
  t->name = "Police Bike " + std::to_string(index);
  t->build = [index](lk::Scene& s) -> SceneObject& {
    SceneObject& root = s.CreateObject("Police Bike " + std::to_string(index));
    root.SetTag("Player");
    root.SetLayer(8);  // "Player"
    root.AddComponent<BikeControl>();
    auto& engine = root.AddComponent<lk::AudioSource>();
    engine.clip = Clip("engine", 2.0f);
    engine.loop = true;
    BikeModelParts parts = BuildBikeModel(s, root, LookOf(index));
    AddSirenBar(s, *parts.sirenMount);
    return root;
  };
  return t;
}

}  // namespace content
