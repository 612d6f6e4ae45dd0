/*
 * Feeds keyboard and controller input to the ride bike and fires the HUD actions, and builds the
 * texts that tell the player which keys do what. OnInput drives it all: it first reloads the
 * bindings if the stored settings changed, then sets up a new bike's control mode, writes the
 * driving input, and last handles the presses. A pause press ends the frame's work early. Reload
 * keeps the bindings and the displayed hints in step, since both come from the same loaded
 * settings.
 */
#include "session/KeyboardControls.h"

#include "bike/BikeControl.h"
#include "engine/scene/Runtime.h"
#include "session/GameManager.h"

using lk::GameAction;

namespace {

// Short names of controller buttons for the HUD and the pause panel.
std::string PadLabel(std::string_view b) {
  if (b.empty()) return "";
  if (b == "LeftShoulder") return "LB";
  if (b == "RightShoulder") return "RB";
  if (b == "LeftStick") return "L3";
  if (b == "RightStick") return "R3";
  return std::string(b);
}

std::string KeyLabel(std::string_view k) {
  if (k == "LeftShift") return "Shift";
  if (k == "RightShift") return "R.Shift";
  return std::string(k);
}

}  // namespace

void ControlsList(const lk::GameSettings& s, std::string& keys, std::string& actions) {
  keys.clear();
  actions.clear();
  // The line break goes into both texts together, before each entry but the first, so line n of
  // the keys matches line n of the actions.
  auto line = [&](const std::string& k, std::string_view a) {
    if (!keys.empty()) {
      keys += '\n';
      actions += '\n';
    }
    keys += k;
    actions += a;
  };
  line(KeyLabel(s.Key(GameAction::Accelerate)) + "/" + KeyLabel(s.Key(GameAction::Brake)) + "/" +
           KeyLabel(s.Key(GameAction::SteerLeft)) + "/" + KeyLabel(s.Key(GameAction::SteerRight)) + ", WASD  \u00b7  stick",
       "Ride");
  for (GameAction a : {GameAction::Nitro, GameAction::HandBrake, GameAction::Siren, GameAction::Camera, GameAction::Reset,
                       GameAction::Pause, GameAction::ControlMode}) {
    std::string k = KeyLabel(s.Key(a));
    // OnInput accepts the Pause key besides the bound one, so the list names both.
    if (a == GameAction::Pause) k += "/Pause";
    if (!s.Pad(a).empty()) k += "  \u00b7  " + PadLabel(s.Pad(a));
    line(k, lk::ActionLabel(a));
  }
  line("G  \u00b7  Y", "Recover bike");
  line("Esc  \u00b7  B", "Back / quit");
}

// Entries are parted by three spaces. With key P and button LeftShoulder bound to pause, the first
// reads "P/LB pause"; with no button bound it is "P pause".
std::string CompactHints(const lk::GameSettings& s) {
  std::string out;
  for (auto [a, what] : {std::pair{GameAction::Pause, "pause"}, std::pair{GameAction::Siren, "siren"},
                         std::pair{GameAction::Camera, "camera"}, std::pair{GameAction::Reset, "reset"},
                         std::pair{GameAction::ControlMode, "tilt/keys"}}) {
    if (!out.empty()) out += "   ";
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string&& for an overlapping copy (-Wrestrict).
    out += KeyLabel(s.Key(a));
    if (!s.Pad(a).empty()) {
      out += '/';
      out += PadLabel(s.Pad(a));
    }
    out += ' ';
    out += what;
  }
  return out;
}

void KeyboardControls::Start() { Reload(); }

// Notes the revision these settings belong to; OnInput compares against it to know when to come
// back here.
void KeyboardControls::Reload() {
  revision_ = lk::GameSettings::Revision(GetRuntime().Prefs());
  settings_ = lk::GameSettings::Load(GetRuntime().Prefs());
  std::string keys, actions;
  ControlsList(settings_, keys, actions);
  if (ControlsKeysText) ControlsKeysText->text = keys;
  if (ControlsActionsText) ControlsActionsText->text = actions;
  if (CompactHudText) CompactHudText->text = CompactHints(settings_);
}

