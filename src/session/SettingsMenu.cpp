/*
 * Shows the game settings as pages of rows, changes them by steps or by capturing a key or button,
 * and stores each change at once. Step and a finished capture in Update both edit the menu's own
 * copy of the settings and end in Save, which limits, stores, applies and redraws. ApplyLocal
 * notes the revision of the stored settings, and Update reloads the copy when that revision moves
 * on without the menu. Capture is a small state: `capture_` holds the waiting row or -1, and
 * `captureArmed_` delays it by one update. One set of row widgets serves all pages, so Refresh
 * must follow a change of page, value or capture.
 */
#include "session/SettingsMenu.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "engine/core/Log.h"
#include "engine/render/Graphics.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/SceneObject.h"
#include "session/GameManager.h"

using lk::GameAction;

namespace {

// Ordered by width, because Step looks for the last entry not wider than the current window.
constexpr std::pair<int, int> kSizes[] = {{1024, 576},  {1280, 720},  {1366, 768},  {1600, 900},
                                          {1920, 1080}, {2560, 1440}, {3840, 2160}};
constexpr int kFrameCaps[] = {0, 30, 60, 120, 144, 240};
constexpr int kSamples[] = {0, 1, 2, 4, 8};  // 0: what the renderer affords

constexpr const char* kPageTitles[] = {"DISPLAY", "SOUND AND HUD", "KEYBOARD", "CONTROLLER"};
constexpr const char* kDisplayRows[] = {"Window size", "Fullscreen", "Display", "Vertical sync", "Anti-aliasing",
                                        "Frame-rate cap", "3D quality"};
constexpr const char* kSoundHudRows[] = {"Master volume",   "Effects volume",  "HUD scale",       "FPS counter",
                                         "Control mode",    "Stick dead zone", "Tilt sensitivity", "Traffic",
                                         "Pursuits",        "Map"};
// Rows of the controller page that are the stick and triggers, not buttons.
constexpr int kStickRows = 4;

// Moves from the last entry not above `value`, so the list must ascend and a value outside it
// still works: a frame cap of 100 counts as 60, and goes to 120 or down to 30. At either end the
// step stays on the end entry.
template <std::size_t N>
int StepIn(const int (&list)[N], int value, int dir) {
  int i = 0;
  for (int k = 0; k < static_cast<int>(N); ++k)
    if (list[k] <= value) i = k;
  return list[std::clamp(i + dir, 0, static_cast<int>(N) - 1)];
}

// Scales each HUD widget about the screen corner or edge it hangs from, so a bigger HUD grows
// inward; groups that fill the screen are walked through, not scaled.
void ScaleHud(lk::Transform& group, float k) {
  // Differing anchors mean the group stretches with its parent, so only its children are scaled.
  // The scale is set, not multiplied, so calling this again with the same factor changes nothing.
  for (lk::Transform* child : group.Children()) {
    auto* rect = child->Object().GetComponent<lk::UIRect>();
    if (!rect) continue;
    if (rect->anchorMin.x != rect->anchorMax.x || rect->anchorMin.y != rect->anchorMax.y) {
      ScaleHud(*child, k);
      continue;
    }
    rect->pivot = rect->anchorMin;
    child->SetLocalScale({k, k, 1});
  }
}

std::string OnOff(bool b) { return b ? "On" : "Off"; }

// What a choice costs where it costs: on a software rasteriser every sample and every light is
// CPU time for every pixel of every frame.
std::string SamplesText(int msaa) {
  // The wording depends on the renderer in use, so the same stored value can read differently on
  // another machine. Automatic shows what it resolves to here.
  const bool software = lk::CurrentGraphics().software;
  if (msaa == 0) return lk::ResolveSamples(0, software) > 1 ? "Auto: 4x (next start)" : "Auto: off here (next start)";
  if (msaa <= 1) return "Off (next start)";
  const std::string n = std::to_string(msaa) + "x";
  return software ? n + ": " + n + " pixel work (next start)" : n + " (next start)";
}

std::string QualityText(int quality) {
  const bool software = lk::CurrentGraphics().software;
  const lk::RenderQuality q = lk::ResolveQuality(quality, software);
  const bool fast = q == lk::RenderQuality::Fast;
  if (quality == 0) return fast ? "Auto (fast: half-size 3D)" : "Auto (full: 4 lamps)";
  if (fast) return "Fast: 2 lamps, half-size 3D";
  return software ? "Full: 4 lamps, slower here" : "Full: 4 lamps a surface";
}
std::string Percent(int v) { return std::to_string(v) + " %"; }

}  // namespace

