// The small service models: input latching, audio playing state, widget limits, buttons bound to
// named operations, calls by name, and which outside addresses may be opened.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/audio/Audio.h"
#include "engine/ui/UI.h"
#include "support/TestWorld.h"

namespace lk::test {
namespace {

// Comparisons with NaN are false, so a clamp written only as "below 0" and "above 1" would let it
// through. The tests below expect it to come out as 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(InputLatchTest, KeysLatchOncePerFrame) {
  Input in;
  // SetKey changes only the raw state. BeginFrame takes it over and compares it with the previous
  // frame to give the down and up edges, so each change needs a BeginFrame before it can be read.
  in.SetKey("A", true);
  EXPECT_FALSE(in.GetKey("A")) << "raw state shows only after the latch";
  in.BeginFrame();
  EXPECT_TRUE(in.GetKeyDown("A"));
  EXPECT_TRUE(in.GetKey("A"));
  in.BeginFrame();
  EXPECT_FALSE(in.GetKeyDown("A")) << "down for one frame only";
  EXPECT_TRUE(in.GetKey("A"));
  in.SetKey("A", false);
  in.BeginFrame();
  EXPECT_TRUE(in.GetKeyUp("A"));
  EXPECT_FALSE(in.GetKey("A"));
  in.BeginFrame();
  EXPECT_FALSE(in.GetKeyUp("A"));

  // A tap is a press and a release in one call, yet it has to be visible: the first BeginFrame
  // shows the key down and held, the next shows it up.
  in.TapKey(keys::kEscape);
  in.BeginFrame();
  EXPECT_TRUE(in.BackKeyDown());
  EXPECT_TRUE(in.GetKey(keys::kEscape));
  in.BeginFrame();
  EXPECT_FALSE(in.BackKeyDown());
  EXPECT_FALSE(in.GetKey(keys::kEscape));
  EXPECT_TRUE(in.GetKeyUp(keys::kEscape));

  // A tap on a key already held is no new press and does not release it.
  in.SetKey(keys::kSpace, true);
  in.BeginFrame();
  in.TapKey(keys::kSpace);
  in.BeginFrame();
  EXPECT_FALSE(in.GetKeyDown(keys::kSpace));
  // This is the frame in which a tap would normally release the key; the earlier SetKey still
  // holds it.
  in.BeginFrame();
  EXPECT_TRUE(in.GetKey(keys::kSpace));
  EXPECT_FALSE(in.GetKeyUp(keys::kSpace));

  in.SetButton(buttons::kJump, true);
  // Out of range on purpose: 3.0 is read back as 1.0.
  in.SetAxis(axes::kHorizontal, 3.0f);
  in.BeginFrame();
  EXPECT_TRUE(in.GetButtonDown(buttons::kJump));
  EXPECT_EQ(in.GetAxis(axes::kHorizontal), 1.0f);
  EXPECT_EQ(in.GetAxis(axes::kVertical), 0.0f) << "an axis no device wrote reads 0";
  in.BeginFrame();
  EXPECT_FALSE(in.GetButtonDown(buttons::kJump));
  EXPECT_TRUE(in.GetButton(buttons::kJump));
}

class KeyWatcher : public Behaviour {
 public:
  // Each hook adds the bool as 0 or 1, so these count how many hook calls saw the key go down.
  int fixedDowns = 0, updateDowns = 0;

