// The UI's engine side: turns the shown widgets into the frame's 2D draw list and routes mouse,
// touch, keyboard and controller input to buttons. GL-free; the window loop owns one.
//
// Window loop contract (all coordinates window pixels, origin top-left, y down):
// - SetScreenSize on start and on every resize (drawable size in pixels).
// - Between frames, from the event poll: PointerDown/PointerMove/PointerUp for the mouse
//   (kMousePointer) and for each finger (its own id); CancelPointers when the window loses
//   focus; Navigate for arrows and the d-pad; Submit for Enter and the controller's A button.
//   The back key (Escape, B) is the game's, through lk::Input: do not send it here.
// - Once per frame, after LateUpdate (the renderer's Render hook): Build, then draw its list.
//
// Pointer semantics: a pointer going down presses the topmost shown button under it (texts do
// not catch pointers; panels and images do, so a panel over a button shields it; a greyed-out
// button is pressed by nobody). Going up releases the button it pressed, wherever it is, and
// clicks it when it is still under the pointer. Each pointer holds its own button; two pointers
// on one button make one press, released when the last of them goes up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backends/ui/FontAtlas.h"
#include "backends/ui/TextLayout.h"
#include "backends/ui/UiDrawList.h"
#include "backends/ui/UiLayout.h"
#include "engine/core/Object.h"

namespace lk {

class Runtime;

/// Font files of the UI (trusted local files).
struct UiFonts {
  std::filesystem::path regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::filesystem::path bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
};

using PointerId = std::int64_t;
/// Pointer id of the mouse (fingers use their own ids).
inline constexpr PointerId kMousePointer = -1;

class UiSystem {
 public:
  /// Corner radius of "rounded" sprites. [reference px]
  static constexpr float kCornerRadius = 14.0f;
  /// Width of the keyboard focus frame. [reference px]
  static constexpr float kFocusFrame = 3.0f;

  /// Loads the fonts; a missing font is logged once and the UI draws without texts.
  explicit UiSystem(Runtime& runtime, const UiFonts& fonts = {});
  UiSystem(const UiSystem&) = delete;
  UiSystem& operator=(const UiSystem&) = delete;

  /// Size of the window's drawable area. [px] [Limit: >= 0; 0 draws nothing]
  void SetScreenSize(int width, int height);
  /// Size set by SetScreenSize. [px]
  int Width() const { return width_; }
  int Height() const { return height_; }
  /// Window pixels per reference pixel (min(width / 1280, height / 720)).
  float Scale() const { return UiLayout::ScaleFor(width_, height_); }

  /// Lays out the shown widgets and builds this frame's draw list (valid until the next Build).
  const UiDrawList& Build();
  /// The list of the last Build.
  const UiDrawList& DrawList() const { return list_; }

  // -- pointers (mouse and touch) --
  /// A pointer went down at a window point; true when it pressed a button. [px]
  bool PointerDown(PointerId id, float x, float y);
  /// A pointer moved (its button stays held until it goes up). [px]
  void PointerMove(PointerId id, float x, float y);
  /// A pointer went up at a window point; true when it had pressed a button. [px]
  bool PointerUp(PointerId id, float x, float y);
  /// Releases every button held by a pointer, clicking none (focus lost, touch cancelled).
  void CancelPointers();
  /// Number of pointers currently down.
  std::size_t PointersDown() const { return pointers_.size(); }

  // -- keyboard and controller focus --
  /// Moves the focus to the nearest shown, navigable button in direction (dx, dy) (dy > 0 is up);
  /// with no focus yet, focuses the first one. True when the focus changed. [Limit: -1..1 each]
  bool Navigate(int dx, int dy);
  /// Clicks the focused button (press, release, click); with no focus, focuses the first
  /// button instead. True when a button was clicked.
  bool Submit();
  /// What each drawn frame does for a shown focus: when its button went away, the first shown
  /// button takes it. For runs that press keys without drawing (scripted headless runs).
  void KeepFocus();
  /// The focused button, or nullptr.
  Button* Focused() const { return focus_.Get(); }

  // -- queries (tests, the screenshot test) --
  /// Window-pixel bounding box of the first shown widget named `name`, laid out now.
  std::optional<PixelRect> WidgetRect(std::string_view name);
  /// The button a pointer would press at a window point, laid out now. [px]
  Button* ButtonAt(float x, float y);
  const FontAtlas& Atlas() const { return atlas_; }
  /// Width of one line of `text` at `fontSize` reference pixels, at the current scale. [px]
  float MeasureText(std::string_view text, float fontSize, bool bold = false);

 private:
  struct Pointer {
    PointerId id;
    Ref<Button> button;
  };
  struct RawEntry {
    Ref<RawImage> image;
    const RawImage* key;
    std::uint32_t id;
    const unsigned char* data;
    std::size_t bytes;
    int width, height;
    unsigned userVersion;
    std::uint64_t version;
    bool valid;
    bool warned;
  };

  void Emit();
  void EmitNode(const UiNode& n);
  void EmitText(const UiNode& n);
  std::uint32_t RawTexture(RawImage& image);
  void ListTextures();
  /// Shown, interactable, navigable buttons whose centre is not covered, in drawing order.
  void Candidates(std::vector<Button*>& out) const;
  bool IsCandidate(const Button* b, const std::vector<Button*>& candidates) const;
  std::size_t Holders(const Button* b) const;
  void Lift(std::vector<Pointer>::iterator it, const Button* over);

  Runtime* runtime_;
  int width_ = 0, height_ = 0;
  UiLayout layout_;
  FontAtlas atlas_;
  TextLayout text_;
  std::vector<PlacedGlyph> glyphs_;
  UiDrawList list_;
  std::vector<Pointer> pointers_;
  Ref<Button> focus_;
  bool focusShown_ = false;  // keyboard mode: the focus frame is drawn
  std::vector<Button*> candidates_;
  std::vector<RawEntry> raws_;
  std::uint32_t nextRawId_ = kUiFirstRawTexture;
  std::set<std::string, std::less<>> warnedSprites_;
};

/// The menu step or press of a key name, as the real keyboard gives it: "Up"/"Down"/"Left"/
/// "Right" move the focus (the d-pad holds these too), "Return", "KeypadEnter" and the controller's
/// "PadA" press the focused button. False for any
/// other key. Scripted keys go through here so they drive menus like the keyboard does.
bool MenuKey(UiSystem& ui, std::string_view key);

/// Window-pixel bounding box of the first shown widget named `name` in a `width` x `height`
/// window, or nullopt when no such widget is shown. [px]
std::optional<PixelRect> WidgetRect(Runtime& runtime, std::string_view name, int width, int height);

}  // namespace lk
