// A keyboard-only (and controller-only) player: every press goes through the menu focus the way
// the window's arrows, Enter and the d-pad do, and through lk::Input for the game's own keys.
#include <gtest/gtest.h>

#include <string>

#include "backends/ui/UiSystem.h"
#include "ads/AdsPersonlize.h"
#include "settings/GameSettings.h"
#include "engine/scene/SceneObject.h"
#include "session/SettingsMenu.h"
#include "support/SessionWorld.h"

namespace {

using session_test::SessionWorld;

struct Player {
  SessionWorld w;
  lk::UiSystem ui{w.rt};
  Player() { ui.SetScreenSize(1280, 720); }

  void Press(const std::string& key) {
    lk::MenuKey(ui, key);
    w.rt.GetInput().TapKey(key);
    w.Step();
    w.Step();
  }
  std::string Focus() {
    ui.Build();  // the frame's draw keeps the focus on a shown button
    const auto* focused = ui.Focused();
    return focused ? std::string(focused->GetObject().Name()) : "";
  }
  // Moves the focus with `key` until `name` has it (at most 12 steps).
  bool FocusOn(const std::string& name, const std::string& key) {
    std::string path = Focus();
    for (int i = 0; i < 12 && Focus() != name; ++i) {
      Press(key);
      path += " > " + Focus();
    }
    EXPECT_EQ(Focus(), name) << path;
    return Focus() == name;
  }
  SettingsMenu& Settings() { return *w.rt.FindObjectOfType<SettingsMenu>(true); }
  // A fresh start asks for advert consent first: a choice, then CONTINUE, pressed with `press`
  // (the d-pad holds the arrow keys). The focus stays shown for the menu behind.
  void AnswerConsent(const std::string& press) {
    Press(press);  // shows the focus on the first choice
    ASSERT_EQ(Focus(), "Personalised Choice");
    Press("Right");
    ASSERT_EQ(Focus(), "Non-personalised Choice");
    Press(press);  // chosen
    ASSERT_TRUE(FocusOn("Consent Continue Button", "Down"));
    Press(press);
    ASSERT_FALSE(w.rt.FindObjectOfType<AdsPersonlize>()) << "the consent screen stayed";
  }
};

TEST(KeyboardOnlyTest, MenuGarageRidePauseAndSettingsWithKeysAlone) {
  Player p;
  ASSERT_NO_FATAL_FAILURE(p.AnswerConsent("Return"));
  EXPECT_EQ(p.Focus(), "Play Button");
  p.Press("Return");
  ASSERT_TRUE(p.w.Gm().PlayerInGarage);
  EXPECT_EQ(p.Focus(), "Select Button") << "the garage opens with the ride button focused";
  p.Press("Right");
  p.Press("Right");  // on to the next-bike button
  ASSERT_TRUE(p.FocusOn("Next Button", "Right"));
  p.Press("Return");
  EXPECT_EQ(p.w.Gm().currentBikeNoInGarage, 1);
  ASSERT_TRUE(p.FocusOn("Previous Button", "Left"));
  p.Press("Return");
  ASSERT_TRUE(p.FocusOn("Select Button", "Down"));
  p.Press("Return");
  p.w.StepFor(2.5);
  ASSERT_TRUE(p.w.Gm().Player);

  p.Press("P");
  ASSERT_TRUE(IsShown(p.w.Gm().PausePanel));
  ASSERT_TRUE(p.FocusOn("Pause Settings Button", "Right"));
  p.Press("Return");
  ASSERT_TRUE(IsShown(p.Settings().Panel));
  // The sound page: master volume down one step, kept in the store at once.
  ASSERT_TRUE(p.FocusOn("Settings Tab 1", "Right"));
  p.Press("Return");
  ASSERT_EQ(p.Settings().CurrentPage(), SettingsMenu::SoundHud);
  ASSERT_TRUE(p.FocusOn("Settings Row 0 Less", "Down"));
  p.Press("Return");
  EXPECT_EQ(lk::GameSettings::Load(p.w.Store()).masterVolume, 90);
  EXPECT_EQ(p.w.Store().GetInt("settings.sound.master", -1), 90);

  // Escape leaves the settings only; the pause panel stays, and P resumes.
  p.Press("Escape");
  EXPECT_FALSE(IsShown(p.Settings().Panel));
  EXPECT_TRUE(IsShown(p.w.Gm().PausePanel));
  EXPECT_FALSE(IsShown(p.w.Gm().Quit_panel));
  p.Press("P");
  EXPECT_FALSE(IsShown(p.w.Gm().PausePanel));
  EXPECT_EQ(p.w.rt.GetTime().TimeScale(), 1.0f);
}

// A controller alone: the d-pad holds the arrow keys, A presses, Start pauses, B is the back key.
TEST(KeyboardOnlyTest, ControllerAloneReachesTheRideThePauseAndTheSettings) {
  Player p;
  ASSERT_NO_FATAL_FAILURE(p.AnswerConsent("PadA"));
  p.Press("PadA");
  ASSERT_TRUE(p.w.Gm().PlayerInGarage);
  p.Press("PadA");
  p.w.StepFor(2.5);
  ASSERT_TRUE(p.w.Gm().Player);
  p.Press("PadStart");
  ASSERT_TRUE(IsShown(p.w.Gm().PausePanel));
  ASSERT_TRUE(p.FocusOn("Pause Settings Button", "Right"));
  p.Press("PadA");
  ASSERT_TRUE(IsShown(p.Settings().Panel));
  ASSERT_TRUE(p.FocusOn("Settings Tab 3", "Right"));
  p.Press("PadA");
  EXPECT_EQ(p.Settings().CurrentPage(), SettingsMenu::Controller);
  p.Press("Escape");  // B
  EXPECT_FALSE(IsShown(p.Settings().Panel));
  p.Press("PadStart");
  EXPECT_FALSE(IsShown(p.w.Gm().PausePanel));
}

TEST(KeyboardOnlyTest, RebindingCapturesTheNextKeyAndShowsConflicts) {
  Player p;
  SettingsMenu& s = p.Settings();
  s.Open();
  s.ShowPage(SettingsMenu::Keyboard);
  p.w.Step();
  const int siren = static_cast<int>(lk::GameAction::Siren);
  s.Activate(siren);
  EXPECT_EQ(s.Capturing(), siren);
  p.Press("Escape");  // cancels the capture, keeps the screen
  EXPECT_EQ(s.Capturing(), -1);
  EXPECT_TRUE(IsShown(s.Panel));
  s.Activate(siren);
  p.w.Step();
  p.Press("W");  // kept for driving: not taken
  EXPECT_EQ(s.Capturing(), siren);
  p.Press("C");  // the camera's key: taken, both marked
  EXPECT_EQ(s.Capturing(), -1);
  EXPECT_EQ(lk::GameSettings::Load(p.w.Store()).Key(lk::GameAction::Siren), "C");
  EXPECT_TRUE(s.Settings().KeyConflict(lk::GameAction::Camera));
  EXPECT_NE(s.Rows[static_cast<std::size_t>(siren)].value->text.find("also used"), std::string::npos);

  // A controller button, captured the same way on the controller page.
  s.ShowPage(SettingsMenu::Controller);
  s.Activate(siren);
  p.w.Step();
  p.w.rt.GetInput().TapKey("PadY");
  p.w.Step();
  p.w.rt.GetInput().TapKey("PadLeftShoulder");
  p.w.Step();
  EXPECT_EQ(lk::GameSettings::Load(p.w.Store()).Pad(lk::GameAction::Siren), "LeftShoulder");

  s.Defaults();
  EXPECT_EQ(lk::GameSettings::Load(p.w.Store()), lk::GameSettings{});
}

}  // namespace

