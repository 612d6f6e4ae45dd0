// The advertising and analytics services of each runtime: the runtime holds them, lent by the
// app; all use is on the main thread.
#include "engine/scene/Runtime.h"
#include "engine/services/Ads.h"
#include "engine/services/Analytics.h"

namespace lk {

namespace ads {
void InstallAds(Runtime& rt, AdsSdk* sdk) { rt.SetAdsService(sdk); }
AdsSdk* AdsOf(const Runtime& rt) { return rt.AdsService(); }
}  // namespace ads

namespace analytics {
void InstallAnalytics(Runtime& rt, AnalyticsSdk* sdk) { rt.SetAnalyticsService(sdk); }
AnalyticsSdk* AnalyticsOf(const Runtime& rt) { return rt.AnalyticsService(); }

const char* DependencyStatusName(DependencyStatus status) {
  switch (status) {
    case DependencyStatus::Available: return "Available";
    case DependencyStatus::UnavailableDisabled: return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid: return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing: return "UnavailableMissing";
    case DependencyStatus::UnavailableUpdating: return "UnavailableUpdating";
    case DependencyStatus::UnavailableOther: return "UnavailableOther";
  }
  return "UnavailableOther";
}
}  // namespace analytics

}  // namespace lk
