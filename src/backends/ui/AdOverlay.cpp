/*
 * Shows a LocalAdNetwork's adverts as widgets in the persistent scene and paints their moving
 * picture on the CPU. Sync compares what the network reports with what was last built, rebuilds
 * the banners or the full-screen advert on a difference, then refreshes the texts, progress bar
 * and picture of the advert on screen. A click changes no widget itself: it names an Advert
 * operation, which asks the network, and the next Sync shows the outcome. Root has to run before a
 * button is made, since it creates the Advert the buttons target. Widget coordinates have y
 * pointing up, picture coordinates y pointing down.
 */
#include "backends/ui/AdOverlay.h"

#include <algorithm>
#include <cmath>

#include "backends/ads/LocalAdNetwork.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/Scene.h"
#include "engine/ui/UI.h"

namespace lk {

// -- the buttons' behaviour --

const OperationTable* Advert::Operations() const {
  // Built on the first call and shared by every Advert. The names are the strings given to
  // Clickable further down, so renaming one means changing both places.
  static const OperationTable table = OperationTable::Builder<Advert>()
                                          .Add("Close", &Advert::Close)
                                          .Add("Click", &Advert::Click)
                                          .Add("ClickBanner", &Advert::ClickBanner)
                                          .Build();
  return &table;
}

// Decides nothing about timing: the network may refuse, and both refusals are only logged. The
// widgets stay until Sync sees that the network has no advert on screen.
void Advert::Close() {
  if (!network) return;
  if (!network->OnScreen())
    GetLog().Info("Ad network: no advert on screen to close");
  else if (!network->CloseAdvert())
    GetLog().Info("Ad network: the advert cannot be closed yet");
}
void Advert::Click() {
  if (network) network->ClickAdvert();
}
// `index` is the banner's place in network.Banners() when the banners were last built. A negative
// one is dropped before the cast, which would turn -1 into a huge std::size_t.
void Advert::ClickBanner(int index) {
  if (network && index >= 0) network->ClickBanner(static_cast<std::size_t>(index));
}

// -- widgets --

namespace {

constexpr Color kInk{0.03f, 0.035f, 0.06f, 1.0f};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kMutedText{0.78f, 0.82f, 0.9f, 1.0f};

// Anchors are fractions of the parent (0,0 bottom left, 1,1 top right) and offsets are pixels from
// them. Equal anchors give a box of fixed size; different ones stretch it with the parent. For
// example x anchors 0 and 1 with offsets 70 and -420 leave 70 px free on the left and 420 px on
// the right.
SceneObject& Widget(Scene& scene, const std::string& name, SceneObject* parent, Vector2 aMin, Vector2 aMax, Vector2 oMin,
                    Vector2 oMax) {
  SceneObject& o = scene.CreateObject(name, parent);
  auto& r = o.AddComponent<UIRect>();
  r.anchorMin = aMin;
  r.anchorMax = aMax;
  r.offsetMin = oMin;
  r.offsetMax = oMax;
  return o;
}

// A box of w x h centred at (cx, cy) from the anchor point (ax, ay). [reference px]
SceneObject& At(Scene& scene, const std::string& name, SceneObject* parent, float ax, float ay, float cx, float cy,
                float w, float h) {
  return Widget(scene, name, parent, {ax, ay}, {ax, ay}, {cx - w / 2, cy - h / 2}, {cx + w / 2, cy + h / 2});
}

SceneObject& Fill(Scene& scene, const std::string& name, SceneObject* parent) {
  return Widget(scene, name, parent, {0, 0}, {1, 1}, {0, 0}, {0, 0});
}

Text& Label(SceneObject& o, std::string text, float size, Color color, bool bold, TextAlign align = TextAlign::Center) {
  auto& t = o.AddComponent<Text>();
  t.text = std::move(text);
  t.fontSize = size;
  t.color = color;
  t.bold = bold;
  t.align = align;
  return t;
}

Image& Picture(SceneObject& o, Color color, std::string sprite = "rounded") {
  auto& i = o.AddComponent<Image>();
  i.color = color;
  i.sprite = std::move(sprite);
  return i;
}

// The click is stored as target, operation name and argument. The target sits on the root object,
// not on the banner or screen being built, so it outlives their rebuilds.
Button& Clickable(SceneObject& o, Advert& target, std::string op, OpArg arg = {}) {
  auto& b = o.AddComponent<Button>();
  b.onClick.push_back({Ref<Behaviour>(&target), std::move(op), std::move(arg)});
  return b;
}

// Linear blend of all four channels, alpha included: t = 0 gives `a`, t = 1 gives `b`. t is not
// clamped, so callers keep it within 0..1.
Color Mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Size of the painted picture, not of the widget, which stretches it over the screen. Each repaint
// touches all 129,600 pixels several times on the CPU, so a larger size costs time in proportion.
constexpr int kPictureWidth = 480, kPictureHeight = 270;

}  // namespace

// Creates the root on first need and again after Clear. advert_ belongs to that object and is
// replaced together with it. The network pointer is set on every call, so the buttons follow the
// network last passed in.
SceneObject& AdOverlay::Root(LocalAdNetwork& network) {
  if (!root_) {
    Scene& scene = rt_->PersistentScene();
    SceneObject& root = Fill(scene, "Adverts", nullptr);
    advert_ = &root.AddComponent<Advert>();
    root_ = root;
  }
  advert_->network = &network;
  return *root_;
}

// Destroying the root is relied on to take the banners and the full-screen advert with it, so
// their handles are only reset. Emptying the signature makes the next Sync build any banners anew.
void AdOverlay::Clear() {
  if (root_) rt_->Destroy(*root_);
  root_.Reset();
  full_ = {};
  banners_.Reset();
  bannerSignature_.clear();
}

// Meant to be called repeatedly: the countdown, the bar and the picture advance only here.
void AdOverlay::Sync(LocalAdNetwork& network) {
  const auto* screen = network.OnScreen();
  const auto banners = network.Banners();
  // Nothing is created until there is an advert to show. Once a root exists the function carries
  // on even with nothing to show, because that is how old widgets are removed.
  if (!root_ && !screen && banners.empty()) return;
  Root(network);

  // One entry per banner, in order, so a change of creative, size, place or order gives another
  // string. A banner "demo" of 320x50 with position value 0, placed at (10, 20), gives
  // "demo:320x50@0,10,20;". No banners give an empty string.
  std::string signature;
  for (const auto& b : banners)
    signature += (b.creative ? b.creative->id : std::string("-")) + ":" + std::to_string(b.size.width) + "x" +
                 std::to_string(b.size.height) + "@" + std::to_string(static_cast<int>(b.position)) +
                 (b.at ? "," + std::to_string(b.at->first) + "," + std::to_string(b.at->second) : "") + ";";
  // The second test covers a banner group that has gone while the list stayed the same. When the
  // last banner leaves, the signature turns empty and BuildBanners just removes the group.
  if (signature != bannerSignature_ || (!banners_ && !banners.empty())) {
    bannerSignature_ = signature;
    BuildBanners(network);
  }

  // The serial, kept in pointer form, tells one showing from the next even when both use the same
  // creative. Null stands for no advert, so this counts on serials never being 0.
  const void* identity = screen ? reinterpret_cast<const void*>(static_cast<std::uintptr_t>(screen->serial)) : nullptr;
  if (identity != full_.identity) {
    if (full_.root) rt_->Destroy(*full_.root);
    // Resets every handle along with paintedFrame; otherwise widgets an interstitial does not
    // build, such as the hint, would still point at the previous advert's.
    full_ = {};
    if (screen) {
      full_.identity = identity;
      BuildFull(network);
    }
  }
  // Runs in the same call as BuildFull, which leaves the countdown and reward texts empty for this
  // step to fill.
  if (screen) UpdateFull(network);
}

// Always replaces the whole group instead of patching single banners, which keeps the click
// indices in step with the network's list.
void AdOverlay::BuildBanners(LocalAdNetwork& network) {
  if (banners_) rt_->Destroy(*banners_);
  banners_.Reset();
  const auto banners = network.Banners();
  if (banners.empty()) return;
  Scene& scene = rt_->PersistentScene();
  SceneObject& group = Fill(scene, "Advert Banners", &Root(network));
  // Banners go under the full-screen advert.
  banners_ = group;
  int index = 0;
  for (const auto& b : banners) {
    const float h = static_cast<float>(b.size.height);
    const float w = b.size.fullWidth ? 0.0f : static_cast<float>(b.size.width);
    Vector2 aMin{0.5f, 0.5f}, aMax{0.5f, 0.5f}, oMin{-w / 2, -h / 2}, oMax{w / 2, h / 2};
    if (b.at) {
      // `at` counts from the top left corner downwards, so y changes sign. A 320x50 banner at (10,
      // 20) gets offsets (10, -70) to (330, -20).
      aMin = aMax = {0, 1};
      oMin = {static_cast<float>(b.at->first), -static_cast<float>(b.at->second) - h};
      oMax = {static_cast<float>(b.at->first) + w, -static_cast<float>(b.at->second)};
    } else {
      // ax and ay serve twice: as the anchor on the screen and as the share of the box lying left
      // of and below it. For TopRight a 320x50 box runs from (-320, -50) to (0, 0); for Bottom it
      // runs from (-160, 0) to (160, 50).
      float ax = 0.5f, ay = 0.0f;
      switch (b.position) {
        case ads::AdPosition::Top: ay = 1; break;
        case ads::AdPosition::Bottom: ay = 0; break;
        case ads::AdPosition::TopLeft: ax = 0, ay = 1; break;
        case ads::AdPosition::TopRight: ax = 1, ay = 1; break;
        case ads::AdPosition::BottomLeft: ax = 0, ay = 0; break;
        case ads::AdPosition::BottomRight: ax = 1, ay = 0; break;
        case ads::AdPosition::Center: ax = 0.5f, ay = 0.5f; break;
      }
      // The box hangs inside the screen from its anchor.
      const float x0 = -w * ax, y0 = -h * ay;
      aMin = aMax = {ax, ay};
      oMin = {x0, y0};
      oMax = {x0 + w, y0 + h};
      // Full width drops the horizontal part of the position and stretches between the screen's
      // sides; the vertical part stays, so TopLeft and Top come out the same.
      if (b.size.fullWidth) aMin.x = 0, aMax.x = 1, oMin.x = 0, oMax.x = 0;
    }
    const AdCreative& c = *b.creative;
    SceneObject& box = Widget(scene, "Advert Banner " + std::to_string(index), &group, aMin, aMax, oMin, oMax);
    box.AddComponent<Panel>().color = Mix(c.skyTop, kInk, 0.35f);
    Clickable(box, *advert_, "ClickBanner", OpArg{index});
    SceneObject& stripe = Widget(scene, "Advert Banner Stripe", &box, {0, 0}, {0, 1}, {0, 0}, {6, 0});
    Picture(stripe, c.accent, "");
    // A height of 50 gives 18, and one of 90 gives 32.4, clamped to 30. At 50 there is no tagline
    // and the title grows by a tenth to 19.8.
    const float fs = std::clamp(h * 0.36f, 12.0f, 30.0f);
    // A banner too low for two lines shows the title alone.
    const bool tall = h >= 60;
    Label(Widget(scene, "Advert Banner Title", &box, {0, tall ? 0.5f : 0.0f}, {0.7f, 1}, {16, 0}, {0, -2}), c.title,
          tall ? fs : fs * 1.1f, kWhite, true, TextAlign::Left);
    if (tall)
      Label(Widget(scene, "Advert Banner Tagline", &box, {0, 0}, {0.7f, 0.5f}, {16, 2}, {0, 0}), c.tagline, fs * 0.62f,
            kMutedText, false, TextAlign::Left);
    // Starts at 72% because the texts end at 70%, and stops 22 px short of the right edge to clear
    // the 20 px badge.
    SceneObject& cta = Widget(scene, "Advert Banner Action", &box, {0.72f, 0.18f}, {1, 0.82f}, {0, 0}, {-22, 0});
    Picture(cta, c.accent);
    Label(Fill(scene, "Advert Banner Action Text", &cta), c.action, fs * 0.55f, kInk, true);
    SceneObject& badge = Widget(scene, "Advert Banner Badge", &box, {1, 1}, {1, 1}, {-20, -16}, {0, 0});
    Picture(badge, {1.0f, 0.78f, 0.2f, 1}, "");
    Label(Fill(scene, "Advert Banner Badge Text", &badge), "Ad", 11, kInk, true);
    ++index;
  }
}

// Needs an advert on screen, which Sync has checked. The picture takes clicks over the whole
// screen, so it is made first and the close button after it, to lie on top.
void AdOverlay::BuildFull(LocalAdNetwork& network) {
  const auto* s = network.OnScreen();
  const AdCreative& c = *s->creative;
  Scene& scene = rt_->PersistentScene();
  SceneObject& root = Fill(scene, "Advert Screen", &Root(network));
  root.AddComponent<Panel>().color = kInk;
  full_.root = root;

  // The picture fills the screen; the texts sit on a dark band over its lower part.
  SceneObject& picture = Fill(scene, "Advert Picture", &root);
  auto& raw = picture.AddComponent<RawImage>();
  raw.width = kPictureWidth;
  raw.height = kPictureHeight;
  // Gives the buffer its full size, transparent, until UpdateFull paints it. It stays so while
  // paintPictures_ is off.
  raw.rgba.assign(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 4, 0);
  Clickable(picture, *advert_, "Click");
  full_.picture = picture;

  SceneObject& band = Widget(scene, "Advert Band", &root, {0, 0}, {1, 0}, {0, 0}, {0, 210});
  band.AddComponent<Panel>().color = {0.02f, 0.02f, 0.05f, 0.78f};
  // The right margin of 420 px keeps long titles clear of the action button, which begins 380 px
  // from the edge.
  Label(Widget(scene, "Advert Title", &band, {0, 1}, {1, 1}, {70, -92}, {-420, -18}), c.title, 58, kWhite, true,
        TextAlign::Left);
  Label(Widget(scene, "Advert Tagline", &band, {0, 1}, {1, 1}, {72, -140}, {-420, -96}), c.tagline, 28, kMutedText,
        false, TextAlign::Left);
  SceneObject& cta = Widget(scene, "Advert Action", &band, {1, 1}, {1, 1}, {-380, -150}, {-70, -60});
  Picture(cta, c.accent);
  Clickable(cta, *advert_, "Click");
  Label(Fill(scene, "Advert Action Text", &cta), c.action, 32, kInk, true);

  SceneObject& badge = Widget(scene, "Advert Badge", &root, {0, 1}, {0, 1}, {28, -64}, {88, -28});
  Picture(badge, {1.0f, 0.78f, 0.2f, 1});
  Label(Fill(scene, "Advert Badge Text", &badge), "Ad", 22, kInk, true);

  // Every kind but Interstitial counts as rewarded and gets the wide SKIP button, the hint and the
  // progress widgets.
  const bool rewarded = s->kind != LocalAdNetwork::Kind::Interstitial;
  // The countdown until the close button, in a dark disc at the top right.
  SceneObject& countdown = At(scene, "Advert Countdown", &root, 1, 1, -64, -60, 64, 64);
  Picture(countdown, {0, 0, 0, 0.7f}, "circle");
  Label(Fill(scene, "Advert Countdown Text", &countdown), "", 28, kWhite, true);
  full_.countdown = countdown;

  // Shares the corner with the countdown: an interstitial's button covers exactly the same 64x64
  // box. UpdateFull shows one or the other, never both.
  SceneObject& close = At(scene, "Advert Close", &root, 1, 1, rewarded ? -110 : -64, -60, rewarded ? 160 : 64, 64);
  Picture(close, {0, 0, 0, 0.75f}, rewarded ? "rounded" : "circle");
  Clickable(close, *advert_, "Close");
  Label(Fill(scene, "Advert Close Text", &close), rewarded ? "SKIP" : "X", 28, kWhite, true);
  close.SetActive(false);
  full_.closeButton = close;
  // Takes the first child, so the caption must stay the first object created under the button.
  // UpdateFull finds the countdown's text the same way.
  full_.closeCaption = close.transform.Children()[0]->Object();

  if (rewarded) {
    SceneObject& hint = Widget(scene, "Advert Reward Hint", &root, {1, 1}, {1, 1}, {-520, -120}, {-30, -94});
    Label(hint, "", 22, kMutedText, false, TextAlign::Right);
    full_.hint = hint;
    SceneObject& track = Widget(scene, "Advert Progress Track", &root, {0, 0}, {1, 0}, {0, 0}, {0, 8});
    Picture(track, {1, 1, 1, 0.18f}, "");
    SceneObject& bar = Fill(scene, "Advert Progress", &track);
    auto& fill = Picture(bar, c.accent, "");
    fill.fill = FillMethod::Horizontal;
    fill.SetFillAmount(0.0f);
    full_.progress = bar;
    SceneObject& text = Widget(scene, "Advert Reward Text", &band, {1, 1}, {1, 1}, {-380, -196}, {-70, -158});
    Label(text, "", 24, kWhite, true);
    full_.progressText = text;
  }
}

// Pulls all its state from the network and keeps no clock of its own, so a skipped call loses
// nothing: the next one shows the current values.
void AdOverlay::UpdateFull(LocalAdNetwork& network) {
  const auto* s = network.OnScreen();
  if (!s || !full_.root) return;
  const bool canClose = network.CanClose();
  const bool ended = s->elapsed >= s->length;
  const bool rewarded = s->kind != LocalAdNetwork::Kind::Interstitial;

  if (full_.countdown) {
    full_.countdown->SetActive(!canClose);
    // Rounding up keeps the display from reaching 0 while time is left: closeAfter 5 and elapsed
    // 0.8 leave 4.2 s, shown as 5.
    const int left = static_cast<int>(std::ceil(std::max(0.0, s->closeAfter - s->elapsed)));
    if (auto* t = full_.countdown->transform.Children()[0]->Object().GetComponent<Text>()) t->text = std::to_string(left);
  }
  if (full_.closeButton) {
    full_.closeButton->SetActive(canClose);
    if (rewarded && full_.closeCaption)
      if (auto* t = full_.closeCaption->GetComponent<Text>()) t->text = ended ? "CLOSE" : "SKIP";
  }
  if (rewarded) {
    // Counts to the end of the advert, not to closeAfter. Between those two moments a rewarded
    // advert can be closed without its reward, and only then does the hint have text.
    const int toReward = static_cast<int>(std::ceil(std::max(0.0, s->length - s->elapsed)));
    if (full_.hint)
      if (auto* t = full_.hint->GetComponent<Text>())
        t->text = ended ? "" : canClose ? "Skip now and the reward is lost" : "";
    if (full_.progress)
      if (auto* i = full_.progress->GetComponent<Image>())
        i->SetFillAmount(static_cast<float>(std::clamp(s->elapsed / s->length, 0.0, 1.0)));
    if (full_.progressText)
      if (auto* t = full_.progressText->GetComponent<Text>())
        t->text = ended ? "REWARD EARNED" : "Reward in " + std::to_string(toReward) + " s";
  }

  // The picture moves at 30 frames a second.
  const int frame = static_cast<int>(s->elapsed * 30.0);
  if (paintPictures_ && full_.picture && frame != full_.paintedFrame) {
    full_.paintedFrame = frame;
    if (auto* raw = full_.picture->GetComponent<RawImage>()) {
      PaintAdPicture(*s->creative, frame / 30.0, raw->width, raw->height, raw->rgba);
      // The pixels are rewritten in place, so the version number is what marks them as changed.
      ++raw->version;
    }
  }
}

// -- the animated picture --

namespace {

// Draws straight into the caller's buffer, which must hold w * h * 4 bytes in RGBA order. Row 0 is
// the top.
struct Canvas {
  int w, h;
  std::vector<unsigned char>& px;
  // Does the clipping for all shapes, so they may reach outside the picture. The opacity is `a`
  // times the colour's own alpha, and the pixel moves that share of the way to the colour: 100
  // towards 255 at 0.5 gives 177 after truncation. The result is always opaque.
  void Blend(int x, int y, Color c, float a) {
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
    unsigned char* p = &px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4];
    a = std::min(1.0f, a * c.a);
    p[0] = static_cast<unsigned char>(p[0] + (std::clamp(c.r, 0.0f, 1.0f) * 255 - p[0]) * a);
    p[1] = static_cast<unsigned char>(p[1] + (std::clamp(c.g, 0.0f, 1.0f) * 255 - p[1]) * a);
    p[2] = static_cast<unsigned char>(p[2] + (std::clamp(c.b, 0.0f, 1.0f) * 255 - p[2]) * a);
    p[3] = 255;
  }
  // Edges are not softened: the start is cut to a whole pixel and the end rounded up, so x from
  // 10.4 to 12.2 fills columns 10, 11 and 12.
  void Rect(float x0, float y0, float x1, float y1, Color c, float a = 1) {
    for (int y = std::max(0, static_cast<int>(y0)); y < std::min(h, static_cast<int>(std::ceil(y1))); ++y)
      for (int x = std::max(0, static_cast<int>(x0)); x < std::min(w, static_cast<int>(std::ceil(x1))); ++x) Blend(x, y, c, a);
  }
  // Measures from pixel centres and fades over one pixel at the rim: with r = 10, full at distance
  // 9.5, half at 10, nothing at 10.5. The loop bounds are widened to include that rim.
  void Disc(float cx, float cy, float r, Color c, float a = 1) {
    for (int y = std::max(0, static_cast<int>(cy - r - 1)); y < std::min(h, static_cast<int>(cy + r + 2)); ++y)
      for (int x = std::max(0, static_cast<int>(cx - r - 1)); x < std::min(w, static_cast<int>(cx + r + 2)); ++x) {
        const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
        Blend(x, y, c, a * std::clamp(r - d + 0.5f, 0.0f, 1.0f));
      }
  }
  // The band lies inside `r`: its middle runs at r - width / 2, so r = 12 and width 2 centre it on
  // 11.
  void Ring(float cx, float cy, float r, float width, Color c) {
    for (int y = std::max(0, static_cast<int>(cy - r - 1)); y < std::min(h, static_cast<int>(cy + r + 2)); ++y)
      for (int x = std::max(0, static_cast<int>(cx - r - 1)); x < std::min(w, static_cast<int>(cx + r + 2)); ++x) {
        const float d = std::abs(std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy) - (r - width / 2));
        Blend(x, y, c, std::clamp(width / 2 - d + 0.5f, 0.0f, 1.0f));
      }
  }
  // Stamps discs at most a pixel apart, which gives round ends. The + 1 keeps n above 0, so a line
  // of no length does not divide by zero. The stamps overlap, so a translucent colour would build
  // up along the line.
  void Line(float x0, float y0, float x1, float y1, float width, Color c) {
    const int n = static_cast<int>(std::hypot(x1 - x0, y1 - y0)) + 1;
    for (int i = 0; i <= n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n);
      Disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, c);
    }
  }
};

