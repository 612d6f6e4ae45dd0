// Keeper of the dormant physical props: hidden and frozen until a ride starts.
#pragma once

#include "platform/Component.h"

class UnfreezeManager final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "UnfreezeManager"; }
  const lk::OperationTable* Operations() const override;

  static lk::Ref<UnfreezeManager> Instance;

  /// Shows every dormant prop (called when the ride starts).
  void ShowAllPhysicalObjects();
  /// True once the props were shown.
  bool PropsShown() const { return shown_; }

 protected:
  void OnCreate() override;

 private:
  bool shown_ = false;
};
