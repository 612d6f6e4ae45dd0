// The police work of the city: pursuits (the manager, the arrow over a suspect, the HUD's message
// and pointer), wired to the session's siren, tank and points.
#include <algorithm>
#include <memory>
#include <string>

#include "content/CityMap.h"
#include "content/CityPlan.h"
#include "content/Parts.h"
#include "content/Patrol.h"
#include "content/UiBuilder.h"
#include "engine/render/MeshBuilder.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "pursuit/PursuitHud.h"
#include "pursuit/PursuitManager.h"
#include "session/GameManager.h"
#include "session/SessionRules.h"
#include "siren/policeSirens.h"

namespace content {

namespace {

constexpr lk::Color kArrowRed{0.95f, 0.12f, 0.12f, 1.0f};
constexpr lk::Color kAmber{1.0f, 0.67f, 0.14f, 1.0f};

// A red marker pointing down at the suspect: a stem over a diamond.
lk::TemplateRef ArrowTemplate() {
  auto t = std::make_shared<lk::Template>();
  t->name = "Suspect Arrow";
  t->build = [](lk::Scene& s) -> lk::SceneObject& {
    lk::SceneObject& o = s.CreateObject("Suspect Arrow");
    lk::MeshBuilder mb;
    mb.Box({0, 0.75f, 0}, {0.34f, 0.8f, 0.34f}, kArrowRed)
        .Box({0, 0.1f, 0}, {0.62f, 0.62f, 0.34f}, kArrowRed, lk::Quaternion::Euler(0, 0, 45))
        .Box({0, 0.1f, 0}, {0.34f, 0.62f, 0.62f}, kArrowRed, lk::Quaternion::Euler(45, 0, 0));
    Draw(o, mb, "Suspect Arrow", lk::Shading::Lit, lk::Color{0.6f, 0.05f, 0.05f, 1.0f});
    return o;
  };
  return t;
}

}  // namespace

void BuildPatrol(lk::Scene& s, GameManager& gm) {
  lk::SceneObject& obj = s.CreateObject("Pursuit");
  auto& pursuit = obj.AddComponent<PursuitManager>();
  const lk::Ref<GameManager> g(&gm);
  pursuit.SirenOn = [g] {
    const GameManager* m = g.Get();
    const policeSirens* siren = m ? m->PS.Get() : nullptr;
    return siren && siren->moop_enabled;
  };
  pursuit.TankEmpty = [g] {
    const GameManager* m = g.Get();
    return m && m->Player && m->count <= 0;
  };
  pursuit.FuelLeft = [g] {
    const GameManager* m = g.Get();
    if (!m) return 0.0f;
    // A rewarded extra tank runs first; the full one follows it.
    return static_cast<float>(std::max(0, m->count) + (m->ExtraFueling ? session::kFullTank : 0));
  };
  pursuit.AwardPoints = [g](int points) {
    if (GameManager* m = g.Get()) m->update_cash(points);
  };
  pursuit.ArrowTemplate = ArrowTemplate();

  lk::SceneObject* hud = gm.GamePlay.Get();
  if (!hud) {
    s.GetRuntime().GetLog().Error("BuildPatrol: the ride HUD is missing; pursuits run without their HUD");
    return;
  }
  UiBuilder ui(s);
  lk::SceneObject& group = ui.Group("Pursuit HUD", hud, Rect::Fill());
  auto& view = group.AddComponent<PursuitHud>();
  lk::Text& message = ui.Label("Pursuit Message", &group, Rect::At(0.5f, 1, 0, -196, 760, 40), "", 28, kAmber);
  message.bold = true;
  message.GetObject().SetActive(false);
  view.MessageText = message;
  lk::SceneObject& pointer = ui.Group("Suspect Pointer", &group, Rect::At(0.5f, 0.5f, 0, 0, 96, 84));
  lk::Text& arrow = ui.Label("Suspect Pointer Arrow", &pointer, Rect::At(0.5f, 0.5f, 0, 12, 64, 56), "\u25b2", 44, kArrowRed);
  arrow.bold = true;
  lk::Text& distance = ui.Label("Suspect Pointer Distance", &pointer, Rect::At(0.5f, 0.5f, 0, -28, 96, 26), "", 18);
  distance.bold = true;
  pointer.SetActive(false);
  view.Pointer = pointer;
  view.PointerArrow = arrow.GetObject();
  view.PointerText = distance;
  view.ViewCamera = gm.mainCamera;

  // The map: a round one in the HUD's top right corner, the whole city from the pause panel.
  std::vector<std::string> problems;
  const CityPlan& plan = LoadedCityPlan(problems);
  auto bikeOf = [g]() -> const lk::SceneObject* {
    const GameManager* m = g.Get();
    return m ? m->Player.Get() : nullptr;
  };
  auto suspectAt = [](lk::Vector3& at) {
    const PursuitManager* p = PursuitManager::Instance.Get();
    if (!p || !p->Active()) return false;
    at = p->SuspectPosition();
    return true;
  };
  // A square map picture on `host`, drawn by a view on `viewHost`. Cleared until the view draws
  // its first picture, so the first frame has a valid image to show.
  auto addMap = [&](lk::SceneObject& host, lk::SceneObject& viewHost, int side) -> CityMapView& {
    auto& image = host.AddComponent<lk::RawImage>();
    image.width = image.height = side;
    image.rgba.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4u, 0);
    auto& map = viewHost.AddComponent<CityMapView>();
    map.Image = image;
    map.Plan = &plan;
    map.Bike = bikeOf;
    map.SuspectAt = suspectAt;
    return map;
  };
  lk::SceneObject& hudMap = ui.Group("HUD Map", hud, Rect::At(1, 1, -104, -186, 176, 176));
  addMap(hudMap, hudMap, 176);

  lk::SceneObject* pause = gm.PausePanel.Get();
  lk::SceneObject* canvas = pause ? pause->transform.Parent() ? &pause->transform.Parent()->Object() : nullptr : nullptr;
  if (!pause || !canvas) return;
  lk::SceneObject& panel = ui.Dialog("Map Panel", canvas, 700, 690, lk::Color{0.07f, 0.09f, 0.14f, 0.97f});
  lk::SceneObject& box = panel.Child(0);
  lk::Text& title = ui.Label("Map Title", &box, Rect::At(0.5f, 1, 0, -34, 400, 40), "CITY MAP", 30);
  title.bold = true;
  lk::SceneObject& full = ui.Group("Full Map", &box, Rect::At(0.5f, 0.5f, 0, -14, 580, 580));
  CityMapView& fullView = addMap(full, panel, 580);
  fullView.WholeCity = true;
  auto& opener = s.CreateObject("City Map Panel").AddComponent<CityMapPanel>();
  opener.View = fullView;
  opener.Panel = panel;
  ui.ButtonObject("Map Close Button", &box, Rect::At(1, 1, -70, -34, 110, 48), "CLOSE", &opener, "Close");
  ui.ButtonObject("Pause Map Button", &pause->Child(0), Rect::At(1, 1, -82, -52, 130, 56), "MAP", &opener, "Open");
  panel.SetActive(false);
}

}  // namespace content
