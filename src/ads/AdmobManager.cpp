#include "ads/AdmobManager.h"

#include "platform/Runtime.h"

lk::Ref<AdmobManager> AdmobManager::instance;

const lk::OperationTable* AdmobManager::Operations() const {
  static const lk::OperationTable table = lk::OperationTable::Builder<AdmobManager>()
                                              .Add("ShowInterstitial", &AdmobManager::ShowInterstitial)
                                              .Add("ShowRewardBasedVideo", &AdmobManager::ShowRewardBasedVideo)
                                              .Add("RequestRewardedVideo", &AdmobManager::RequestRewardedVideo)
                                              .Build();
  return &table;
}

void AdmobManager::OnCreate() {
  if (instance && instance.Get() != this) {
    GetRuntime().Destroy(GetObject());
    return;
  }
  instance = this;
  GetRuntime().KeepAcrossLoads(GetObject());
}

void AdmobManager::ShowInterstitial() { ++interstitialRequests; }
void AdmobManager::ShowRewardBasedVideo() { ++rewardedShowRequests; }
void AdmobManager::RequestRewardedVideo() { ++rewardedLoadRequests; }
