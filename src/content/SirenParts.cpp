#include "content/SirenParts.h"

#include <memory>
#include <string>

#include "content/Parts.h"
#include "engine/audio/Audio.h"
#include "engine/render/Light.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshBuilder.h"
#include "engine/scene/SceneObject.h"
#include "siren/policeSirens.h"

namespace content {

namespace {

using lk::Color;

constexpr Color kRed{0.95f, 0.08f, 0.06f, 1};
constexpr Color kBlue{0.1f, 0.3f, 1.0f, 1};
constexpr Color kBarBody{0.12f, 0.12f, 0.14f, 1};
constexpr Color kChrome{0.62f, 0.64f, 0.68f, 1};
constexpr int kLights = 4;
constexpr float kLensSpacing = 0.12f;  // [m]
constexpr float kBarHeight = 0.26f;    // top of the post above the mount [m]

// Makes a lens glow while its flare is lit, so the bar reads as lit even where the flare sprite
// is small on screen. Each lens has a material of its own for that.
class SirenLens final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "SirenLens"; }
  lk::Ref<lk::FlareLight> flare;
  lk::MaterialRef material;
  Color glow;

 protected:
  void LateUpdate() override {
    if (!flare || !material) return;
    const bool lit = flare->Enabled() && flare->brightness > 0.0f;
    const float k = lit ? 0.9f : 0.12f;
    material->emission = {glow.r * k, glow.g * k, glow.b * k, 1};
  }
};

}  // namespace

lk::SceneObject& AddSirenBar(lk::Scene& s, lk::SceneObject& mount) {
  lk::SceneObject& siren = Empty(s, "Siren", &mount, {});
  auto& audio = siren.AddComponent<lk::AudioSource>();
  audio.clip = Clip("siren", 1.6f);
  audio.loop = true;
  audio.SetVolume(0.7f);
  auto& sirens = siren.AddComponent<policeSirens>();

  // A dark bar on a short post, chrome end caps; the lenses sit on top of it.
  const float halfWidth = kLensSpacing * kLights * 0.5f + 0.03f;
  lk::SceneObject& bar = Empty(s, "Light Bar", &siren, {});
  lk::MeshBuilder mb;
  mb.Box({0, kBarHeight * 0.5f, 0}, {0.04f, kBarHeight, 0.04f}, kChrome);
  mb.Box({0, kBarHeight + 0.02f, 0}, {halfWidth * 2, 0.04f, 0.11f}, kBarBody);
  mb.Box({-halfWidth, kBarHeight + 0.045f, 0}, {0.03f, 0.09f, 0.11f}, kChrome);
  mb.Box({halfWidth, kBarHeight + 0.045f, 0}, {0.03f, 0.09f, 0.11f}, kChrome);
  Draw(bar, mb, "Siren Bar");

  // Red and blue alternate along the bar; the reds start lit, the blues dark, so the bar
  // swaps between red and blue on every blink.
  for (int i = 0; i < kLights; ++i) {
    const bool red = i % 2 == 0;
    const Color color = red ? kRed : kBlue;
    const float x = (static_cast<float>(i) - (kLights - 1) * 0.5f) * kLensSpacing;
    lk::SceneObject& light = Empty(s, "Siren Light " + std::to_string(i), &siren, {x, kBarHeight + 0.075f, 0});

    lk::MeshBuilder lens;
    lens.Box({}, {kLensSpacing - 0.015f, 0.07f, 0.1f}, {color.r * 0.6f, color.g * 0.6f, color.b * 0.6f, 1});
    lk::MeshRenderer& lensRenderer = Draw(light, lens, "Siren Lens");

    auto& flare = light.AddComponent<lk::FlareLight>();
    flare.color = color;
    flare.size = 0.5f;
    flare.brightness = red ? sirens.brightness : 0.0f;
    sirens.Sirens.emplace_back(flare);

    auto& glow = light.AddComponent<SirenLens>();
    glow.flare = flare;
    glow.material = lensRenderer.material;
    glow.glow = color;
  }
  return siren;
}

}  // namespace content
