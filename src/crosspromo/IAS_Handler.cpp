/*
 * Keeps one on-screen picture in step with the manager's banner lists by polling. Start and Update
 * try LoadTexture until it delivers, and Update compares the family's generation counter with the
 * last one seen to notice a rebuild. A click goes the other way, to the manager, which opens the
 * link and rotates the main banners.
 */
#include "crosspromo/IAS_Handler.h"

#include "crosspromo/IAS_Manager.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/UI.h"

const lk::OperationTable* IAS_Handler::Operations() const {
  static const lk::OperationTable table =
      lk::OperationTable::Builder<IAS_Handler>().Add("FncBtnPress", &IAS_Handler::FncBtnPress).Build();
  return &table;
}

void IAS_Handler::OnCreate() {
  TextureIas = GetComponent<lk::RawImage>();
  if (!textureSet && TextureIas) TextureIas->color = lk::Color{1, 1, 1, 0};
}

void IAS_Handler::Start() {
  if (!textureSet) LoadTexture();
}

// Returns without a change while the family is being rebuilt or has no entry at bannerID;
// textureSet then stays false and Update tries again next frame.
void IAS_Handler::LoadTexture() {
  IAS_Manager* m = IAS_Manager::Instance.Get();
  if (!m || !TextureIas) return;
  if (!(backscreen_ad ? m->Backscreen_IASReady : m->Main_IASReady)) return;
  IAS_Manager::Texture t = m->GetAdTexture(bannerID, backscreen_ad);
  if (!t) return;
  TextureIas->width = t->width;
  TextureIas->height = t->height;
  TextureIas->rgba = t->rgba;
  ++TextureIas->version;
  textureSet = true;
  TextureIas->color = lk::Color{1, 1, 1, 1};
}

void IAS_Handler::Update() {
  if (!textureSet) LoadTexture();
  IAS_Manager* m = IAS_Manager::Instance.Get();
  if (!m) return;
  // A family that became ready again since the last reset: reload the next frame. Counted by
  // generation, as game time stands still during a pause.
  const int generation = backscreen_ad ? m->backscreenGeneration : m->mainGeneration;
  // Clearing textureSet leaves the old picture visible until LoadTexture replaces it. As
  // seenGeneration_ starts at -1, the first check also causes one reload.
  if (generation != seenGeneration_) {
    seenGeneration_ = generation;
    LastUpdated = static_cast<float>(GetRuntime().GetTime().GameTime());
    textureSet = false;
  }
}

void IAS_Handler::FncBtnPress() {
  GetLog().Info(GetObject().Name() + ": I am clicked.");
  IAS_Manager* m = IAS_Manager::Instance.Get();
  if (!m || !(backscreen_ad ? m->Backscreen_IASReady : m->Main_IASReady)) return;
  // The link is fetched before ResetMainBanners, which clears the list it comes from. That reset
  // follows a click on either family.
  const std::string link = m->GetAdURL(bannerID, backscreen_ad);
  if (!link.empty()) m->OpenLink(link);
  m->ResetMainBanners();
}
