/*
 * Builds the help text by loading the first scene into a temporary runtime and asking each
 * behaviour found there for its operation table. If the scene does not load, the text still has
 * its heading and the key verbs.
 */
#include "app/OperationList.h"

#include <map>
#include <set>

#include "content/Scenes.h"
#include "engine/scene/Runtime.h"

namespace lk::app {

std::string OperationListText() {
  // The scene is built in a runtime of its own, with no window, store file or network.
  Runtime rt;
  content::RegisterScenes(rt);
  // Sorted by class name. emplace keeps the first table of a class, so several components of one
  // class give one group.
  std::map<std::string, const OperationTable*> tables;
  if (rt.LoadSceneNow(content::kFirstScene))
    for (Behaviour* b : rt.FindObjectsOfType<Behaviour>(true))
      if (const OperationTable* t = b->Operations()) tables.emplace(std::string(b->ClassName()), t);

  std::string out =
      "Script lines: <seconds> <action> [argument]. Operations of GameManager may be written without\n"
      "the class name (\"3 VideoAdStatus true\"); any other is written Class.Operation.\n\n";
  for (const auto& [cls, table] : tables) {
    out += cls + "\n";
    for (const OperationTable::Entry& e : table->Entries()) {
      std::string line = "  " + cls + "." + e.name;
      // Pads to 44 columns so the argument types line up: the indented GameManager.VideoAdStatus
      // takes 27 and gets 17 spaces. Longer names are not cut.
      if (line.size() < 44) line.resize(44, ' ');
      out += line + (e.arg == OpArgKind::None ? "(no argument)" : OpArgKindName(e.arg)) + "\n";
    }
  }
  out +=
      "\nKeys\n"
      "  key NAME                                  NAME goes down for one frame (arrows and Return also move\n"
      "                                            and press the menu focus)\n"
      "  hold NAME [value]                         a key held until released; or a float or bool operation\n"
      "                                            of GameManager called with value (default 1 / true)\n"
      "  release NAME                              the key let go; or the operation called with 0 / false\n";
  return out;
}

}  // namespace lk::app
