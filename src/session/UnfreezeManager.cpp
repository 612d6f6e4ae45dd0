#include "session/UnfreezeManager.h"

#include "platform/SceneObject.h"

lk::Ref<UnfreezeManager> UnfreezeManager::Instance;

const lk::OperationTable* UnfreezeManager::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<UnfreezeManager>()
                                              .Add("ShowAllPhysicalObjects", &UnfreezeManager::ShowAllPhysicalObjects)
                                              .Build();
  return &table;
}

void UnfreezeManager::OnCreate() { Instance = this; }

void UnfreezeManager::ShowAllPhysicalObjects() {
  shown_ = true;
  // The props are this object's children; showing the holder shows them all.
  for (lk::Transform* c : GetTransform().Children()) c->Object().SetActive(true);
}
