// Keeper of the scene's dormant physical props: shows them all when a ride starts.
#pragma once

#include <vector>

#include "engine/scene/Component.h"

class UnfreezeOnCollision;

class UnfreezeManager final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "UnfreezeManager"; }
  const lk::OperationTable* Operations() const override;

  /// The most recently created manager (published at creation; empty once it is destroyed).
  static lk::Ref<UnfreezeManager> Instance;

  /// The props managed (set in the scene, or by PopulateList).
  std::vector<lk::Ref<UnfreezeOnCollision>> UnfreezeRigidbodies;

  /// Shows every managed prop (called when the ride starts).
  void ShowAllPhysicalObjects();
  /// Hides every managed prop.
  void HideAllPhysicalObjects();
  /// Manages every active prop on this object and below it.
  void PopulateList();
  /// True once the props were shown.
  bool PropsShown() const { return shown_; }

 protected:
  void OnCreate() override;

 private:
  bool shown_ = false;
};
