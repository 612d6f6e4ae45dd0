/*
 * Builds the smoke, fire and explosion effects and the charred material. Each getter makes its
 * result on the first call and returns the same shared pointer afterwards. A template's build
 * function creates a new scene object and dresses it, so two spawned effects share no particle or
 * light state. The explosion alone adds a behaviour, which fires one burst and then dims its light
 * and flare.
 */
#include "content/CarEffects.h"

#include <memory>

#include "engine/scene/Component.h"
#include "engine/render/Light.h"
#include "engine/render/ParticleSystem.h"
#include "engine/scene/Runtime.h"

namespace content {
namespace {

using lk::SceneObject;

// Fades the explosion's flash light and sprite out over a short time, then leaves them dark.
class ExplosionFlash final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "ExplosionFlash"; }
  lk::Ref<lk::Light> light;
  lk::Ref<lk::FlareLight> flare;
  float peakIntensity = 6.0f;
  float peakBrightness = 4.0f;
  /// [s]
  float duration = 0.6f;

 protected:
  void Start() override {
    // The explosion's emission rate is zero, so its particles come from this burst; 70 stays under
    // the template's limit of 90.
    if (auto* p = GetObject().GetComponent<lk::ParticleSystem>()) p->Emit(70);
  }
  void Update() override {
    age_ += GetRuntime().GetTime().DeltaTime();
    // Squared fall-off: a sharp flash with a short glow after it.
    const float k = age_ >= duration ? 0.0f : (1.0f - age_ / duration) * (1.0f - age_ / duration);
    // Halfway, at 0.3 s of 0.6, k is 0.5 squared, or 0.25, giving intensity 1.5 and brightness 1.
    if (light) light->intensity = peakIntensity * k;
    if (flare) flare->brightness = peakBrightness * k;
    // The exact comparison holds because an elapsed duration yields a literal zero. It comes last,
    // so both zeros are written before updates stop.
    if (k == 0.0f) SetEnabled(false);
  }

 private:
  float age_ = 0.0f;
};

lk::TemplateRef MakeTemplate(const char* name, std::function<void(SceneObject&)> dress) {
  auto t = std::make_shared<lk::Template>();
  t->name = name;
  // The name is kept as a bare pointer and must outlive the template; the callers here pass string
  // literals.
  t->build = [name, dress = std::move(dress)](lk::Scene& s) -> SceneObject& {
    SceneObject& o = s.CreateObject(name);
    dress(o);
    return o;
  };
  return t;
}

}  // namespace

lk::TemplateRef CarSmokeTemplate() {
  static const lk::TemplateRef t = MakeTemplate("CarSmoke", [](SceneObject& o) {
    auto& p = o.AddComponent<lk::ParticleSystem>();
    p.emissionRate = 0.5f;
    p.startColor = {0.8f, 0.8f, 0.8f, 0.7f};
    p.startLifetime = 3.0f;
    p.startSpeed = 1.2f;
    p.startSize = 0.6f;
    p.endSizeScale = 4.0f;
    p.spread = 20.0f;
    p.gravityModifier = -0.06f;
    p.maxParticles = 60;
    // The emitter's forward points up, whatever turn the driver gives the object.
    o.transform.SetLocalRotation(lk::Quaternion::Euler(-90, 0, 0));
  });
  return t;
}

lk::TemplateRef CarFireTemplate() {
  static const lk::TemplateRef t = MakeTemplate("CarFire", [](SceneObject& o) {
    auto& p = o.AddComponent<lk::ParticleSystem>();
    p.emissionRate = 5.0f;
    p.startColor = {1.0f, 0.55f, 0.12f, 0.95f};
    p.startLifetime = 0.8f;
    p.startSpeed = 2.5f;
    p.startSize = 0.7f;
    p.endSizeScale = 0.2f;
    p.spread = 18.0f;
    p.gravityModifier = -0.2f;
    p.maxParticles = 120;
    auto& glow = o.AddComponent<lk::Light>();
    glow.color = {1.0f, 0.5f, 0.15f, 1.0f};
    glow.intensity = 1.5f;
    glow.range = 8.0f;
  });
  return t;
}

lk::TemplateRef CarExplosionTemplate() {
  static const lk::TemplateRef t = MakeTemplate("CarExplosion", [](SceneObject& o) {
    auto& p = o.AddComponent<lk::ParticleSystem>();
    p.emissionRate = 0.0f;
    p.startColor = {1.0f, 0.75f, 0.3f, 1.0f};
    p.startLifetime = 1.1f;
    p.startSpeed = 9.0f;
    p.startSize = 1.2f;
    p.endSizeScale = 3.0f;
    p.spread = 90.0f;
    p.gravityModifier = 0.4f;
    p.maxParticles = 90;
    o.transform.SetLocalRotation(lk::Quaternion::Euler(-90, 0, 0));
    auto& light = o.AddComponent<lk::Light>();
    light.color = {1.0f, 0.85f, 0.6f, 1.0f};
    light.range = 30.0f;
    auto& flare = o.AddComponent<lk::FlareLight>();
    flare.color = {1.0f, 0.9f, 0.7f, 1.0f};
    flare.size = 9.0f;
    // Light and flare must exist before they are linked here. Their strength is not set above,
    // because the flash writes it on each update.
    auto& flash = o.AddComponent<ExplosionFlash>();
    flash.light = &light;
    flash.flare = &flare;
  });
  return t;
}

lk::MaterialRef BurntCarMaterial() {
  // One material serves all callers, so a change made through the returned pointer shows wherever
  // it is used.
  static const lk::MaterialRef m = [] {
    auto mat = std::make_shared<lk::Material>();
    mat->name = "BurntCar";
    mat->color = {0.09f, 0.08f, 0.075f, 1.0f};
    return mat;
  }();
  return m;
}

}  // namespace content