const lk::OperationTable& SettingsMenu::Table() {
  using B = lk::OperationTable::Builder<SettingsMenu>;
  // Built once, on the first call, and shared by all instances.
  static const lk::OperationTable table = B()
                                              .Add("Open", &SettingsMenu::Open)
                                              .Add("Close", &SettingsMenu::Close)
                                              .Add("ShowPage", &SettingsMenu::ShowPage)
                                              .Add("NextPage", &SettingsMenu::NextPage)
                                              .Add("Less", &SettingsMenu::Less)
                                              .Add("More", &SettingsMenu::More)
                                              .Add("Activate", &SettingsMenu::Activate)
                                              .Add("Defaults", &SettingsMenu::Defaults)
                                              .Build();
  return table;
}

// Applies the stored HUD scale and FPS readout at the start of the scene, without waiting for the
// menu to be opened.
void SettingsMenu::Start() {
  settings_ = lk::GameSettings::Load(GetRuntime().Prefs());
  ApplyLocal();
  Refresh();
}

// Loads afresh and drops a leftover capture or close request, which would otherwise shut the panel
// again in the next LateUpdate. The page last shown is kept.
void SettingsMenu::Open() {
  settings_ = lk::GameSettings::Load(GetRuntime().Prefs());
  capture_ = -1;
  closeRequested_ = false;
  if (Panel) Panel->SetActive(true);
  ShowPage(page_);
}

// There is nothing to store here, since each change was saved when it was made.
void SettingsMenu::Close() {
  capture_ = -1;
  closeRequested_ = false;
  if (Panel) Panel->SetActive(false);
}

// A waiting capture is dropped because its row number would mean another setting on the new page.
void SettingsMenu::ShowPage(int page) {
  page_ = std::clamp(page, 0, PageCount - 1);
  capture_ = -1;
  Refresh();
}

void SettingsMenu::NextPage() { ShowPage((page_ + 1) % PageCount); }

// The key and controller pages have one row per game action, with the row number being the
// action's value.
int SettingsMenu::RowCount() const {
  switch (page_) {
    case Display: return static_cast<int>(std::size(kDisplayRows));
    case SoundHud: return static_cast<int>(std::size(kSoundHudRows));
    default: return lk::kGameActionCount;
  }
}

void SettingsMenu::Less(int row) { Step(row, -1); }
void SettingsMenu::More(int row) { Step(row, +1); }

void SettingsMenu::Step(int row, int dir) {
  if (row < 0 || row >= RowCount()) return;
  lk::GameSettings& s = settings_;
  capture_ = -1;
  if (page_ == Display) {
    switch (row) {
      case 0: {
        int i = 0;
        // Only the width is compared. A window 1400 wide counts as 1366 x 768, so a step up gives
        // 1600 x 900 and a step down 1280 x 720.
        for (int k = 0; k < static_cast<int>(std::size(kSizes)); ++k)
          if (kSizes[k].first <= s.windowWidth) i = k;
        i = std::clamp(i + dir, 0, static_cast<int>(std::size(kSizes)) - 1);
        s.windowWidth = kSizes[i].first;
        s.windowHeight = kSizes[i].second;
        break;
      }
      case 1: s.fullscreen = !s.fullscreen; break;
      case 2: s.display = std::clamp(s.display + dir, 0, 7); break;
      case 3: s.vsync = !s.vsync; break;
      case 4: s.msaa = StepIn(kSamples, s.msaa, dir); break;
      case 5: s.frameCap = StepIn(kFrameCaps, s.frameCap, dir); break;
      case 6: s.quality = std::clamp(s.quality + dir, 0, 2); break;
    }
  } else if (page_ == SoundHud) {
    switch (row) {
      case 0: s.masterVolume = std::clamp(s.masterVolume + 10 * dir, 0, 100); break;
      case 1: s.effectsVolume = std::clamp(s.effectsVolume + 10 * dir, 0, 100); break;
      case 2: s.hudScale = std::clamp(s.hudScale + 5 * dir, 75, 125); break;
      case 3: s.showFps = !s.showFps; break;
      case 4: s.tiltControl = !s.tiltControl; break;
      case 5: s.stickDeadZone = std::clamp(s.stickDeadZone + 5 * dir, 0, 60); break;
      case 6: s.tiltSensitivity = std::clamp(s.tiltSensitivity + 10 * dir, 50, 200); break;
      // Wraps round the three levels; the added 3 keeps the sum from going negative, so a step
      // down from 0 gives (0 - 1 + 3) % 3 = 2.
      case 7: s.traffic = (s.traffic + dir + 3) % 3; break;
      case 8: s.pursuits = !s.pursuits; break;
      case 9: s.mapHeadingUp = !s.mapHeadingUp; break;
    }
  } else if (page_ == Keyboard) {
    // Step through the bindable keys, passing over the ones kept for fixed uses.
    const auto& keys = lk::BindableKeys();
    const int n = static_cast<int>(keys.size());
    int& k = s.keys[static_cast<std::size_t>(row)];
    // The limit of n tries ends the search even if every key is reserved; n steps round the list
    // lead back to the key it began with.
    for (int tries = 0; tries < n; ++tries) {
      k = (k + dir + n) % n;
      if (!lk::IsReservedKey(keys[static_cast<std::size_t>(k)])) break;
    }
  } else {
    if (row < kStickRows) return;
    const int n = static_cast<int>(lk::BindablePadButtons().size());
    int& p = s.pad[static_cast<std::size_t>(row)];
    // Shifted up by one so that "none" takes part in the wrap. With n = 10, a step down from -1
    // gives (-1 + 1 - 1 + 11) % 11 - 1 = 9, the last button, and a step up from 9 gives -1 again.
    p = (p + 1 + dir + (n + 1)) % (n + 1) - 1;  // -1 (none), then every button
  }
  Save();
}

