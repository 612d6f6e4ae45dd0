// The police siren: blinking of the light bar, its sound and the HUD button's icons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/Light.h"
#include "engine/scene/Runtime.h"
#include "siren/policeSirens.h"
#include "support/SessionWorld.h"

namespace {

/// Records the delays of the sound starts the device side is asked for.
class SoundLog final : public lk::AudioOutput {
 public:
  std::vector<double> plays;
  int stops = 0;
  void Play(lk::AudioSource& s, double delay) override {
    if (s.clip && s.clip->name == "siren") plays.push_back(delay);
  }
  void Stop(lk::AudioSource& s) override {
    if (s.clip && s.clip->name == "siren") ++stops;
  }
  void PlayOneShot(lk::AudioSource&, const lk::AudioClipRef&, float) override {}
  void Forget(lk::AudioSource&) override {}
  void SetListenerVolume(float) override {}
};

/// A siren with a bar of lights at the given start brightnesses, in a scene of the given name.
/// A negative brightness leaves that light's place in the list empty (a missing reference).
class SirenWorld {
 public:
  explicit SirenWorld(std::vector<float> start, std::string scene = "Test") {
    rt.Audio().SetOutput(&sound);
    rt.RegisterScene(scene, [this, start](lk::Scene& s) {
      lk::SceneObject& o = s.CreateObject("Siren");
      auto& audio = o.AddComponent<lk::AudioSource>();
      audio.clip = std::make_shared<lk::AudioClip>(lk::AudioClip{"siren", 1.6f, 44100, {}});
      audio.loop = true;
      siren = &o.AddComponent<policeSirens>();
      for (std::size_t i = 0; i < start.size(); ++i) {
        auto& light = s.CreateObject("Light " + std::to_string(i), &o).AddComponent<lk::FlareLight>();
        light.brightness = start[i];
        siren->Sirens.emplace_back(start[i] < 0 ? nullptr : &light);
      }
    });
    rt.LoadSceneNow(scene);
  }
  ~SirenWorld() { rt.Audio().SetOutput(nullptr); }

  SoundLog sound;
  lk::Runtime rt;
  policeSirens* siren = nullptr;

