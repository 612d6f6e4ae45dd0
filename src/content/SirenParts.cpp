#include "content/SirenParts.h"

#include <string>

#include "content/Parts.h"
#include "platform/Audio.h"
#include "platform/SceneObject.h"
#include "siren/policeSirens.h"

namespace content {

lk::SceneObject& AddSirenBar(lk::Scene& s, lk::SceneObject& mount) {
  lk::SceneObject& siren = Empty(s, "Siren", &mount, {});
  auto& audio = siren.AddComponent<lk::AudioSource>();
  audio.clip = Clip("siren", 1.6f);
  audio.loop = true;
  siren.AddComponent<policeSirens>();
  for (int i = 0; i < 4; ++i) Empty(s, "Siren Light " + std::to_string(i), &siren, {-0.15f + 0.1f * i, 0, 0});
  return siren;
}

}  // namespace content