// On the two value pages a press acts like More. On the binding pages it starts a capture, which
// Update completes.
void SettingsMenu::Activate(int row) {
  if (row < 0 || row >= RowCount()) return;
  if (page_ == Display || page_ == SoundHud) {
    Step(row, +1);
    return;
  }
  if (page_ == Controller && row < kStickRows) return;
  if (capture_ == row) return;  // the menu press that reaches the same button again
  capture_ = row;
  // Update spends its first pass on arming, so the press that chose the row is not taken as the
  // new binding.
  captureArmed_ = false;
  Refresh();
}

// Loads again after the reset, so the copy holds the defaults as the store gives them. Save is not
// needed, as the store was changed directly.
void SettingsMenu::Defaults() {
  lk::GameSettings::Reset(GetRuntime().Prefs());
  settings_ = lk::GameSettings::Load(GetRuntime().Prefs());
  capture_ = -1;
  GetRuntime().GetLog().Info("Settings restored to their defaults");
  ApplyLocal();
  Refresh();
}

// The order matters: limiting comes first so that only values in range are stored, and ApplyLocal
// comes after the write so that the revision it notes includes it. Otherwise Update would take the
// menu's own save for a change from elsewhere.
void SettingsMenu::Save() {
  settings_.Clamp();
  settings_.Save(GetRuntime().Prefs());
  ApplyLocal();
  Refresh();
}

// Applies only the settings whose objects this menu holds. A HUD scale of 125 becomes a factor of
// 1.25.
void SettingsMenu::ApplyLocal() {
  applied_ = lk::GameSettings::Revision(GetRuntime().Prefs());
  if (HudRoot) ScaleHud(HudRoot->transform, static_cast<float>(settings_.hudScale) / 100.0f);
  if (FpsReadout) FpsReadout->SetActive(settings_.showFps);
}

std::string SettingsMenu::ValueText(int row) const {
  const lk::GameSettings& s = settings_;
  if (page_ == Display) {
    switch (row) {
      case 0: return std::to_string(s.windowWidth) + " x " + std::to_string(s.windowHeight);
      case 1: return OnOff(s.fullscreen);
      // Displays are stored from 0 and shown from 1.
      case 2: return "Display " + std::to_string(s.display + 1);
      case 3: return OnOff(s.vsync);
      case 4: return SamplesText(s.msaa);
      case 5: return s.frameCap == 0 ? "No cap" : std::to_string(s.frameCap) + " FPS";
      case 6: return QualityText(s.quality);
    }
  } else if (page_ == SoundHud) {
    switch (row) {
      case 0: return Percent(s.masterVolume);
      case 1: return Percent(s.effectsVolume);
      case 2: return Percent(s.hudScale);
      case 3: return OnOff(s.showFps);
      case 4: return s.tiltControl ? "Tilt" : "Keys and buttons";
      case 5: return Percent(s.stickDeadZone);
      case 6: return Percent(s.tiltSensitivity);
      case 7: return std::string(lk::TrafficLabel(s.traffic)) + " (" + std::to_string(lk::TrafficCars(s.traffic)) + " cars, next ride)";
      case 8: return OnOff(s.pursuits);
      case 9: return s.mapHeadingUp ? "Heading up" : "North up";
    }
  } else {
    const auto a = static_cast<GameAction>(row);
    // The prompt stands in place of the old binding, which is still stored and shows again if the
    // capture is cancelled.
    if (capture_ == row) return page_ == Keyboard ? "press a key..." : "press a button...";
    if (page_ == Keyboard) return std::string(s.Key(a));
    if (row < kStickRows) return "stick / triggers";
    const std::string_view pad = s.Pad(a);
    return pad.empty() ? "none" : std::string(pad);
  }
  return "";
}

