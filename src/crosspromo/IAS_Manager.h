// Cross-promotion manager: the banner feeds and their rotation per screen.
#pragma once

#include "platform/Component.h"

class IAS_Manager final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "IAS_Manager"; }
  const lk::OperationTable* Operations() const override;

  static lk::Ref<IAS_Manager> Instance;

  /// Rebuilds the main banner set.
  void ResetMainBanners();
  /// Rebuilds requested so far.
  int mainBannerResets = 0;

 protected:
  void OnCreate() override;
};
