// The --list-operations text: every operation a script may call, found in the game's scene as
// the game builds it, with the type of its argument, and the script's key verbs.
#pragma once

#include <string>

namespace lk::app {

/// One line per operation ("GameManager.VideoAdStatus bool"), grouped by component class; the
/// session controller's also work without the class name.
std::string OperationListText();

}  // namespace lk::app
