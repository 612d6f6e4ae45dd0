// Session flow of the real game scene: the back key, pause and quit through the time scale, the
// sound switch, scene reloads, the ride start and its traffic fill.
#include "bike/BikeControl.h"
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "session/UnfreezeManager.h"
#include "siren/policeSirens.h"
#include "support/SessionWorld.h"
#include "traffic/TrafficLaneManager.h"
#include "traffic/TrafficNetwork.h"

namespace session_test {
namespace {

using Names = std::set<std::string>;

// Calling it both ways round on a before and an after snapshot splits a change into what appeared
// and what vanished.
Names Minus(const Names& a, const Names& b) {
  Names out;
  for (const auto& n : a)
    if (!b.count(n)) out.insert(n);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Back key

struct BackKeyCase {
  const char* name;
  // Runs on a freshly opened world, ahead of the screen snapshot and the click mark, so the clicks
  // and screens it causes itself are not counted against the key.
  std::function<void(SessionWorld&)> setup;
  Names shownAfter;       // screens the key shows
  Names hiddenAfter;      // screens the key hides
  float timeScale;        // after the key
  float listenerVolume;   // after the key
  // Volumes of the clicks the key plays, in order; an empty list demands silence.
  std::vector<float> clicks;
};

// The first two cases put up two states the key could act on, and the outcome shows which rule
// wins: pause before the video offer, the offer before the garage. The last three expect no change
// at all. Each case opens its own world, so nothing carries over.
TEST(SessionBackKeyTest, FirstMatchingRuleApplies) {
  const std::vector<BackKeyCase> cases = {
      // A shown video offer does not outrank the pause screen.
      {"paused: resumes",
       [](SessionWorld& w) {
         w.StartRide();
         w.Gm().Pause_Resume();
         w.Gm().VideoAdPanel->SetActive(true);
       },
       {"GamePlay"}, {"PausePanel"}, 1.0f, 1.0f, {0.7f}},
      // ... and outranks the garage controls.
      {"video offer: closes it",
       [](SessionWorld& w) {
         w.Gm().CallGarage();
         w.Gm().VideoAdStatus(true);
       },
       {}, {"VideoAdPanel"}, 1.0f, 1.0f, {0.75f}},
      {"garage: back to the main menu without a click", [](SessionWorld& w) { w.Gm().CallGarage(); },
       {"newMainMenu"}, {"MainMenuPanel"}, 1.0f, 1.0f, {}},
      {"main menu: opens the quit confirmation", [](SessionWorld&) {}, {"Quit_panel"}, {}, 0.0f, 0.0f, {0.7f}},
      {"out-of-fuel window: nothing", [](SessionWorld& w) { w.Gm().Fuel_Panel->SetActive(true); }, {}, {}, 1.0f, 1.0f, {}},
      {"advert loading: nothing", [](SessionWorld& w) { w.Gm().loading_advert_panel->SetActive(true); }, {}, {}, 1.0f, 1.0f,
       {}},
      {"loading screen: nothing", [](SessionWorld& w) { w.Gm().LoadingPanel->SetActive(true); }, {}, {}, 1.0f, 1.0f, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionWorld w;
    c.setup(w);
    const Names before = w.ShownScreens();
    const auto mark = w.ShotMark();
    w.Back();
    const Names after = w.ShownScreens();
    // Only the differences are compared, so a case names just the screens that change. Two empty
    // sets therefore mean that the key neither showed nor hid anything.
    EXPECT_EQ(Minus(after, before), c.shownAfter);
    EXPECT_EQ(Minus(before, after), c.hiddenAfter);
    EXPECT_FLOAT_EQ(w.rt.GetTime().TimeScale(), c.timeScale);
    EXPECT_FLOAT_EQ(w.rt.Audio().ListenerVolume(), c.listenerVolume);
    EXPECT_EQ(w.ClickVolumesSince(mark), c.clicks);
  }
}

// The quit confirmation mutes the listener, and closing it has to go back to the stored switch
// rather than to full volume: with Sound 0 the game must still be silent afterwards.
TEST(SessionBackKeyTest, SecondPressClosesQuitAndRestoresTheSoundSwitch) {
  for (int sound : {1, 0}) {
    SCOPED_TRACE("Sound " + std::to_string(sound));
    SessionWorld w({{"Sound", sound}});
    // Taken as a baseline, so the check at the end counts only the reset made by the two key
    // presses.
    const int resets = w.CrossPromo().mainBannerResets;
    w.Back();
    ASSERT_TRUE(IsShown(w.Gm().Quit_panel));
    w.StepFor(1.0);  // time stands still meanwhile
    w.Back();
    EXPECT_FALSE(IsShown(w.Gm().Quit_panel));
    EXPECT_TRUE(IsShown(w.Gm().newMainMenu));
    EXPECT_FLOAT_EQ(w.rt.GetTime().TimeScale(), 1.0f);
    EXPECT_FLOAT_EQ(w.rt.Audio().ListenerVolume(), sound == 1 ? 1.0f : 0.0f);
    EXPECT_EQ(w.CrossPromo().mainBannerResets, resets + 1);
  }
}

// Backing out shows the main menu but leaves PlayerInGarage set and the Garage object shown, so
// the camera goes on towards the bike that was selected.
TEST(SessionBackKeyTest, GarageCameraKeepsGlidingAfterBackingOut) {
  SessionWorld w;
  w.OpenGarageAt(3);
  lk::Transform& cam = w.Gm().GarageCamera->transform;
  const lk::Vector3 target = w.Gm().TransformForCam[3]->transform.Position();
  w.Back();
  ASSERT_TRUE(IsShown(w.Gm().newMainMenu));
  EXPECT_TRUE(w.Gm().PlayerInGarage);
  EXPECT_TRUE(IsShown(w.Gm().Garage));
  // One frame moves the camera by 2 x dt of the remaining way, position only.
  const lk::Vector3 from = cam.Position();
  const lk::Quaternion rotation = cam.Rotation();
  w.Step();
  // With a 0.02 s frame the factor is 0.04: a camera 10 units from its target moves 0.4 and has
  // 9.6 left. The step shrinks with the distance, so the target is approached without overshoot.
  const lk::Vector3 expected = from + (target - from) * (2.0f * static_cast<float>(kFrame));
  EXPECT_NEAR(cam.Position().x, expected.x, 1e-4f);
  EXPECT_NEAR(cam.Position().z, expected.z, 1e-4f);
  EXPECT_EQ(cam.Rotation(), rotation);
  // Over 250 frames of 0.02 s the remaining way shrinks to 0.96^250, about 0.00004 of what it was,
  // which is well inside the tolerance below.
  w.StepFor(5.0);
  EXPECT_NEAR((cam.Position() - target).Magnitude(), 0.0f, 0.01f);
}

// The garage controls are still shown under the loading screen for its first second; the back
// key must not swap them for the main menu there, or the menu would stay up over the ride.
TEST(SessionBackKeyTest, DoesNothingWhileTheLoadingScreenIsUp) {
  // One press on each side of the switch at 1 s: at 0.5 s the garage controls are still up under
  // the loading screen, at 1.5 s the ride's own screen has replaced them.
  for (double at : {0.5, 1.5}) {
    SessionWorld w;
    w.OpenGarageAt(0);
    w.Gm().Play();
    w.StepFor(at);
    ASSERT_TRUE(IsShown(w.Gm().LoadingPanel)) << at;
    const Names before = w.ShownScreens();
    const auto mark = w.ShotMark();
    w.Back();
    EXPECT_EQ(w.ShownScreens(), before) << at;
    EXPECT_FLOAT_EQ(w.rt.GetTime().TimeScale(), 1.0f);
    EXPECT_TRUE(w.ClickVolumesSince(mark).empty());
    // Runs past the end of the loading screen, so a menu left up over the ride by the key would
    // show here.
    w.StepFor(3.0);
    EXPECT_FALSE(IsShown(w.Gm().newMainMenu)) << at;
    EXPECT_TRUE(IsShown(w.Gm().GamePlay)) << at;
  }
}

// The second press comes one frame after the first, while the later steps of the ride start are
// still pending. It must be refused, with a log line, and the pending start must go on with the
// first bike.
TEST(SessionRideStartTest, ASecondPlayPressMakesNoSecondBike) {
  SessionWorld w;
  w.OpenGarageAt(0);
  w.Gm().Play();
  w.Step();
  // Kept only to compare identity: a replaced bike would have another address.
  lk::SceneObject* first = w.Gm().Player.Get();
  w.Gm().Play();
  w.StepFor(3.0);
  EXPECT_EQ(w.Gm().Player.Get(), first);
  // Catches a surplus bike that the controller does not point to, which the comparison above would
  // miss.
  EXPECT_EQ(w.rt.FindObjectsOfType<BikeControl>().size(), 1u);
  EXPECT_TRUE(w.rt.GetLog().Contains("Play: a ride is already starting or under way"));
}

// ---------------------------------------------------------------------------------------------
// Pause and quit

TEST(SessionPauseTest, PauseMutesAndResumeRestoresOnlyWhenSoundIsOne) {
  // The value 5 shows that the switch is on at exactly 1 and not at any non-zero value: after the
  // resume the listener stays at 0 for it, as for 0.
  for (int sound : {1, 0, 5}) {
    SCOPED_TRACE("Sound " + std::to_string(sound));
    SessionWorld w({{"Sound", sound}});
    w.StartRide();
    // Inputs are set as if held down, so that the pause has something to release. Left alone they
    // would still drive the bike when time runs again.
    w.Bike().accelFwd = 1.0f;
    w.Bike().steerAmount = -1.0f;
    w.Bike().shift = true;
    // Read after the ride start, which makes a request of its own; the pause must add exactly one.
    const int ads = w.Ads().interstitialRequests;
    const auto mark = w.ShotMark();

    w.Gm().Pause_Resume();
    EXPECT_FLOAT_EQ(w.rt.GetTime().TimeScale(), 0.0f);
    EXPECT_FLOAT_EQ(w.rt.Audio().ListenerVolume(), 0.0f);  // the pause click plays into silence
    EXPECT_EQ(w.ClickVolumesSince(mark), std::vector<float>{0.7f});
    EXPECT_TRUE(IsShown(w.Gm().PausePanel));
    EXPECT_FALSE(IsShown(w.Gm().GamePlay));
    EXPECT_EQ(w.Ads().interstitialRequests, ads + 1);
    EXPECT_EQ(w.Bike().accelFwd, 0.0f);
    EXPECT_EQ(w.Bike().steerAmount, 0.0f);
    EXPECT_FALSE(w.Bike().shift);

    // Set again during the pause, because the resume has to release the inputs too and not rely on
    // the pause having done so.
    w.Bike().accelFwd = 1.0f;
    const int banners = w.CrossPromo().mainBannerResets;
    w.Gm().Pause_Resume();
    EXPECT_EQ(w.CrossPromo().mainBannerResets, banners + 1);
    EXPECT_FLOAT_EQ(w.rt.GetTime().TimeScale(), 1.0f);
    EXPECT_FLOAT_EQ(w.rt.Audio().ListenerVolume(), sound == 1 ? 1.0f : 0.0f);
    EXPECT_FALSE(IsShown(w.Gm().PausePanel));
    EXPECT_TRUE(IsShown(w.Gm().GamePlay));
    EXPECT_EQ(w.Bike().accelFwd, 0.0f);
  }
}

// Quit works with or without a bike. During a ride it clears the inputs; from the menu there is no
// bike, and that part has to be passed over without an error.
TEST(SessionPauseTest, QuitDuringARideReleasesInputsAndFromTheMenuTouchesNone) {
  SessionWorld riding;
  riding.StartRide();
  riding.Bike().accelFwd = 1.0f;
  riding.Bike().brake = true;
  riding.Back();  // nothing else is up: the quit confirmation
  ASSERT_TRUE(IsShown(riding.Gm().Quit_panel));
  EXPECT_FLOAT_EQ(riding.rt.GetTime().TimeScale(), 0.0f);
  EXPECT_EQ(riding.Bike().accelFwd, 0.0f);
  EXPECT_FALSE(riding.Bike().brake);

  SessionWorld menu;
  // The log length is compared because a release attempted on the absent bike could be reported
  // there without failing anything else.
  const auto linesBefore = menu.rt.GetLog().Lines().size();
  // The first call opens the confirmation and stops time, the second closes it, which is why the
  // time scale is expected at 1 again.
  menu.Gm().Quit();
  menu.Gm().Quit();
  EXPECT_FALSE(menu.Gm().Player);
  EXPECT_EQ(menu.rt.GetLog().Lines().size(), linesBefore);
  EXPECT_FLOAT_EQ(menu.rt.GetTime().TimeScale(), 1.0f);
}

// The ride start and the fuel timer both run on scaled time. Frames go on at time scale 0, but
// they bring neither the next step nor the next tick any closer.
TEST(SessionPauseTest, HaltedTimeHoldsTheRideStartAndTheFuelTimer) {
  SessionWorld w;
  w.OpenGarageAt(0);
  w.Gm().Play();
  w.StepFor(0.5);
  w.rt.SetTimeScale(0.0f);
  w.StepFor(5.0);
  EXPECT_TRUE(w.Gm().PlayerInGarage);
  EXPECT_TRUE(IsShown(w.Gm().LoadingPanel));
  w.rt.SetTimeScale(1.0f);
  // The 0.5 s before the halt and these 0.5 s make the full second after which the garage is left;
  // the 5 s in between count for nothing. One more second completes the 2 s after which the
  // loading screen goes.
  w.StepFor(0.5);
  EXPECT_FALSE(w.Gm().PlayerInGarage);
  w.StepFor(1.0);
  EXPECT_FALSE(IsShown(w.Gm().LoadingPanel));

  w.StepFor(4.0);  // first tick done
  ASSERT_EQ(w.Gm().count, 119);
  w.Gm().Pause_Resume();
  // Ten halted seconds leave the count at 119, while a single running second after the resume is
  // enough for the next tick to 118.
  w.StepFor(10.0);
  EXPECT_EQ(w.Gm().count, 119);
  w.Gm().Pause_Resume();
  w.StepFor(1.0);
  EXPECT_EQ(w.Gm().count, 118);
}

// ---------------------------------------------------------------------------------------------
// Sound switch

TEST(SessionSoundTest, StoredSwitchAppliesAtStartAndTogglesThroughTheStore) {
  struct Case {
    const char* name;
    // False leaves the key out of the store altogether, which is not the same as a stored 0: an
    // absent key means on, a 0 means muted.
    bool seeded;
    int stored;
    float startVolume;
    // A toggle writes 1 over a 0 and 0 over anything else. A stored 7 is thus muted at the start,
    // still muted after the first toggle (0) and audible only after the second (1).
    int firstWrite, secondWrite;
  };
  const Case cases[] = {
      {"absent: on", false, 0, 1.0f, 0, 1},
      {"1: on", true, 1, 1.0f, 0, 1},
      {"0: muted", true, 0, 0.0f, 1, 0},
      {"7: muted, and a toggle writes 0", true, 7, 0.0f, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionWorld w(c.seeded ? SessionWorld::Prefs{{"Sound", c.stored}} : SessionWorld::Prefs{});
    EXPECT_FLOAT_EQ(w.rt.Audio().ListenerVolume(), c.startVolume);
    // The icon has to agree with what is heard, so a stored 7 shows it off although the value is
    // not 0.
    EXPECT_EQ(w.Gm().SoundOn->ActiveSelf(), c.startVolume == 1.0f);
    const auto mark = w.ShotMark();
    for (int write : {c.firstWrite, c.secondWrite}) {
      w.Gm().SoundSetting();
      // The default of -1 is never an expected value, so a toggle that failed to write the key
      // cannot pass.
      EXPECT_EQ(w.Store().GetInt("Sound", -1), write);
      EXPECT_FLOAT_EQ(w.rt.Audio().ListenerVolume(), write == 1 ? 1.0f : 0.0f);
      EXPECT_EQ(w.Gm().SoundOn->ActiveSelf(), write == 1);
    }
    EXPECT_EQ(w.rt.GetLog().Count("SoundTesting"), 2u);
    // The click is played at 0.75 both times, also when the toggle has muted the listener: the two
    // volumes are separate.
    EXPECT_EQ(w.ClickVolumesSince(mark), (std::vector<float>{0.75f, 0.75f}));
  }
}

// ---------------------------------------------------------------------------------------------
// Button clicks

TEST(SessionButtonTest, EachOperationClicksAtItsVolume) {
  struct Case {
    const char* op;
    // Left empty for operations without an argument; only VideoAdStatus is given one, true to show
    // the offer.
    lk::OpArg arg;
    std::vector<float> clicks;
  };
  const std::vector<Case> cases = {
      {"CallGarage", {}, {0.7f}},     {"Backs", {}, {0.75f}},          {"Play", {}, {0.7f}},
      {"Quit", {}, {0.7f}},           {"Quit_Yes", {}, {0.7f}},        {"Restart", {}, {0.75f}},
      {"BackToMainMenu", {}, {0.7f}}, {"SoundSetting", {}, {0.75f}},   {"VideoAdStatus", true, {0.75f}},
      {"OfSelected", {}, {}},         {"SireOnOff", {}, {}},           {"Rate_us", {}, {0.7f}},
      {"MoreGames", {}, {0.75f}},     {"Next", {}, {0.75f}},           {"Previous", {}, {0.75f}},
      {"RewardCoins", {}, {1.0f}},    {"GetBoxSound", {}, {0.7f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    SessionWorld w;
    const auto mark = w.ShotMark();
    // The assertion matters most for the two silent operations: without it a misspelt name would
    // do nothing and pass as a correct absence of clicks.
    ASSERT_TRUE(w.Gm().Call(c.op, c.arg));
    EXPECT_EQ(w.ClickVolumesSince(mark), c.clicks);
  }
  SessionWorld w;
  w.Gm().Quit_Yes();
  EXPECT_TRUE(w.rt.App().QuitRequested());
  w.Gm().Rate_us();
  w.Gm().MoreGames();
  // The list of opened addresses belongs to the headless application, so the cast relies on the
  // test runtime using that class.
  auto& app = static_cast<lk::HeadlessApplication&>(w.rt.App());
  EXPECT_EQ(app.Opened(), (std::vector<std::string>{w.Gm().rateUsAddress, w.Gm().moreGamesAddress}));
}

// ---------------------------------------------------------------------------------------------
// Scene changes

TEST(SessionSceneChangeTest, ReloadAtTheEndOfTheFrameStartsTheGarageAtTheScenesBike) {
  struct Case {
    const char* op;
    const char* scene;
    float click;
  };
  // Both operations start from a paused ride in "Garage". Restart changes to another scene, while
  // BackToMainMenu loads the same one again, so the scene name alone cannot prove the second
  // reload.
  for (const Case& c : {Case{"Restart", "Simple", 0.75f}, Case{"BackToMainMenu", "Garage", 0.7f}}) {
    SCOPED_TRACE(c.op);
    SessionWorld w;
    // Bike 3 and the pause make the later checks meaningful: index 0, time scale 1 and volume 1
    // can then only come from the reload.
    w.StartRide(3);
    w.Gm().Pause_Resume();
    // A Ref turns false once its object is gone, so it can still be asked after the reload.
    const lk::Ref<GameManager> old = GameManager::Instance;
    AdmobManager* ads = &w.Ads();
    const int requests = ads->interstitialRequests;
    const auto mark = w.ShotMark();
    w.Gm().Call(c.op);
    EXPECT_EQ(w.ClickVolumesSince(mark), std::vector<float>{c.click});
    // Nothing is discarded before the frame ends.
    EXPECT_TRUE(old);
    EXPECT_EQ(w.rt.ActiveSceneName(), "Garage");
    // The load requested above is carried out at the end of this frame.
    w.Step();
    EXPECT_EQ(w.rt.ActiveSceneName(), c.scene);
    EXPECT_FALSE(old);
    ASSERT_TRUE(GameManager::Instance);
    w.Step();  // the new controller's Start
    EXPECT_EQ(w.Gm().currentBikeNoInGarage, 0);
    EXPECT_FALSE(w.Gm().Player);
    EXPECT_EQ(w.ShownScreens(), (Names{"newMainMenu", "Garage"}));
    EXPECT_FLOAT_EQ(w.rt.GetTime().TimeScale(), 1.0f);
    EXPECT_FLOAT_EQ(w.rt.Audio().ListenerVolume(), 1.0f);
    EXPECT_TRUE(w.rt.FindObjectsOfType<TrafficLaneManager>(true).size() == 1 &&
                TrafficLaneManager::Instance->TotalAIVehicles() == 0);
    // The ad manager lived through the load; the new scene's copy removed itself.
    EXPECT_EQ(&w.Ads(), ads);
    // The count is carried over unchanged: the same manager is still in use, and neither operation
    // asks for an advert.
    EXPECT_EQ(w.Ads().interstitialRequests, requests);
    EXPECT_EQ(w.rt.FindObjectsOfType<AdmobManager>(true).size(), 1u);
  }
}

TEST(SessionSceneChangeTest, AFreshRuntimeGetsItsOwnAdManager) {
  {
    // The inner scope destroys this world, and its runtime with it, before the second one is
    // built.
    SessionWorld w;
    w.Gm().CallGarage();
    EXPECT_EQ(w.Ads().interstitialRequests, 1);
  }
  EXPECT_FALSE(AdmobManager::instance);  // expired with its runtime
  SessionWorld w;
  EXPECT_TRUE(w.rt.App().ScreenAwake());
  ASSERT_TRUE(AdmobManager::instance);
  EXPECT_EQ(&AdmobManager::instance->GetRuntime(), &w.rt);
  // The first runtime's request has not leaked into this count; the garage then brings it from 0
  // to 1.
  EXPECT_EQ(w.Ads().interstitialRequests, 0);
  w.Gm().CallGarage();
  EXPECT_EQ(w.Ads().interstitialRequests, 1);
}

// ---------------------------------------------------------------------------------------------
// Ride start

TEST(SessionRideStartTest, StepsRunInOrderOneSecondApart) {
  SessionWorld w;
  GameManager& gm = w.Gm();
  w.OpenGarageAt(3);
  EXPECT_EQ(w.ShownScreens(), (Names{"MainMenuPanel", "Garage"}));
  EXPECT_FALSE(gm.PlayerInGarageAnimator[0]->GetBool("Select"));  // Next moved it on
  EXPECT_TRUE(gm.PlayerInGarageAnimator[3]->GetBool("Select"));
  const int ads = w.Ads().interstitialRequests;
  const auto mark = w.ShotMark();
  // A turned start point still gives a bike aligned with the world axes.
  gm.position_to_create_player->transform.SetPositionAndRotation({3, 0.6f, -2}, lk::Quaternion::Euler(0, 90, 0));

  gm.Play();
  EXPECT_EQ(w.ClickVolumesSince(mark), std::vector<float>{0.7f});
  EXPECT_TRUE(IsShown(gm.LoadingPanel));
  EXPECT_EQ(gm.playerNo, 3);
  ASSERT_TRUE(gm.Player);
  // The bike bears the exact name of its entry in the list, with nothing appended.
  EXPECT_EQ(gm.Player->Name(), gm.Player_Bikes[3]->name);
  EXPECT_EQ(gm.Player->transform.Position(), lk::Vector3(3, 0.6f, -2));
  EXPECT_EQ(gm.Player->transform.Rotation(), lk::Quaternion::Identity());
  EXPECT_EQ(gm.bikeScript.Get(), gm.Player->GetComponent<BikeControl>());
  ASSERT_TRUE(gm.PS);
  // Makes sure that the siren found is the one on the new bike and not another in the scene.
  EXPECT_TRUE(gm.PS->GetObject().transform.IsChildOf(gm.Player->transform));

  // Stops one 0.02 s frame short of the full second, so the next Step pins the change to its exact
  // frame.
  w.StepFor(0.98);
  EXPECT_TRUE(gm.PlayerInGarage);
  EXPECT_FALSE(w.ChaseCamera().target);
  w.Step();  // 1 s
  EXPECT_FALSE(gm.PlayerInGarage);
  EXPECT_EQ(w.ShownScreens(), (Names{"GamePlay", "mainCamera", "LoadingPanel"}));
  EXPECT_EQ(w.ChaseCamera().target, gm.Player);
  // Fuel and the advert belong to the second step, so neither may have moved yet.
  EXPECT_EQ(gm.count, 0);
  EXPECT_EQ(w.Ads().interstitialRequests, ads);

  w.StepFor(0.98);
  EXPECT_TRUE(IsShown(gm.LoadingPanel));
  w.Step();  // 2 s
  EXPECT_EQ(w.ShownScreens(), (Names{"GamePlay", "mainCamera"}));
  EXPECT_EQ(gm.count, 120);
  // The timer is scheduled but has not ticked, hence the full 120 above.
  EXPECT_TRUE(gm.IsInvoking("StartTimer"));
  TrafficLaneManager& traffic = *TrafficLaneManager::Instance;
  EXPECT_EQ(traffic.ActiveMap(), 0);
  EXPECT_EQ(traffic.TotalAIVehicles(), 30);
  ASSERT_EQ(traffic.MonitoredTransforms().size(), 1u);
  EXPECT_EQ(traffic.MonitoredTransforms()[0], gm.Player);
  EXPECT_TRUE(UnfreezeManager::Instance->PropsShown());
  // Checks each prop's own active flag as well, so the manager's answer is not taken on its word.
  for (lk::Transform* prop : UnfreezeManager::Instance->GetTransform().Children()) EXPECT_TRUE(prop->Object().ActiveSelf());
  EXPECT_EQ(w.Ads().interstitialRequests, ads + 1);
  EXPECT_FALSE(w.rt.GetLog().ContainsFragment("traffic"));
}

// The fill has two ways to end: it gives up when no car can be placed, and it stops at 30
// vehicles. Each case exercises one, and both must let the ride start finish.
TEST(SessionRideStartTest, TrafficFillIsBounded) {
  struct Case {
    const char* name;
    std::function<void(TrafficLaneManager&)> setup;
    int vehicles;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"a city with no room ends the fill with a warning", [](TrafficLaneManager& t) { t.TrafficData.clear(); }, 0, true},
      // Room for a thousand cars, so any extra attempt would almost surely add one.
      {"a roomy city already holding 30 spawns none",
       [](TrafficLaneManager& t) {
         // The list is replaced before the active map is set, so index 0 refers to the new grid.
         // The loop goes by the vehicle count and not by a number of calls, since an attempt may
         // place nothing.
         t.TrafficData = {traffic::BuildTrafficMap(traffic::MakeGridLayout(8)).map};
         t.SetActiveMap(0);
         while (t.TotalAIVehicles() < 30) t.SpawnRandomTrafficVehicle(-1, -1);
       },
       30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionWorld w;
    // Has to come before the ride start, whose fill reads the map and the vehicle count left here.
    c.setup(*TrafficLaneManager::Instance);
    w.StartRide();
    EXPECT_EQ(TrafficLaneManager::Instance->TotalAIVehicles(), c.vehicles);
    bool warned = false;
    for (const auto& line : w.rt.GetLog().Lines())
      warned |= line.level == lk::LogLevel::Warning && line.text.find("traffic") != std::string::npos;
    EXPECT_EQ(warned, c.warned);
    // The rest of the ride start goes on either way.
    EXPECT_TRUE(UnfreezeManager::Instance->PropsShown());
    EXPECT_FALSE(IsShown(w.Gm().LoadingPanel));
  }
}

// ---------------------------------------------------------------------------------------------
// Preference store

TEST(SessionPrefsTest, EmptyStoreOpensTheGarageWithOnePointAndWritesOnlyNos) {
  SessionWorld w;
  EXPECT_TRUE(w.Store().All().empty());  // start reads but writes nothing
  w.Gm().CallGarage();
  EXPECT_EQ(w.Gm().Cash_textFoMainMenu->text, "1");
  EXPECT_EQ(w.Gm().Cash_text->text, "1");
  // Opening the garage stores the one point it displays. The sound default is applied without
  // being written, so NOS is the single entry.
  EXPECT_EQ(w.Store().All(), (std::vector<std::pair<std::string, std::int32_t>>{{"NOS", 1}}));
  // Browsing through the bikes must not store an unlock level either.
  for (int i = 0; i < 10; ++i) w.Gm().Next();
  EXPECT_FALSE(w.Store().HasKey("Unlock"));
  EXPECT_FLOAT_EQ(w.rt.Audio().ListenerVolume(), 1.0f);
}

}  // namespace
}  // namespace session_test
