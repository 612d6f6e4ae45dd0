/*
 * Gives class-wide access to the installed-app lister held by a runtime's services. The package,
 * density and toast calls first go through GetInstance, which creates the component when none is
 * marked ready and fetches the shared handles when they are null or belong to another runtime. A
 * runtime without a lister makes that fetch fail, so each caller tests the handles afterwards and
 * has a fallback: an empty list, a default density or just a log line.
 */
#include "crosspromo/JarLoader.h"

#include "engine/services/NetServices.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"

bool JarLoader::LoggingEnabled = false;
bool JarLoader::ScriptReady = false;
lk::Runtime* JarLoader::ActivityContext = nullptr;
lk::PackageLister* JarLoader::JavaClass = nullptr;

namespace {
// Dots per inch assumed when the display does not say.
constexpr int kDefaultDpi = 96;
}  // namespace

void JarLoader::DebugLog(lk::Runtime& rt, const std::string& Message) {
  if (LoggingEnabled) rt.GetLog().Info(Message);
}

void JarLoader::OnCreate() {
  // A component added by other means while one exists removes itself. The one made by GetInstance
  // is exempt, because ScriptReady may already be true when its deferred hook runs.
  if (ScriptReady && !createdByGetInstance_) {
    duplicate_ = true;
    GetRuntime().Destroy(GetObject());
    DebugLog(GetRuntime(), "Destroyed duplicate JarLoader!");
    return;
  }
  ScriptReady = true;
}

void JarLoader::OnDestroy() {
  // A duplicate must leave the shared state alone, since the first component still uses it.
  if (duplicate_) return;
  // The handles belong to the runtime this object lives in.
  ScriptReady = false;
  ActivityContext = nullptr;
  JavaClass = nullptr;
}

void JarLoader::GetInstance(lk::Runtime& rt) {
  DebugLog(rt, "Running GetInstance..");
  if (!ScriptReady) {
    // Marked before its creation hook may run (hooks are deferred while a scene builds).
    rt.PersistentScene().CreateObject("JarLoaderObj").AddComponent<JarLoader>().createdByGetInstance_ = true;
    // Set here as well as in OnCreate: with a deferred hook, a second call would otherwise create
    // another object.
    ScriptReady = true;
    DebugLog(rt, "JarLoader was created");
  }
  if (!ActivityContext || !JavaClass || ActivityContext != &rt) {
    lk::NetServices* services = lk::NetServices::Find(rt);
    if (!services || !services->packages) {
      DebugLog(rt, "Failed to attach current thread to Java (Dalvik) VM");
      return;
    }
    ActivityContext = &rt;
    // Borrowed pointer: the services keep ownership.
    JavaClass = services->packages.get();
  }
}

std::string JarLoader::GetPackageList(lk::Runtime& rt, std::string_view searchString) {
  GetInstance(rt);
  DebugLog(rt, "Getting package list..");
  std::string result;
  if (ActivityContext && JavaClass) {
    DebugLog(rt, "About to get package list, here we go!");
    result = JavaClass->GetPackageList(searchString);
  } else {
    DebugLog(rt, "The Java class or ActivityContext wasn't ready when getting package list!");
  }
  DebugLog(rt, "Getting package list..");
  DebugLog(rt, result.empty() ? "Output was null or empty!" : "Output: " + result);
  return result;
}

int JarLoader::GetDensity(lk::Runtime& rt) {
  GetInstance(rt);
  DebugLog(rt, "Getting display density..");
  if (ActivityContext && JavaClass) {
    const int d = JavaClass->GetDensity();
    // Zero or a negative density counts as unknown and ends in the default of 96.
    if (d > 0) return d;
  }
  DebugLog(rt, "Failed to get display density!");
  return kDefaultDpi;
}

void JarLoader::DisplayToastMessage(lk::Runtime& rt, const std::string& inString) {
  GetInstance(rt);
  if (JavaClass) {
    // The desktop has no toasts: the message goes to the log.
    rt.GetLog().Info("Toast: " + inString);
    DebugLog(rt, "Toast has been popped!");
  } else {
    DebugLog(rt, "The Java class wasn't ready when displaying a toast!");
  }
}

void JarLoader::CancelToastMessage(lk::Runtime& rt) {
  GetInstance(rt);
  DebugLog(rt, JavaClass ? "Toast has been cancelled!" : "The Java class wasn't ready when cancelling a toast!");
}
