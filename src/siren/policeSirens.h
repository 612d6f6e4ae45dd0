// Police siren and light bar of the ride's bike.
#pragma once

#include "platform/Component.h"

class policeSirens final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "policeSirens"; }
  const lk::OperationTable* Operations() const override;

  /// The most recently created siren.
  static lk::Ref<policeSirens> Instance;

  /// The siren is on.
  bool moop_enabled = true;

  /// Switches siren and lights on or off together (the HUD siren button).
  void AlarmSet();

 protected:
  void OnCreate() override;
};