 protected:
  void FixedUpdate() override { fixedDowns += GetRuntime().GetInput().GetKeyDown("A"); }
  void Update() override { updateDowns += GetRuntime().GetInput().GetKeyDown("A"); }
};

TEST(InputLatchTest, EveryHookOfAFrameSeesTheSameLatch) {
  TestWorld world;
  auto& w = world.runtime.CreateObject("w").AddComponent<KeyWatcher>();
  world.Step();
  world.runtime.GetInput().TapKey("A");
  // The press stays latched for the whole frame, so both fixed steps see it and Update sees it
  // once: 2 and 1. The two frames after it add nothing. Code that reads GetKeyDown in FixedUpdate
  // may therefore act more than once on one press.
  world.runtime.Frame(2 * kFrame);  // two fixed steps
  world.Step(2);
  EXPECT_EQ(w.fixedDowns, 2);
  EXPECT_EQ(w.updateDowns, 1);
}

/// Records what the device side is told.
class FakeOutput final : public AudioOutput {
 public:
  std::vector<std::string> calls;
  // std::to_string prints six decimals, which is why the test expects "Play 0.250000".
  void Play(AudioSource&, double delay) override { calls.push_back("Play " + std::to_string(delay)); }
  void Stop(AudioSource&) override { calls.push_back("Stop"); }
  void PlayOneShot(AudioSource&, const AudioClipRef& c, float) override { calls.push_back("OneShot " + c->name); }
  void Forget(AudioSource&) override { calls.push_back("Forget"); }
  void SetListenerVolume(float) override {}
};

TEST(AudioSourceTest, VolumeIsClampedAndPlayingStateFollowsTheRealClock) {
  TestWorld world;
  // Declared after the world, so it is destroyed before it. The runtime keeps a pointer to it, and
  // the last line of the test has to clear that pointer.
  FakeOutput out;
  world.runtime.Audio().SetOutput(&out);
  auto& src = world.runtime.CreateObject("src").AddComponent<AudioSource>();
  const std::pair<float, float> volumes[] = {{-1, 0}, {0.3f, 0.3f}, {2, 1}, {kNaN, 0}};
  for (auto [in, expected] : volumes) {
    src.SetVolume(in);
    EXPECT_EQ(src.Volume(), expected) << in;
  }
  world.runtime.Audio().SetListenerVolume(1.5f);
  EXPECT_EQ(world.runtime.Audio().ListenerVolume(), 1.0f);

  src.Play();
  EXPECT_FALSE(src.IsPlaying()) << "no clip, nothing to play";
  src.clip = std::make_shared<AudioClip>(AudioClip{"horn", 1.0f, 44100, {}});
  // Due to end at 0.5 + 1.0 = 1.5 seconds. The two steps below look at about 1.4 and then 1.6, one
  // on each side of that point.
  src.PlayDelayed(0.5);
  EXPECT_TRUE(src.IsPlaying()) << "a delayed start counts as playing";
  world.StepFor(1.4);
  EXPECT_TRUE(src.IsPlaying());
  world.StepFor(0.2);
  EXPECT_FALSE(src.IsPlaying()) << "delay 0.5 + length 1.0 are over";

  // The one-second clip now lasts 1.0 / 2 = 0.5 seconds, so it is over at 0.6.
  src.pitch = 2.0f;
  src.Play();
  world.StepFor(0.6);
  EXPECT_FALSE(src.IsPlaying()) << "twice as fast, half as long";

  // A looping source has no end, so it is still playing after 5 seconds although the clip takes
  // 0.5.
  src.loop = true;
  src.Play();
  world.runtime.SetTimeScale(0.0f);  // audio runs on real time
  world.StepFor(5.0);
  EXPECT_TRUE(src.IsPlaying());
  src.loop = false;
  src.clip = nullptr;
  // The question looks at the clip as it is now, not only at what was there when Play was called.
  EXPECT_FALSE(src.IsPlaying()) << "a source whose clip was taken away plays nothing";
  src.clip = std::make_shared<AudioClip>(AudioClip{"siren", 2.0f, 44100, {}});
  src.Play();
  src.SetEnabled(false);
  EXPECT_FALSE(src.IsPlaying()) << "disabling stops it";
  // Refused rather than remembered: enabling the source again does not have to start this one.
  src.Play();
  EXPECT_FALSE(src.IsPlaying()) << "a disabled source cannot play";
  src.SetEnabled(true);

  out.calls.clear();
  // More shots than the history keeps. Of the 40, the first 8 drop out and 32 remain, so the
  // oldest and newest are 31 frames apart. The time scale is still 0 here, so these stamps come
  // from a clock that scaling does not stop.
  for (int i = 0; i < 40; ++i) {
    src.PlayOneShot(src.clip, 0.5f);
    world.Step();
  }
  ASSERT_EQ(src.OneShots().size(), 32u);
  EXPECT_EQ(src.OneShots().front().clip, "siren");
  EXPECT_EQ(src.OneShots().front().volume, 0.5f);
  EXPECT_NEAR(src.OneShots().back().time - src.OneShots().front().time, 31 * kFrame, 1e-9) << "oldest first";
  // The limit applies to the history alone; the device side was told of every shot.
  EXPECT_EQ(out.calls.size(), 40u);

  out.calls.clear();
  src.PlayDelayed(0.25);
  world.runtime.Destroy(src.GetObject());
  world.Step();
  // A source destroyed while its delayed start is pending is stopped first and forgotten last,
  // after which the output should hold nothing that refers to it.
  EXPECT_EQ(out.calls, (std::vector<std::string>{"Play 0.250000", "Stop", "Forget"}));
  // Needed before out goes away: the world outlives it and would otherwise be left with a dangling
  // output during its teardown.
  world.runtime.Audio().SetOutput(nullptr);
}

TEST(WidgetModelTest, ImageFillIsClamped) {
  TestWorld world;
  auto& img = world.runtime.CreateObject("img").AddComponent<Image>();
  const std::pair<float, float> fills[] = {{-0.5f, 0}, {0.4f, 0.4f}, {1.5f, 1}, {kNaN, 0}};
  for (auto [in, expected] : fills) {
    img.SetFillAmount(in);
    EXPECT_EQ(img.FillAmount(), expected) << in;
  }
}

class Target : public Behaviour {
 public:
  std::string_view ClassName() const override { return "Target"; }
  const OperationTable* Operations() const override {
    // The argument kind of each operation follows from the method's parameter: float for SetSpeed,
    // none for Reset, string for Rename. Calls by name are checked against it.
    static const OperationTable table = OperationTable::Builder<Target>()
                                            .Add("SetSpeed", &Target::SetSpeed)
                                            .Add("Reset", &Target::Reset)
                                            .Add("Rename", &Target::Rename)
                                            .Build();
    return &table;
  }
  float speed = 0;
  int resets = 0;
  std::string name;
  void SetSpeed(float s) { speed = s; }
  void Reset() { ++resets; }
  void Rename(std::string n) { name = std::move(n); }
};

TEST(WidgetModelTest, ButtonsCallTheirBoundOperations) {
  TestWorld world;
  auto& target = world.runtime.CreateObject("target").AddComponent<Target>();
  SceneObject& btnObj = world.runtime.CreateObject("btn");
  auto& btn = btnObj.AddComponent<Button>();
  // One click runs both bindings. The empty braces stand for no argument, which is what Reset
  // takes.
  btn.onClick = {{target, "SetSpeed", 2.5f}, {target, "Reset", {}}};
  btn.onPress = {{target, "Rename", std::string("pressed")}};
  btn.onRelease = {{target, "Rename", std::string("released")}};

  btn.Click();
  EXPECT_EQ(target.speed, 2.5f);
  EXPECT_EQ(target.resets, 1);

  // Not interactable, hidden or disabled: no click.
  for (auto block : std::initializer_list<std::function<void(bool)>>{[&](bool on) { btn.interactable = !on; },
                                                                     [&](bool on) { btnObj.SetActive(!on); },
                                                                     [&](bool on) { btn.SetEnabled(!on); }}) {
    block(true);
    btn.Click();
    btn.Press();
    block(false);
  }
  EXPECT_EQ(target.resets, 1);
  // A press made while blocked is not kept for later: the button is not held once the block is
  // lifted.
  EXPECT_FALSE(btn.Held());

  btn.Press();
  EXPECT_TRUE(btn.Held());
  EXPECT_EQ(target.name, "pressed");
  btn.Release();
  btn.Release();
  EXPECT_FALSE(btn.Held());
  EXPECT_EQ(target.name, "released");

  // Wrong argument kind or name: refused with a log line.
  btn.onClick = {{target, "SetSpeed", 3}, {target, "Jump", {}}};
  btn.Click();
  EXPECT_EQ(target.speed, 2.5f);
  EXPECT_TRUE(world.Logged("Target.SetSpeed takes a float argument, not int"));
  EXPECT_TRUE(world.Logged("Target has no operation \"Jump\""));
  // Call reports a refusal through its result as well as the log; the matching Rename below
  // returns true.
  EXPECT_FALSE(target.Call("Reset", OpArg{true}));
  EXPECT_TRUE(world.Logged("Target.Reset takes a none argument, not bool"));
  EXPECT_TRUE(target.Call("Rename", std::string("x")));

  // The target is gone: logged, and the other bindings still run.
  auto& other = world.runtime.CreateObject("other").AddComponent<Target>();
  btn.onClick = {{target, "Reset", {}}, {other, "Reset", {}}};
  world.runtime.Destroy(target.GetObject());
  // Destruction waits for the end of the frame, so without this step the click would still find
  // the target alive.
  world.Step();
  btn.Click();
  EXPECT_TRUE(world.Logged("Button \"btn\": target of \"Reset\" is gone"));
  EXPECT_EQ(other.resets, 1);
}

TEST(OpArgParseTest, ArgumentsParseFromTextStrictly) {
  struct Case {
    OpArgKind kind;
    const char* text;
    // nullopt means the text was refused, which is different from an empty OpArg: no text for kind
    // None is a valid "no argument".
    std::optional<OpArg> expected;
  };
  // The text must be used up to its last character, so "7 " and "1.5" are no ints. 99999999999 is
  // beyond a 32-bit int, whose maximum is 2147483647, and is refused instead of wrapped or cut.
  const Case cases[] = {
      {OpArgKind::None, "", OpArg{}},
      {OpArgKind::None, "x", std::nullopt},
      {OpArgKind::Bool, "true", OpArg{true}},
      {OpArgKind::Bool, "0", OpArg{false}},
      {OpArgKind::Bool, "yes", std::nullopt},
      {OpArgKind::Int, "-12", OpArg{-12}},
      {OpArgKind::Int, "1.5", std::nullopt},
      {OpArgKind::Int, "", std::nullopt},
      {OpArgKind::Int, "99999999999", std::nullopt},
      {OpArgKind::Int, "7 ", std::nullopt},
      {OpArgKind::Float, "2.5", OpArg{2.5f}},
      {OpArgKind::Float, "abc", std::nullopt},
      {OpArgKind::String, "a b", OpArg{std::string("a b")}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseOpArg(c.kind, c.text), c.expected) << OpArgKindName(c.kind) << " '" << c.text << "'";
}

TEST(OpenableAddressTest, OnlyWebAndStoreAddressesAreOpenable) {
  struct Case {
    std::string url;
    bool openable;
  };
  const Case cases[] = {
      {"http://example.com", true},
      {"https://example.com/path?q=1#frag", true},
      {"HTTPS://Example.com", true},
      {"https://user@example.com:8080/", true},
      {"market://details?id=com.example.game", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<b>x</b>", false},
      {"intent://scan/#Intent;scheme=zxing;end", false},
      {"https://x;rm -rf ~", false},  // space
      {"-a", false},
      {"--help", false},
      {"https://", false},
      {"https:///path", false},
      {"https://:443", false},
      {"https://@", false},
      {"market://", false},
      {"", false},
      {"https://example.com/\n", false},
      {std::string("https://exa\0mple.com", 20), false},
      {"https://example.com/\x7f", false},
      {"https://example.com/\ttab", false},
      {"ftp://example.com", false},
      {"http:/example.com", false},
      {"https://" + std::string(3000, 'a') + ".com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOpenableAddress(c.url), c.openable) << c.url;

  TestWorld world;
  // The cast is unchecked and relies on TestWorld's runtime using the headless application, which
  // lists the addresses instead of opening a browser.
  auto& app = static_cast<HeadlessApplication&>(world.runtime.App());
  EXPECT_FALSE(app.OpenURL("file:///etc/passwd"));
  EXPECT_TRUE(app.OpenURL("https://example.com"));
  // Only the accepted address is listed; the refused one leaves just its log line.
  EXPECT_EQ(app.Opened(), std::vector<std::string>{"https://example.com"});
  EXPECT_TRUE(world.Logged("Refused to open address \"file:///etc/passwd\""));
}

}  // namespace
}  // namespace lk::test
