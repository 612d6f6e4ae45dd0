// The player's desktop settings: display, sound levels, HUD, controls and the key and controller
// bindings of every action. They live in the preference store beside the progress, under keys
// that all start with "settings." so no progress key can ever be hit by a settings write (or by
// --reset-settings). Values are int32 like every store value: fractions are kept in percent and
// keys and buttons as their index in the bindable lists below.
//
// Readers take the settings afresh from the store (reads are from memory); the store is the one
// channel between the settings screen and the window, mixer and input code that apply them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lk {

class PreferenceStore;

/// Every rebindable action of a ride.
enum class GameAction {
  Accelerate,
  Brake,
  SteerLeft,
  SteerRight,
  Nitro,
  HandBrake,
  Siren,
  Camera,
  Reset,
  Pause,
  ControlMode,
  Count
};
inline constexpr int kGameActionCount = static_cast<int>(GameAction::Count);

/// What the player reads in the settings and the pause panel ("Siren and lights" ...).
std::string_view ActionLabel(GameAction a);

/// Keys a player may bind (names as the input layer writes them).
const std::vector<std::string_view>& BindableKeys();
/// Controller buttons a player may bind ("A", "X", "Start" ...); held as key "Pad" + name.
const std::vector<std::string_view>& BindablePadButtons();
/// Keys with a fixed meaning that no binding may take (Escape, Return, F3, F11, F12, W/A/S/D, Q/E).
bool IsReservedKey(std::string_view key);
/// Controller buttons with a fixed meaning (B is the back key).
bool IsReservedPadButton(std::string_view button);
/// The key name under which the input layer holds a controller button ("PadX").
std::string PadKey(std::string_view button);

struct GameSettings {
  // display
  int windowWidth = 1280;   ///< [px] [Limit: 640..7680]
  int windowHeight = 720;   ///< [px] [Limit: 360..4320]
  bool fullscreen = false;
  int display = 0;          ///< index of the monitor [Limit: 0..7]
  bool vsync = true;
  int msaa = 0;             ///< samples per pixel: 1, 2, 4 or 8; 0 = what the renderer affords
  int quality = 0;          ///< 3D quality tier (RenderQuality): 0 auto, 1 fast, 2 full
  int frameCap = 0;         ///< frames per second, 0 = no cap [Limit: 0 or 30..240]
  // sound
  int masterVolume = 100;   ///< [%] [Limit: 0..100]
  int effectsVolume = 100;  ///< [%] [Limit: 0..100]
  // HUD
  int hudScale = 100;       ///< [%] [Limit: 75..125]
  bool showFps = false;
  bool tiltControl = false; ///< control mode a ride starts in: tilt (true) or keys and buttons
  // controls
  int stickDeadZone = 20;   ///< [%] [Limit: 0..60]
  int tiltSensitivity = 100;///< [%] [Limit: 50..200]
  // patrol
  /// Cars in the city: 0 Light, 1 Normal, 2 Busy (see TrafficCars). [Limit: 0..2]
  int traffic = 0;
  /// Suspects now and then during a ride.
  bool pursuits = true;
  /// The HUD map turns with the bike (true) or keeps north up.
  bool mapHeadingUp = false;
  /// Index into BindableKeys() per action.
  std::array<int, kGameActionCount> keys{};
  /// Index into BindablePadButtons() per action; -1 = none.
  std::array<int, kGameActionCount> pad{};

  GameSettings();

  /// The bound key's name.
  std::string_view Key(GameAction a) const;
  /// The bound controller button's name, or "" when none.
  std::string_view Pad(GameAction a) const;
  /// True when another action has the same key (or pad button).
  bool KeyConflict(GameAction a) const;
  bool PadConflict(GameAction a) const;

  /// Reads every setting (absent keys give the defaults above); out-of-range values are clamped.
  static GameSettings Load(const PreferenceStore& store);
  /// Writes every setting.
  void Save(PreferenceStore& store) const;
  /// Writes the defaults over every setting; the progress keys are not touched.
  static void Reset(PreferenceStore& store);
  /// Counts Save and Reset calls on `store`, so appliers reload only after a change.
  static unsigned Revision(const PreferenceStore& store);
  /// Puts every value into its range.
  void Clamp();

  bool operator==(const GameSettings&) const = default;
};

/// The traffic setting's names and the number of cars each keeps in the city.
std::string_view TrafficLabel(int traffic);
int TrafficCars(int traffic);

/// Prefix of every settings key in the store.
inline constexpr std::string_view kSettingsPrefix = "settings.";

}  // namespace lk