// Scrambles the bits with wrapping unsigned arithmetic and keeps no state, so stars and buildings
// come out the same in every frame without being stored.
std::uint32_t Hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// A row of buildings scrolling left at `speed` [px/s], from `base` up to heights in [lo, hi].
void Skyline(Canvas& cv, double t, float speed, float base, float lo, float hi, Color c, std::uint32_t seed,
             bool windows, Color light) {
  const float scroll = static_cast<float>(std::fmod(t * static_cast<double>(speed), 4096.0));
  // Buildings stand in slots 34 px apart but may be 45 px wide, so the slot before the first
  // visible one is drawn too. At scroll 70, slot 1 starts at -36 and can still reach 9.
  const int first = static_cast<int>(std::floor(scroll / 34.0f)) - 1;
  for (int i = first; i < first + cv.w / 20 + 4; ++i) {
    // Seeded by the slot number, not the screen position, so a building keeps its width and height
    // while it scrolls. A slot of -1 simply wraps in the unsigned cast.
    const std::uint32_t r = Hash(static_cast<std::uint32_t>(i) * 2654435761u + seed);
    const float bw = 22.0f + static_cast<float>(r % 24);
    const float x0 = static_cast<float>(i) * 34.0f - scroll;
    const float bh = lo + (hi - lo) * static_cast<float>((r >> 8) % 1000) / 1000.0f;
    cv.Rect(x0, base - bh, x0 + bw, base, c);
    if (!windows) continue;
    // A grid of 3x4 px windows set in from the walls, about one in three lit.
    for (float wy = base - bh + 6; wy < base - 6; wy += 9)
      for (float wx = x0 + 4; wx < x0 + bw - 4; wx += 7)
        if (Hash(static_cast<std::uint32_t>(wx * 13 + wy * 7) + r) % 3 == 0) cv.Rect(wx, wy, wx + 3, wy + 4, light, 0.85f);
  }
}

}  // namespace

