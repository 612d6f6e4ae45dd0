// The settings screen, reached from the main menu and the pause panel: four pages (display,
// sound and HUD, keyboard, controller) of rows, each with a "<" and ">" to step its value and the
// value itself as a button (for a binding: press it, then the new key or controller button).
// Every change is saved to the preference store at once; the window, the mixer and the input
// mapping pick it up from there (GameSettings::Revision), and the HUD scale and the FPS counter
// are applied here. Escape (or B) cancels a capture, else closes the screen.
#pragma once

#include <array>
#include <string>

#include "engine/scene/Component.h"
#include "settings/GameSettings.h"
#include "engine/core/Object.h"
#include "engine/ui/UI.h"

class SettingsMenu final : public lk::Behaviour {
 public:
  std::string_view ClassName() const override { return "SettingsMenu"; }
  const lk::OperationTable* Operations() const override { return &Table(); }
  static const lk::OperationTable& Table();

  static constexpr int kRows = 11;
  enum Page { Display, SoundHud, Keyboard, Controller, PageCount };

  struct Row {
    lk::Ref<lk::SceneObject> root;
    lk::Ref<lk::Text> label;
    lk::Ref<lk::Text> value;
    lk::Ref<lk::Button> less, more, activate;
  };

  lk::Ref<lk::SceneObject> Panel;          ///< the whole screen
  lk::Ref<lk::Text> PageTitle;
  lk::Ref<lk::Text> Hint;                  ///< capture prompts and notes
  std::array<Row, kRows> Rows;
  lk::Ref<lk::SceneObject> HudRoot;        ///< scaled by the HUD scale
  lk::Ref<lk::SceneObject> FpsReadout;     ///< shown with the FPS counter setting
  /// The mark of each page's tab, in page order: only the shown page's is on.
  std::array<lk::Ref<lk::SceneObject>, PageCount> TabMarks;

  // -- operations (buttons, scripts) --
  void Open();
  void Close();
  void ShowPage(int page);
  void NextPage();
  void Less(int row);
  void More(int row);
  void Activate(int row);
  void Defaults();

  int CurrentPage() const { return page_; }
  /// The action whose binding waits for a key (or button), or -1.
  int Capturing() const { return capture_; }
  const lk::GameSettings& Settings() const { return settings_; }

 protected:
  void Start() override;
  void Update() override;
  void LateUpdate() override;

 private:
  void Step(int row, int dir);
  void Save();
  void Refresh();
  void ApplyLocal();
  std::string ValueText(int row) const;
  int RowCount() const;

  lk::GameSettings settings_;
  unsigned applied_ = ~0u;
  int page_ = Display;
  int capture_ = -1;
  bool captureArmed_ = false;  // the press that started the capture is not taken as the binding
  bool closeRequested_ = false;
};
