// The HUD rule as the bike's own BikeGUI applies it, and the small scene helpers.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "session/BikeGUI.h"
#include "session/FPSCounter.h"
#include "session/RearLookAt.h"
#include "session/Rotater.h"
#include "support/SessionWorld.h"
#include "support/TestWorld.h"

namespace session_test {
namespace {

// The bike's fields are set by hand for each case and one frame is run, so the texts, the needle
// and the bar are checked as the GUI derives them.
TEST(BikeGuiTest, GearColoursNeedleAndShiftBarFollowTheBikeItSitsOn) {
  struct Case {
    float speed;
    int gear;
    float rpm;
    float powerShift;
    const char* speedText;
    const char* gearText;
    lk::Color color;
    float angle;  // thisAngle; the needle turns by -angle
    float bar;    // horizontal scale of the shift bar
  };
  // The angles follow rpm / 20 - 175, held between -180 and 90: 3000 gives -25, 5300 gives exactly
  // 90, 7000 would give 175 and is cut to 90, and -500 would give -200 and is cut to -180. The bar
  // is powerShift / 100.
  const Case cases[] = {
      {0.5f, 2, 0.0f, 50.0f, "0", "N", lk::Color::White(), -175.0f, 0.5f},
      {1.5f, 2, 3000.0f, 100.0f, "1", "2", lk::Color::Green(), -25.0f, 1.0f},
      {1.5f, 0, 7000.0f, 0.0f, "1", "R", lk::Color::Red(), 90.0f, 0.0f},
      {37.9f, 5, 5300.0f, 20.0f, "37", "5", lk::Color::Green(), 90.0f, 0.2f},
      {-3.7f, 1, -500.0f, 75.0f, "-3", "N", lk::Color::White(), -180.0f, 0.75f},
      {std::numeric_limits<float>::quiet_NaN(), 3, 2000.0f, 10.0f, "0", "N", lk::Color::White(), -75.0f, 0.1f},
  };
  SessionWorld w;
  w.StartRide();
  lk::Scene& s = *w.rt.ActiveScene();
  BikeControl& bike = w.Bike();
  bike.SetEnabled(false);  // the readouts below stand in for the physics step
  BikeGUI& gui = bike.GetObject().AddComponent<BikeGUI>();
  // The widgets are hooked up before the first step, since the GUI writes into them when it
  // updates.
  gui.speedText = s.CreateObject("Speed").AddComponent<lk::Text>();
  gui.GearText = s.CreateObject("Gear").AddComponent<lk::Text>();
  gui.tachometerNeedle = s.CreateObject("Needle").AddComponent<lk::Image>();
  gui.barShiftGUI = s.CreateObject("Bar").AddComponent<lk::Image>();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + " in gear " + std::to_string(c.gear));
    bike.speed = c.speed;
    bike.currentGear = c.gear;
    bike.motorRPM = c.rpm;
    bike.powerShift = c.powerShift;
    w.Step();
    // The stored gear stays the bike's own even where the text shows N, as in the first case with
    // gear 2.
    EXPECT_EQ(gui.gearst, c.gear);
    EXPECT_EQ(gui.speedText->text, c.speedText);
    EXPECT_EQ(gui.GearText->text, c.gearText);
    EXPECT_EQ(gui.GearText->color, c.color);
    EXPECT_FLOAT_EQ(gui.thisAngle, c.angle);
    // The rotations are compared by the angle between them. Euler angles can come back as 185
    // where -175 was set, and that would fail a plain comparison.
    EXPECT_LT(lk::Quaternion::Angle(gui.tachometerNeedle->GetTransform().Rotation(), lk::Quaternion::Euler(0, 0, -c.angle)),
              0.05f);
    EXPECT_NEAR(gui.barShiftGUI->GetTransform().LocalScale().x, c.bar, 1e-6f);
    EXPECT_EQ(gui.barShiftGUI->GetTransform().LocalScale().y, 1.0f);
  }
}

TEST(SceneHelpersTest, FrameRateSamplesOnceARefreshPeriod) {
  lk::test::TestWorld w([](lk::Scene& s) {
    lk::SceneObject& o = s.CreateObject("FPS");
    auto& fps = o.AddComponent<FPSCounter>();
    fps.refresh = 0.5f;
    fps.m_Text = o.AddComponent<lk::Text>();
    // The placeholder appears twice to show that each occurrence is replaced, not just the first.
    fps.display = "{0} FPS ({0})";
  });
  FPSCounter& fps = *w.runtime.FindObjectOfType<FPSCounter>();
  w.Step();
  EXPECT_EQ(fps.m_Text->text, "0 FPS (0)");  // no sample yet
  int changes = 0;
  std::string last = fps.m_Text->text;
  for (int i = 0; i < 100; ++i) {  // 2 s at 50 frames a second
    w.Step();
    if (fps.m_Text->text != last) ++changes;
    last = fps.m_Text->text;
  }
  // The last sample may be some frames old. It still matches a value computed now because each
  // frame takes the same time; both are cut to a whole number.
  EXPECT_EQ(fps.avgFramerate, std::trunc(1.0f / w.runtime.GetTime().SmoothDeltaTime()));
  EXPECT_EQ(last, std::to_string(static_cast<long>(fps.avgFramerate)) + " FPS (" +
                      std::to_string(static_cast<long>(fps.avgFramerate)) + ")");
  // A steady rate gives the same text at each sample, so the change from the initial 0 may be the
  // only one to see.
  EXPECT_GE(changes, 1);
}

TEST(SceneHelpersTest, RotaterSpinsPerFrameAndRearLookAtFacesAwayFromItsTarget) {
  lk::test::TestWorld w([](lk::Scene& s) {
    // The value is degrees per frame and not per second: ten frames of 3 make the 30 checked
    // below, about the x axis.
    s.CreateObject("Spinner").AddComponent<Rotater>().Value = 3.0f;
    lk::SceneObject& parent = s.CreateObject("Parent");
    // The parent is turned so that its +z points along the world's +x. A look direction worked out
    // in world space but applied as a local one would then give a visibly different rotation.
    parent.transform.SetRotation(lk::Quaternion::Euler(0, 90, 0));
    lk::SceneObject& target = s.CreateObject("Target", &parent);
    target.transform.SetLocalPosition({0, 0, 5});
    lk::SceneObject& mirror = s.CreateObject("Mirror", &parent);
    mirror.transform.SetLocalPosition({0, 0, 8});
    auto& look = mirror.AddComponent<RearLookAt>();
    look.target = target;
    look.position = {0, 0, 1};
  });
  w.Step(10);
  const lk::Transform& spin = w.ActiveScene().FindRoot("Spinner")->transform;
  // The signed difference from zero avoids the jump at 360 degrees that a raw Euler reading can
  // have.
  EXPECT_NEAR(lk::DeltaAngle(0.0f, spin.LocalEulerAngles().x), 30.0f, 1e-3f);
  // Local look direction: (0,0,1) + (0,0,8) - (0,0,5) = +z in the parent's frame.
  const lk::Transform& mirror = w.ActiveScene().FindRoot("Parent")->Find("Mirror")->transform;
  EXPECT_LT(lk::Quaternion::Angle(mirror.LocalRotation(), lk::Quaternion::Identity()), 0.01f);
}

}  // namespace
}  // namespace session_test
