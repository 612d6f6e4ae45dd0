// The settings screen's widgets, bound to a SettingsMenu.
#pragma once

#include "content/UiBuilder.h"

class GameManager;
class SettingsMenu;

namespace content {

/// Builds the settings screen (hidden) on `canvas` and wires `menu` to it.
void BuildSettingsUi(UiBuilder& ui, lk::SceneObject& canvas, GameManager& gm, SettingsMenu& menu);

}  // namespace content