void SettingsMenu::Refresh() {
  // Indexing is within bounds because ShowPage limits the page before it is stored.
  if (PageTitle) PageTitle->text = kPageTitles[page_];
  for (std::size_t i = 0; i < TabMarks.size(); ++i)
    if (TabMarks[i]) TabMarks[i]->SetActive(static_cast<int>(i) == page_);
  bool conflict = false;
  for (int i = 0; i < kRows; ++i) {
    Row& r = Rows[static_cast<std::size_t>(i)];
    // Slots beyond the page's last row are hidden, and their old texts are left as they are.
    const bool used = i < RowCount();
    if (r.root) r.root->SetActive(used);
    if (!used) continue;
    std::string label;
    bool clash = false;
    if (page_ == Display) {
      label = kDisplayRows[i];
    } else if (page_ == SoundHud) {
      label = kSoundHudRows[i];
    } else {
      const auto a = static_cast<GameAction>(i);
      label = std::string(lk::ActionLabel(a));
      // Clashes are looked up per device: a shared key marks only the keyboard page, a shared
      // button only the controller page. The binding is marked but not refused.
      clash = page_ == Keyboard ? settings_.KeyConflict(a) : settings_.PadConflict(a);
    }
    conflict = conflict || clash;
    if (r.label) r.label->text = label;
    if (r.value) {
      r.value->text = ValueText(i) + (clash ? "  (also used)" : "");
      r.value->color = clash ? lk::Color{1.0f, 0.35f, 0.35f, 1.0f} : lk::Color::White();
    }
    // The stick and trigger rows cannot be rebound, so their buttons are switched off; they are
    // switched on again when another page reuses the slots.
    const bool fixed = page_ == Controller && i < kStickRows;
    for (lk::Button* b : {r.less.Get(), r.more.Get(), r.activate.Get()})
      if (b) b->interactable = !fixed;
  }
  if (!Hint) return;
  // One hint is shown, by urgency: the capture prompt first, then a clash, then the page's general
  // note.
  if (capture_ >= 0)
    Hint->text = page_ == Keyboard ? "Press the new key  \u00b7  Esc cancels" : "Press the new button  \u00b7  B cancels";
  else if (conflict)
    Hint->text = "Red: the same key or button is bound to another action too";
  else if (page_ == Keyboard)
    Hint->text = "W A S D drive too; Esc, Enter, F11, F12, Q, E, G and Pause keep their own use";
  else if (page_ == Controller)
    Hint->text = "B is always back; Y is the recovery kick";
  else
    Hint->text = "Changes apply at once and are kept";
}

void SettingsMenu::Update() {
  // Comes before the panel check, so the HUD scale and FPS readout follow changes made elsewhere
  // even while the menu is closed.
  if (applied_ != lk::GameSettings::Revision(GetRuntime().Prefs())) {
    settings_ = lk::GameSettings::Load(GetRuntime().Prefs());
    ApplyLocal();
    Refresh();
  }
  if (!Panel || !Panel->ActiveInHierarchy()) return;
  const lk::Input& in = GetRuntime().GetInput();
  // Tested before the capture, so a back press cancels the capture and is not bound itself.
  // Without a capture it asks for the menu to close.
  if (in.BackKeyDown()) {
    if (capture_ >= 0) {
      capture_ = -1;
      Refresh();
    } else {
      closeRequested_ = true;  // in LateUpdate, so the session's back-key rule sees the screen this frame
    }
    return;
  }
  if (capture_ < 0) return;
  if (!captureArmed_) {
    captureArmed_ = true;
    return;
  }
  const auto slot = static_cast<std::size_t>(capture_);
  if (page_ == Keyboard) {
    const auto& keys = lk::BindableKeys();
    // The first match in list order wins if several keys go down together. A reserved key is
    // passed over and the capture goes on waiting. What is stored is the index in the bindable
    // list, not the key's name.
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (in.GetKeyDown(keys[k]) && !lk::IsReservedKey(keys[k])) {
        settings_.keys[slot] = static_cast<int>(k);
        capture_ = -1;
        Save();
        return;
      }
  } else {
    const auto& pads = lk::BindablePadButtons();
    for (std::size_t k = 0; k < pads.size(); ++k)
      if (in.GetKeyDown(lk::PadKey(pads[k]))) {
        settings_.pad[slot] = static_cast<int>(k);
        capture_ = -1;
        Save();
        return;
      }
  }
}

// Close clears the request, so this acts once for each back press.
void SettingsMenu::LateUpdate() {
  if (closeRequested_) Close();
}