  void Step(int frames = 1, double dt = 0.02) {
    for (int i = 0; i < frames; ++i) rt.Frame(dt);
  }
  std::vector<float> Brightness() const {
    std::vector<float> out;
    for (const auto& l : siren->Sirens) out.push_back(l ? l->brightness : -1.0f);
    return out;
  }
  lk::AudioSource& Audio() const { return *siren->sirenAudio; }
};

const std::vector<float> kLitDark = {0.5f, 0.5f, 0, 0};
const std::vector<float> kDarkLit = {0, 0, 0.5f, 0.5f};

TEST(PoliceSirensTest, PairsSwapEveryFifthOfASecondWithoutCarryOver) {
  struct Case {
    double frame;
    int framesPerChange;  // the first frame in which 0.2 s has gone by since the cycle started
  };
  for (const Case c : {Case{0.02, 10}, Case{0.03, 7}, Case{0.05, 4}, Case{0.07, 3}}) {
    SCOPED_TRACE("frame " + std::to_string(c.frame));
    SirenWorld w(kLitDark);
    ASSERT_EQ(w.siren->SirenTimer.size(), 4u);
    for (int change = 1; change <= 5; ++change) {
      w.Step(c.framesPerChange - 1, c.frame);
      EXPECT_EQ(w.Brightness(), change % 2 ? kLitDark : kDarkLit) << "early, change " << change;
      w.Step(1, c.frame);
      EXPECT_EQ(w.Brightness(), change % 2 ? kDarkLit : kLitDark) << "change " << change;
    }
  }
}

TEST(PoliceSirensTest, BarWithoutLightsNeverStartsACycle) {
  SirenWorld w({}, "Simple");
  w.Step(100);
  EXPECT_TRUE(w.siren->SirenTimer.empty());
  EXPECT_TRUE(w.Audio().IsPlaying());  // the sound does not need lights
}

TEST(PoliceSirensTest, MissingLightIsLoggedAndTheRestBlinks) {
  SirenWorld w({0.5f, -1, 0});
  EXPECT_TRUE(w.rt.GetLog().ContainsFragment("policeSirens on Siren: light 1 is missing"));
  w.Step(10);
  EXPECT_EQ(w.Brightness(), (std::vector<float>{0, -1, 0.5f}));
  w.Step(10);
  EXPECT_EQ(w.Brightness(), (std::vector<float>{0.5f, -1, 0}));
}

TEST(PoliceSirensTest, SoundStartsOneSecondAfterCreationOnlyInSimple) {
  SirenWorld simple(kLitDark, "Simple");
  EXPECT_EQ(simple.sound.plays, std::vector<double>{1.0});
  EXPECT_TRUE(simple.Audio().Enabled());

  SirenWorld garage(kLitDark, "Garage");
  EXPECT_TRUE(garage.sound.plays.empty());
  EXPECT_FALSE(garage.Audio().Enabled());
  garage.Step(10);
  EXPECT_EQ(garage.Brightness(), kDarkLit) << "the lights blink without the sound";
  garage.Step(100);
  EXPECT_FALSE(garage.Audio().IsPlaying());
  garage.siren->AlarmSet();
  garage.siren->AlarmSet();
  EXPECT_EQ(garage.sound.plays, std::vector<double>{1.0});
  EXPECT_TRUE(garage.Audio().IsPlaying());
}

TEST(PoliceSirensTest, PauseAndSirenOffFreezeTheBlinkWhereItStood) {
  SirenWorld w(kLitDark);
  w.Step(6);  // 0.12 s into the cycle
  w.rt.SetTimeScale(0);
  w.Step(50);
  EXPECT_EQ(w.Brightness(), kLitDark);
  EXPECT_NEAR(w.siren->SirenTimer[0].timer, 0.08f, 1e-5f);
  w.rt.SetTimeScale(1);
  w.siren->AlarmSet();  // off: frozen again, in game time this time
  w.Step(50);
  EXPECT_EQ(w.Brightness(), kLitDark);
  w.siren->AlarmSet();
  w.Step(3);
  EXPECT_EQ(w.Brightness(), kLitDark);
  w.Step(1);  // the countdowns resume where they stopped: 0.08 s left
  EXPECT_EQ(w.Brightness(), kDarkLit);
}

TEST(PoliceSirensTest, SceneControlsToggleAndSoundOnlyOperations) {
  SirenWorld w(kLitDark, "Simple");
  w.siren->AlarmOff();  // sound only: the siren stays on and keeps blinking
  EXPECT_FALSE(w.Audio().Enabled());
  EXPECT_TRUE(w.siren->moop_enabled);
  w.siren->AlarmOn();
  EXPECT_TRUE(w.Audio().Enabled());
  EXPECT_EQ(w.sound.plays, (std::vector<double>{1.0, 1.0}));

  w.siren->ToggleSirens();
  EXPECT_FALSE(w.siren->moop_enabled);
  EXPECT_FALSE(w.Audio().Enabled());
  for (const auto& l : w.siren->Sirens) {
    EXPECT_FALSE(l->Enabled());
    EXPECT_TRUE(l->GetObject().ActiveSelf()) << "ToggleSirens switches the flares, not their objects";
  }
  w.siren->AlarmOn();  // ignored while the siren is off
  w.siren->AlarmOff();
  EXPECT_EQ(w.sound.plays.size(), 2u);
  w.siren->ToggleSirens();
  EXPECT_TRUE(w.siren->Sirens[0]->Enabled());
  EXPECT_EQ(w.sound.plays.back(), 0.0) << "ToggleSirens starts the sound at once";
  EXPECT_TRUE(w.siren->Call("setLightState", false));
  EXPECT_FALSE(w.siren->Sirens[3]->Enabled());
}

// The ride's bike as the game builds it, switched from the HUD's siren button.
TEST(PoliceSirensRideTest, HudButtonSwitchesSirenLightsAndIconsTogether) {
  SoundLog sound;  // outlives the runtime, which tells it of sources going away
  session_test::SessionWorld w;
  w.rt.Audio().SetOutput(&sound);
  w.StartRide();
  GameManager& gm = w.Gm();
  ASSERT_TRUE(gm.PS);
  policeSirens& ps = *gm.PS;
  EXPECT_EQ(policeSirens::Instance, gm.PS);
  ASSERT_GE(ps.Sirens.size(), 4u);
  int lit = 0;
  for (std::size_t i = 0; i < ps.Sirens.size(); ++i) {
    ASSERT_TRUE(ps.Sirens[i]);
    lit += ps.Sirens[i]->brightness > 0 ? 1 : 0;
    if (i > 0) {
      EXPECT_NE(ps.Sirens[i]->color, ps.Sirens[i - 1]->color) << "colours alternate";
    }
  }
  EXPECT_EQ(lit * 2, static_cast<int>(ps.Sirens.size()));
  // The game opens in "Garage": its rides start with a silent siren.
  EXPECT_FALSE(ps.sirenAudio->Enabled());
  EXPECT_TRUE(sound.plays.empty());

  auto state = [&] {
    return std::vector<bool>{ps.moop_enabled, gm.SirenOffPng->ActiveSelf(), gm.SirenONPng->ActiveSelf(),
                             ps.Sirens[0]->GetObject().ActiveSelf(), ps.sirenAudio->Enabled()};
  };
  EXPECT_EQ(state(), (std::vector<bool>{true, true, false, true, false}));
  gm.SireOnOff();
  EXPECT_EQ(state(), (std::vector<bool>{false, false, true, false, false}));
  gm.SireOnOff();
  EXPECT_EQ(state(), (std::vector<bool>{true, true, false, true, true}));
  EXPECT_EQ(sound.plays, std::vector<double>{1.0});
  w.StepFor(1.5);
  EXPECT_TRUE(ps.sirenAudio->IsPlaying());
}

TEST(PoliceSirensRideTest, RideInSimpleSoundsAfterASecond) {
  SoundLog sound;  // outlives the runtime, which tells it of sources going away
  session_test::SessionWorld w;
  w.rt.Audio().SetOutput(&sound);
  w.rt.LoadSceneNow("Simple");
  w.Step();
  w.StartRide();
  ASSERT_TRUE(w.Gm().PS);
  EXPECT_EQ(sound.plays, std::vector<double>{1.0});
  EXPECT_TRUE(w.Gm().PS->sirenAudio->IsPlaying());
}

}  // namespace
