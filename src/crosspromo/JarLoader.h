// Bridge to the installed-app lister (the package lister plug-in of a phone; on the desktop the
// lister of the runtime's services). Its state is class-wide and follows the first-created rule
// (a later component destroys itself; the handles are taken again for another runtime); the component lives under the
// object "JarLoaderObj" of the persistent scene, created on first use, and its handles last as
// long as that object (the run of the game).
#pragma once

#include <string>
#include <string_view>

#include "engine/scene/Component.h"

namespace lk {
class PackageLister;
class Runtime;
}  // namespace lk

class JarLoader final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "JarLoader"; }

  /// Lets DebugLog write to the debug log; nothing in the game sets it.
  static bool LoggingEnabled;
  /// A JarLoader component exists.
  static bool ScriptReady;
  /// The runtime whose services answer (the phone's activity).
  static lk::Runtime* ActivityContext;
  /// The lister (the plug-in class).
  static lk::PackageLister* JavaClass;

  /// Ids of installed apps matching `searchString`, each followed by ","; "" when none or no lister.
  static std::string GetPackageList(lk::Runtime& rt, std::string_view searchString);
  /// The display density [dpi]; the screen's dots per inch when the lister does not know it.
  static int GetDensity(lk::Runtime& rt);
  static void DisplayToastMessage(lk::Runtime& rt, const std::string& inString);
  static void CancelToastMessage(lk::Runtime& rt);
  static void GetInstance(lk::Runtime& rt);
  static void DebugLog(lk::Runtime& rt, const std::string& Message);

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  bool duplicate_ = false;
  bool createdByGetInstance_ = false;
};
