// The advertising and analytics services of each runtime. The runtime does not own them (they
// are the app's), so they are kept here, keyed by runtime; all use is on the main thread.
#include <map>

#include "engine/services/Ads.h"
#include "engine/services/Analytics.h"

namespace lk {

namespace {

template <class T>
std::map<const Runtime*, T*>& Table() {
  static std::map<const Runtime*, T*> table;
  return table;
}

template <class T>
void Put(const Runtime& rt, T* service) {
  if (service)
    Table<T>()[&rt] = service;
  else
    Table<T>().erase(&rt);
}

template <class T>
T* Find(const Runtime& rt) {
  auto& t = Table<T>();
  const auto it = t.find(&rt);
  return it == t.end() ? nullptr : it->second;
}

}  // namespace

namespace ads {
void InstallAds(const Runtime& rt, AdsSdk* sdk) { Put(rt, sdk); }
AdsSdk* AdsOf(const Runtime& rt) { return Find<AdsSdk>(rt); }
}  // namespace ads

namespace analytics {
void InstallAnalytics(const Runtime& rt, AnalyticsSdk* sdk) { Put(rt, sdk); }
AnalyticsSdk* AnalyticsOf(const Runtime& rt) { return Find<AnalyticsSdk>(rt); }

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
