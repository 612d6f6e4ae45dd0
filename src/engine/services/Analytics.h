// The analytics service as game code sees it: a dependency check at start-up, the collection
// switch and named events with string parameters. One per runtime, installed by the app.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lk {

class Runtime;

namespace analytics {

/// Result of the dependency check; 0 (Available) means the service can run.
enum class DependencyStatus { Available = 0, UnavailableDisabled = 1, UnavailableInvalid = 2, UnavailableMissing = 3,
                              UnavailableUpdating = 4, UnavailableOther = 5 };

/// The status's name ("Available", "UnavailableMissing" ...).
const char* DependencyStatusName(DependencyStatus status);

/// One event parameter: a name and a text value.
using Parameter = std::pair<std::string, std::string>;

class AnalyticsSdk {
 public:
  virtual ~AnalyticsSdk() = default;
  /// Checks the service's dependencies in the background; `done` gets the status. Where `done`
  /// runs is the service's choice (ours: on the main thread, in a later frame).
  virtual void CheckAndFixDependencies(std::function<void(DependencyStatus)> done) = 0;
  /// Switches collection on or off; events logged while off are dropped.
  virtual void SetAnalyticsCollectionEnabled(bool enabled) = 0;
  /// A handle of the service's default application (0 before a successful check).
  virtual std::uintptr_t DefaultApp() const = 0;
  /// Records one event with its parameters in order.
  virtual void LogEvent(const std::string& name, const std::vector<Parameter>& parameters) = 0;
  /// Events recorded so far in this run (reports).
  virtual std::size_t EventsRecorded() const = 0;
};

/// Installs `sdk` as the analytics service of `rt` (nullptr removes it); the caller keeps it alive.
void InstallAnalytics(Runtime& rt, AnalyticsSdk* sdk);
/// The analytics service of `rt`, or nullptr.
AnalyticsSdk* AnalyticsOf(const Runtime& rt);

}  // namespace analytics
}  // namespace lk
