// The keyboard and game controller in a ride. The driving keys, stick and triggers are the ride
// bike's device input (BikeControl::devices), written afresh every frame from what is held, so
// the bike merges them with the on-screen controls and an input reset (which releases the HUD's
// controls) never loses a key that is still down. It runs in the input phase, so a key down
// before a frame drives the bike in that frame's fixed steps. The HUD actions (siren, camera,
// reset, pause, control mode) fire on their key's or button's press, with the bindings of the
// player's settings.
//
// While the player drives with keys or a controller the HUD's touch buttons give way to a
// compact strip of key hints; the first mouse click or touch brings them back.
#pragma once

#include "engine/scene/Component.h"
#include "settings/GameSettings.h"
#include "engine/core/Object.h"
#include "engine/ui/UI.h"

class KeyboardControls final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "KeyboardControls"; }

  /// The HUD's touch buttons (hidden while keys or a controller drive).
  lk::Ref<lk::SceneObject> TouchControls;
  /// The compact HUD's key hints (shown instead) and their text.
  lk::Ref<lk::SceneObject> CompactHud;
  lk::Ref<lk::Text> CompactHudText;
  /// The pause panel's controls list: keys and buttons, and what they do.
  lk::Ref<lk::Text> ControlsKeysText;
  lk::Ref<lk::Text> ControlsActionsText;

  /// True while the compact HUD is in use.
  bool Compact() const { return compact_; }
  /// The settings the controls use now.
  const lk::GameSettings& Settings() const { return settings_; }

 protected:
  void Start() override;
  void OnInput() override;

 private:
  bool Pressed(lk::GameAction a) const;
  bool Held(lk::GameAction a) const;
  void Reload();
  void SetCompact(bool compact);

  lk::GameSettings settings_;
  unsigned revision_ = ~0u;
  const lk::SceneObject* rideBike_ = nullptr;  // the bike the control mode was set up for
  bool compact_ = false;
};

/// The pause panel's controls list for `s`: one line per action, keys in the first text (key,
/// then controller button) and the actions in the second.
void ControlsList(const lk::GameSettings& s, std::string& keys, std::string& actions);
/// The compact HUD's one-line hints ("P pause  L siren ...").
std::string CompactHints(const lk::GameSettings& s);
