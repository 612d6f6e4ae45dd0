/*
 * Starts the dependency check and finishes in its completion, which may run after Start has
 * returned.
 */
#include "ads/testingss.h"

#include <string>

#include "engine/services/Analytics.h"
#include "engine/core/Log.h"
#include "engine/scene/Runtime.h"

void testingss::Start() {
  using lk::analytics::DependencyStatus;
  lk::analytics::AnalyticsSdk* sdk = lk::analytics::AnalyticsOf(GetRuntime());
  if (!sdk) return;
  lk::Log* log = &GetLog();
  // Captured in place of a bare `this`, so the completion can test whether the object still exists
  // before writing to it.
  lk::Ref<testingss> self(this);
  // The completion touches only the log and the service (and `app` while this object lives).
  sdk->CheckAndFixDependencies([sdk, log, self](DependencyStatus status) {
    log->Info("velkddddddddddddddddddddddddddd");
    sdk->SetAnalyticsCollectionEnabled(true);
    if (status != DependencyStatus::Available) {
      log->Error(std::string("Could not resolve all analytics dependencies: ") +
                 lk::analytics::DependencyStatusName(status));
      return;
    }
    // Reached only when the status is Available; otherwise app stays 0.
    if (self) self->app = sdk->DefaultApp();
  });
}
