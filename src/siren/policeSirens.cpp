#include "siren/policeSirens.h"

#include "platform/SceneObject.h"
#include "session/GameManager.h"

lk::Ref<policeSirens> policeSirens::Instance;

const lk::OperationTable* policeSirens::Operations() const {
  static const lk::OperationTable table =
      lk::OperationTable::Builder<policeSirens>().Add("AlarmSet", &policeSirens::AlarmSet).Build();
  return &table;
}

void policeSirens::OnCreate() { Instance = this; }

void policeSirens::AlarmSet() {
  moop_enabled = !moop_enabled;
  // The button's icons belong to the session controller: "off" icon while the siren is on.
  if (GameManager* gm = GameManager::Instance.Get()) {
    if (gm->SirenOffPng) gm->SirenOffPng->SetActive(moop_enabled);
    if (gm->SirenONPng) gm->SirenONPng->SetActive(!moop_enabled);
  }
}
