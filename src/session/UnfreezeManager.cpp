/*
 * Shows or hides a list of props in one pass and publishes the newest instance through a static
 * reference. Each prop switches its own renderer, and empty references in the list are skipped.
 * The shown_ flag records which of the two calls came last.
 */
#include "session/UnfreezeManager.h"

#include "engine/scene/SceneObject.h"
#include "session/UnfreezeOnCollision.h"

lk::Ref<UnfreezeManager> UnfreezeManager::Instance;

const lk::OperationTable* UnfreezeManager::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<UnfreezeManager>()
                                              .Add("ShowAllPhysicalObjects", &UnfreezeManager::ShowAllPhysicalObjects)
                                              .Add("HideAllPhysicalObjects", &UnfreezeManager::HideAllPhysicalObjects)
                                              .Add("PopulateList", &UnfreezeManager::PopulateList)
                                              .Build();
  return &table;
}

void UnfreezeManager::OnCreate() { Instance = this; }

void UnfreezeManager::ShowAllPhysicalObjects() {
  shown_ = true;
  for (const lk::Ref<UnfreezeOnCollision>& p : UnfreezeRigidbodies)
    if (p) p->Show();
}

void UnfreezeManager::HideAllPhysicalObjects() {
  shown_ = false;
  for (const lk::Ref<UnfreezeOnCollision>& p : UnfreezeRigidbodies)
    if (p) p->Hide();
}

// Replaces the list rather than adding to it, so a repeated call leaves no duplicates. Props found
// here keep their present visibility, and shown_ does not change.
void UnfreezeManager::PopulateList() {
  UnfreezeRigidbodies.clear();
  for (UnfreezeOnCollision* p : GetObject().GetComponentsInChildren<UnfreezeOnCollision>()) UnfreezeRigidbodies.emplace_back(p);
}