// True only in the frame the key or button goes down, whereas Held stays true while it is down. An
// action without a button is tested by its key alone.
bool KeyboardControls::Pressed(GameAction a) const {
  const lk::Input& in = GetRuntime().GetInput();
  const std::string_view pad = settings_.Pad(a);
  return in.GetKeyDown(settings_.Key(a)) || (!pad.empty() && in.GetKeyDown(lk::PadKey(pad)));
}

bool KeyboardControls::Held(GameAction a) const {
  const lk::Input& in = GetRuntime().GetInput();
  const std::string_view pad = settings_.Pad(a);
  return in.GetKey(settings_.Key(a)) || (!pad.empty() && in.GetKey(lk::PadKey(pad)));
}

void KeyboardControls::SetCompact(bool compact) {
  compact_ = compact;
  if (TouchControls) TouchControls->SetActive(!compact);
  if (CompactHud) CompactHud->SetActive(compact);
}

void KeyboardControls::OnInput() {
  if (revision_ != lk::GameSettings::Revision(GetRuntime().Prefs())) Reload();
  GameManager* gm = GameManager::Instance.Get();
  if (!gm || !gm->Player) return;
  const lk::Input& in = GetRuntime().GetInput();
  // Runs once per bike, so a control mode the player switches to during the ride is not
  // overwritten in the next frame.
  if (rideBike_ != gm->Player.Get()) {
    // A new ride starts in the control mode of the settings (the bikes come in keys mode).
    rideBike_ = gm->Player.Get();
    if (settings_.tiltControl && gm->bikeScript) {
      gm->bikeScript->useTilt = true;
      SetShown(gm->LRBtn, false);
    }
  }

  // Pause and resume from the ride or the pause panel; not over the quit or fuel windows. Keys
  // drive only in the ride itself.
  const bool covered = IsShown(gm->Quit_panel) || IsShown(gm->SettingsPanel);
  // Pause_Resume hides GamePlay while the pause panel is up, so a paused ride does not count as
  // riding.
  const bool riding = IsShown(gm->GamePlay) && !covered;
  BikeControl* bike = gm->bikeScript.Get();
  RideInput keys;
  if (riding) {
    // Forward is the accelerator, backward the brake (which reverses once stopped).
    const float throttle = in.GetAxis(lk::axes::kVertical);
    // The one axis is split by sign: 0.6 gives throttle 0.6 and brake 0, and -0.4 gives throttle 0
    // and brake -0.4. The brake value stays negative.
    keys = {throttle > 0.0f ? throttle : 0.0f, throttle < 0.0f ? throttle : 0.0f, in.GetAxis(lk::axes::kHorizontal),
            Held(GameAction::HandBrake), Held(GameAction::Nitro)};
  }
  // Written even when not riding: the empty input then replaces the last one, or a throttle held
  // when a window opened would stay on.
  if (bike) bike->devices = keys;
  if ((Pressed(GameAction::Pause) || in.GetKeyDown("Pause")) && !covered && (riding || IsShown(gm->PausePanel))) {
    gm->Pause_Resume();
    // The toggle has just changed which panels are shown, so `riding` is out of date and must not
    // be used further.
    return;
  }
  if (!riding) return;
  // Driving input or one of the actions below marks the frame as played with keys or a controller.
  bool used = keys != RideInput{};

  if (Pressed(GameAction::Siren)) {
    gm->SireOnOff();
    used = true;
  }
  if (Pressed(GameAction::Camera)) {
    gm->ChangeCamera();
    used = true;
  }
  if (Pressed(GameAction::Reset)) {
    gm->Reset_player();
    used = true;
  }
  if (Pressed(GameAction::ControlMode)) {
    if (gm->bikeScript) gm->ControlType(!gm->bikeScript->useTilt);
    used = true;
  }

  // A new click or touch wins over keys used in the same frame. While the pointer stays down the
  // compact strip is held back, so the touch buttons do not vanish during a press.
  if (in.GetKeyDown(lk::keys::kPointer)) {
    if (compact_) SetCompact(false);
  } else if (used && !compact_ && !in.GetKey(lk::keys::kPointer)) {
    SetCompact(true);
  }
}