namespace {

// The tabs mark the page shown, whichever way it was chosen.
TEST(SettingsTabsTest, OnlyTheShownPagesTabIsMarked) {
  session_test::SessionWorld w;
  SettingsMenu& s = *w.rt.FindObjectOfType<SettingsMenu>(true);
  s.Open();
  auto marked = [&] {
    std::string out;
    for (const auto& m : s.TabMarks) out += m && m->ActiveInHierarchy() ? "x" : "-";
    return out;
  };
  EXPECT_EQ(marked(), "x---");
  s.ShowPage(SettingsMenu::Keyboard);
  EXPECT_EQ(marked(), "--x-");
  s.NextPage();
  EXPECT_EQ(marked(), "---x");
  s.NextPage();
  EXPECT_EQ(marked(), "x---");
}

// The settings that the game applies itself: HUD scale, FPS counter, the control mode of a ride.
TEST(SettingsApplyTest, HudScaleFpsCounterAndControlModeTakeEffect) {
  session_test::SessionWorld w;
  SettingsMenu& s = *w.rt.FindObjectOfType<SettingsMenu>(true);
  s.Open();
  s.ShowPage(SettingsMenu::SoundHud);
  s.More(2);  // HUD scale 105 %
  s.More(3);  // FPS counter on
  s.More(4);  // tilt control
  w.Step();
  lk::SceneObject* dial = w.Gm().GamePlay->Find("Speed Dial");
  ASSERT_NE(dial, nullptr);
  EXPECT_FLOAT_EQ(dial->transform.LocalScale().x, 1.05f);
  EXPECT_TRUE(s.FpsReadout->ActiveSelf());
  // The readout sits on a dark backing in bright text, readable over sky and light walls.
  const lk::Image* backing = s.FpsReadout->GetComponent<lk::Image>();
  ASSERT_NE(backing, nullptr);
  EXPECT_GE(backing->color.a, 0.75f);
  EXPECT_LE(backing->color.r + backing->color.g + backing->color.b, 0.3f);
  lk::SceneObject* label = s.FpsReadout->Find("FPS Text");
  ASSERT_NE(label, nullptr);
  const lk::Text* text = label->GetComponent<lk::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_GE(text->color.r + text->color.g + text->color.b, 2.7f);
  s.Close();
  w.StartRide();
  EXPECT_TRUE(w.Bike().useTilt);
  EXPECT_FALSE(w.Gm().LRBtn->ActiveSelf());
}

}  // namespace
