#include "crosspromo/IAS_Manager.h"

lk::Ref<IAS_Manager> IAS_Manager::Instance;

const lk::OperationTable* IAS_Manager::Operations() const {
  static const lk::OperationTable table =
      lk::OperationTable::Builder<IAS_Manager>().Add("ResetMainBanners", &IAS_Manager::ResetMainBanners).Build();
  return &table;
}

void IAS_Manager::OnCreate() { Instance = this; }

void IAS_Manager::ResetMainBanners() { ++mainBannerResets; }