// Paints back to front, each layer over the last, from its arguments alone: the same creative,
// time and size give the same pixels. A size of zero or less leaves an empty buffer.
void PaintAdPicture(const AdCreative& c, double t, int width, int height, std::vector<unsigned char>& rgba) {
  if (width <= 0 || height <= 0) {
    rgba.clear();
    return;
  }
  rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 255);
  Canvas cv{width, height, rgba};
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float horizon = h * 0.5f;
  const bool night = c.scene == "night";
  // Sky.
  for (int y = 0; y < static_cast<int>(horizon) + 1; ++y)
    cv.Rect(0, static_cast<float>(y), w, static_cast<float>(y + 1), Mix(c.skyTop, c.skyBottom, static_cast<float>(y) / horizon));
  if (night) {
    // A picture only a few pixels high still gets a band of stars one row deep.
    const auto starRows = static_cast<std::uint32_t>(std::max(1, static_cast<int>(horizon * 0.8f)));
    for (int i = 0; i < 70; ++i) {
      // Column and row come from different bits of one hash. Adding i to the sine's phase makes
      // the stars twinkle out of step.
      const std::uint32_t r = Hash(static_cast<std::uint32_t>(i) + 99);
      const float tw = 0.5f + 0.5f * static_cast<float>(std::sin(t * 3.0 + i));
      cv.Disc(static_cast<float>(r % static_cast<std::uint32_t>(width)), static_cast<float>((r >> 12) % starRows), 1.0f, kWhite, tw);
    }
    cv.Disc(w * 0.6f, h * 0.14f, h * 0.07f, {0.95f, 0.95f, 0.85f, 1});
  } else {
    const float sunY = h * 0.26f + static_cast<float>(std::sin(t * 0.4)) * 3.0f;
    // Four faint discs, largest first, overlap more towards the middle, so the glow builds from 8%
    // at the rim to about 28% at the centre.
    for (int k = 4; k >= 1; --k) cv.Disc(w * 0.72f, sunY, h * (0.08f + 0.05f * static_cast<float>(k)), Mix(c.accent, kWhite, 0.3f), 0.08f);
    cv.Disc(w * 0.72f, sunY, h * 0.085f, Mix(c.accent, kWhite, 0.55f));
  }
  // Background: sea and hills, or the city.
  if (c.scene == "coast") {
    // From far to near the hills get lower, darker and faster, drifting left at 8, 18 and 28 px/s,
    // which gives depth. Each is drawn as one-pixel columns under a sine.
    for (int k = 0; k < 3; ++k) {
      const Color hill = Mix(c.skyBottom, kInk, 0.35f + 0.2f * static_cast<float>(k));
      for (int x = 0; x < width; ++x) {
        const double phase = (x + t * (8 + 10 * k)) * (0.012 + 0.006 * k) + k * 1.7;
        const float top = horizon - h * (0.16f - 0.04f * static_cast<float>(k)) - static_cast<float>(std::sin(phase)) * h * 0.05f;
        cv.Rect(static_cast<float>(x), top, static_cast<float>(x + 1), horizon, hill);
      }
    }
  } else {
    // Any scene but "coast" gets the city, "night" and unknown names included. The nearest row
    // always has lit windows, the middle one only at night.
    const Color far = Mix(c.skyBottom, kInk, 0.45f), mid = Mix(c.skyTop, kInk, 0.55f), near = Mix(c.skyTop, kInk, 0.8f);
    const Color light = Mix(c.accent, kWhite, 0.35f);
    Skyline(cv, t, 6, horizon, h * 0.14f, h * 0.34f, far, 17, false, light);
    Skyline(cv, t, 14, horizon, h * 0.10f, h * 0.26f, mid, 29, night, light);
    Skyline(cv, t, 26, horizon, h * 0.05f, h * 0.18f, near, 43, true, light);
  }
  // The road: asphalt, kerb, lane dashes running past.
  cv.Rect(0, horizon, w, h, {0.12f, 0.12f, 0.14f, 1});
  // The wrap at 40 is one red and white pair, so the restart cannot be seen. At t = 0.1 the scroll
  // is 24: red covers -24 to -4 and white -4 to 16.
  const float kerbScroll = static_cast<float>(std::fmod(t * 240.0, 40.0));
  for (float x = -kerbScroll; x < w; x += 40) {
    cv.Rect(x, horizon, x + 20, horizon + 5, {0.85f, 0.15f, 0.15f, 1});
    cv.Rect(x + 20, horizon, x + 40, horizon + 5, kWhite);
  }
  const float lane = horizon + (h - horizon) * 0.34f;
  const float dashScroll = static_cast<float>(std::fmod(t * 320.0, 64.0));
  for (float x = -dashScroll; x < w; x += 64) cv.Rect(x, lane - 2, x + 34, lane + 2, {0.95f, 0.85f, 0.4f, 1});
  // The police bike, bobbing, with its light bar flashing red and blue.
  const float bob = static_cast<float>(std::sin(t * 9.0)) * 1.2f;
  // (bx, by) is the point midway between the wheel centres. Nearly all parts are placed in
  // multiples of the wheel radius r, so the bike scales with the picture height; smaller y is
  // higher up.
  const float bx = w * 0.34f + static_cast<float>(std::sin(t * 0.7)) * w * 0.04f, by = lane - 10 + bob;
  const float r = h * 0.065f;
  const Color tyre{0.05f, 0.05f, 0.06f, 1}, body{0.93f, 0.95f, 1.0f, 1}, dark{0.1f, 0.13f, 0.22f, 1};
  for (float wx : {bx - r * 1.9f, bx + r * 1.9f}) {
    cv.Disc(wx, by, r, tyre);
    cv.Ring(wx, by, r * 0.62f, 2.0f, {0.6f, 0.62f, 0.68f, 1});
    const double spin = t * 14.0;
    // Three spokes a third of a turn apart. At 30 frames a second they turn 0.47 rad a frame,
    // under half their spacing, so they do not seem to run backwards.
    for (int k = 0; k < 3; ++k) {
      const double a = spin + k * 2.094;
      cv.Line(wx, by, wx + static_cast<float>(std::cos(a)) * r * 0.55f, by + static_cast<float>(std::sin(a)) * r * 0.55f,
              1.2f, {0.6f, 0.62f, 0.68f, 1});
    }
  }
  cv.Line(bx - r * 1.9f, by, bx - r * 0.3f, by - r * 1.3f, 3.0f, dark);
  cv.Line(bx + r * 1.9f, by, bx + r * 1.2f, by - r * 1.6f, 3.0f, dark);
  cv.Rect(bx - r * 1.2f, by - r * 1.7f, bx + r * 1.2f, by - r * 0.7f, body);
  cv.Rect(bx - r * 1.2f, by - r * 1.05f, bx + r * 1.2f, by - r * 0.85f, {0.15f, 0.3f, 0.85f, 1});
  // Rider.
  cv.Line(bx - r * 0.4f, by - r * 1.7f, bx + r * 0.3f, by - r * 3.0f, 5.0f, dark);
  cv.Line(bx + r * 0.3f, by - r * 2.7f, bx + r * 1.25f, by - r * 1.9f, 3.0f, dark);
  cv.Disc(bx + r * 0.45f, by - r * 3.45f, r * 0.42f, body);
  // Red for the first quarter of each half second, then blue. The lamp and the larger faint glow
  // around it share the phase.
  const bool redPhase = std::fmod(t, 0.5) < 0.25;
  cv.Disc(bx - r * 0.9f, by - r * 2.0f, r * 0.28f, redPhase ? Color{1, 0.15f, 0.15f, 1} : Color{0.2f, 0.4f, 1, 1});
  cv.Disc(bx - r * 0.9f, by - r * 2.0f, r * 0.9f, redPhase ? Color{1, 0.15f, 0.15f, 1} : Color{0.2f, 0.4f, 1, 1}, 0.25f);
  // A soft vignette keeps the texts readable over the picture.
  for (int y = 0; y < height; ++y) {
    // Zero at 45% of the height and growing with the square of the distance: the ink covers about
    // 28% at the top edge and 42% at the bottom, where the text band lies.
    const float e = std::abs(static_cast<float>(y) / h - 0.45f) * 2.0f;
    cv.Rect(0, static_cast<float>(y), w, static_cast<float>(y + 1), kInk, 0.35f * e * e);
  }
}

}  // namespace lk
